// The report's PDF as a reader sees it (page count and pdftotext's text) compared with a
// recorded copy: a change in the print layer's speed must not move a word or a page break.
// To record again after a change that is meant to alter the PDF, run the test with
// TALLIFY_RECORD_GOLDEN=1 and review the difference of the files in golden/.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/foundation/AppHome.h"
#include "screens/reports/MailHelper.h"
#include "screens/reports/TripReportHTML.h"
#include "tests/support/PdfTools.h"
#include "tests/support/ReportTestSupport.h"

namespace {

using testsupport::ReportEnvironment;

const std::filesystem::path kGolden = "tests/screens/reports/golden";

// "pages: N" and then the PDF's text.
std::string readerView(const std::string& html) {
  EXPECT_TRUE(foundation::AppHome::current().documentsDirectory());
  foundation::Error error;
  auto file = tallify::MailHelper::exportHTMLContentToPDFWithHtml(html, &error);
  if (!file) {
    ADD_FAILURE() << error.description();
    return {};
  }
  return "pages: " + std::to_string(testsupport::pdfInfo(*file).pages) + "\n" + testsupport::pdfText(*file);
}

void expectSameAsRecorded(const std::string& name, const std::string& view) {
  const std::filesystem::path file = kGolden / (name + ".txt");
  if (const char* record = std::getenv("TALLIFY_RECORD_GOLDEN"); record && std::string(record) == "1") {
    std::filesystem::create_directories(kGolden);
    std::ofstream(file, std::ios::binary) << view;
    return;
  }
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << "no recorded copy " << file;
  std::stringstream recorded;
  recorded << in.rdbuf();
  EXPECT_EQ(view, recorded.str()) << name;
}

TEST(ReportPdfGoldenTest, TheTestTripsReportReadsAsRecorded) {
  ReportEnvironment e;
  // The application's own texts, as a user's report has them.
  ASSERT_TRUE(e.useApplicationTexts());
  testsupport::RichTrip t(*e.context);
  expectSameAsRecorded("rich-trip-eur", readerView(tallify::tripReportHTML(*t.trip, t.main())));
  expectSameAsRecorded("rich-trip-usd", readerView(tallify::tripReportHTML(*t.trip, t.currency("USD"))));
}

// Many pages, page breaks between rows, long names cut inside their cells, and the same
// words on every page (what the text caches keep).
TEST(ReportPdfGoldenTest, ALongReportBreaksItsPagesAsRecorded) {
  ReportEnvironment e;
  testsupport::TripBuilder t(*e.context, "Long", "EUR");
  auto* a = t.member("Ann");
  auto* b = t.member("Ben with a name far too long to fit its column Bartholomew-Maximilian");
  auto* usd = t.currency("USD");
  t.rate(usd, "1.0834");
  for (int i = 0; i < 240; ++i) {
    auto* x = i % 3 == 0 ? t.expense({{a, "2.5"}, {b, "7", usd}}, {{a}, {b}}) : t.expense({{a, "2"}}, {{a}, {b}});
    x->setName(i % 40 == 0 ? "Supercalifragilisticexpialidocious-dinner-" + std::to_string(i)
                           : "Expense " + std::to_string(1000 + i));
    x->setExpenseDate(testsupport::day(5 + i % 3));
  }
  expectSameAsRecorded("long-trip", readerView(tallify::tripReportHTML(*t.trip, usd)));
}

}  // namespace
