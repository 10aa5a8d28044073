#include "screens/reports/MailHelper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/TripSummary.h"
#include "model/Debtor.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/OutsideText.h"
#include "screens/reports/TripReportHTML.h"
#include "tests/support/PdfTools.h"
#include "tests/support/ReportTestSupport.h"

namespace {

using testsupport::ReportEnvironment;

std::filesystem::path documents() {
  return foundation::AppHome::current().pathFor(foundation::AppHome::Directory::Documents);
}

TEST(MailHelperPDFTest, ReportPdfHoldsTheTripPartiesAndAmountsOnA4) {
  ReportEnvironment e;
  // The application's own texts, so the tables fit the page as they do for a user.
  ASSERT_TRUE(e.useApplicationTexts());
  testsupport::RichTrip t(*e.context);
  ASSERT_TRUE(foundation::AppHome::current().documentsDirectory());
  foundation::Error error;
  auto file = tallify::MailHelper::exportHTMLContentToPDFWithHtml(tallify::tripReportHTML(*t.trip, t.main()), &error);
  ASSERT_TRUE(file) << error.description();
  EXPECT_EQ(*file, documents() / "tallify-report.pdf");
  testsupport::PdfInfo info = testsupport::pdfInfo(*file);
  EXPECT_GE(info.pages, 1);
  for (const std::string& size : info.pageSizes) EXPECT_EQ(size, "595.2 x 841.8");
  std::string text = testsupport::pdfText(*file);
  for (const char* expected : {"Rome", "Family", "Cid", "11 EUR", "-11 EUR", "24 EUR", "35 EUR", "19 EUR", "8 EUR",
                               "Cid to Family", "1 EUR = 1.25 USD", "8 EUR (10 USD)"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  }
}

// A name as the page stores it keeps no character that could turn the report's words:
// with each control character in every name, the PDF reads the labels and names in their
// order, and nothing prints as a stray glyph.
TEST(MailHelperPDFTest, NoNameCanReorderTheReport) {
  struct Case {
    const char* what;
    std::string character;
    std::string stored;  // "Ann<character>e" as the page stores it
  };
  const std::vector<Case> cases = {
      {"RLO", "\u202e", "Anne"},  {"LRO", "\u202d", "Anne"}, {"RLE", "\u202b", "Anne"}, {"LRE", "\u202a", "Anne"},
      {"PDF", "\u202c", "Anne"},  {"RLI", "\u2067", "Anne"}, {"LRI", "\u2066", "Anne"}, {"FSI", "\u2068", "Anne"},
      {"PDI", "\u2069", "Anne"},  {"NEL", "\u0085", "Anne"}, {"CSI", "\u009b", "Anne"},
      {"RLM", "\u200f", "Ann\u200fe"}, {"LRM", "\u200e", "Ann\u200ee"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto typed = [&](const std::string& word) {
      return foundation::withoutControlCharacters(word.substr(0, 3) + c.character + word.substr(3));
    };
    ReportEnvironment e;
    ASSERT_TRUE(e.useApplicationTexts());
    testsupport::Names names;
    names.trip = typed("Romeo trip");
    names.group = typed("Family");
    names.member = typed("Anne");
    names.expense = typed("Dinner");
    EXPECT_EQ(names.member, c.stored);
    testsupport::RichTrip t(*e.context, names);
    ASSERT_TRUE(foundation::AppHome::current().documentsDirectory());
    auto file = tallify::MailHelper::exportHTMLContentToPDFWithHtml(tallify::tripReportHTML(*t.trip, t.main()));
    ASSERT_TRUE(file);
    const std::string text = testsupport::pdfText(*file);
    EXPECT_EQ(text.find("\ufffd"), std::string::npos) << "no replacement glyph";
    for (const char* ordered : {"Took part in:", "Paid for:", "Received in repayments:", "Cid to Fam"}) {
      EXPECT_NE(text.find(ordered), std::string::npos) << ordered << " in\n" << text;
    }
    for (const char* reversed : {"ni trap kooT", ":rof diaP"}) {
      EXPECT_EQ(text.find(reversed), std::string::npos) << reversed << " in\n" << text;
    }
  }
}

TEST(MailHelperPDFTest, LongReportHasSeveralPagesWithEveryExpenseRowOnceInOrder) {
  ReportEnvironment e;
  testsupport::TripBuilder t(*e.context, "Long", "EUR");
  auto* a = t.member("Ann");
  auto* b = t.member("Ben");
  for (int i = 0; i < 300; ++i) {
    auto* x = t.expense({{a, "2"}}, {{a}, {b}});
    x->setName("Expense " + std::to_string(1000 + i));
    x->setExpenseDate(testsupport::day(5));
  }
  ASSERT_TRUE(foundation::AppHome::current().documentsDirectory());
  auto file = tallify::MailHelper::exportHTMLContentToPDFWithHtml(tallify::tripReportHTML(*t.trip, t.main()));
  ASSERT_TRUE(file);
  testsupport::PdfInfo info = testsupport::pdfInfo(*file);
  EXPECT_GT(info.pages, 3);
  for (const std::string& size : info.pageSizes) EXPECT_EQ(size, "595.2 x 841.8");
  // Ann's block lists each expense once as paid for and once as taken part in; Ben's once.
  std::string text = testsupport::pdfText(*file);
  size_t last = 0;
  for (int i = 0; i < 300; ++i) {
    std::string paid = "Expense " + std::to_string(1000 + i) + " (1/5/26)";
    std::string shared = "Expense " + std::to_string(1000 + i) + " (Ann 1/5/26)";
    ASSERT_EQ(testsupport::countOf(text, paid), 1u) << paid;
    EXPECT_EQ(testsupport::countOf(text, shared), 1u) << shared;
    size_t at = text.find(paid);
    EXPECT_GT(at, last) << paid;
    last = at;
  }
}

// The text of each page of the PDF `file`.
std::vector<std::string> pageTexts(const std::filesystem::path& file) {
  const std::string text = testsupport::pdfText(file);
  std::vector<std::string> pages;
  for (size_t from = 0, at; (at = text.find('\f', from)) != std::string::npos; from = at + 1) {
    pages.push_back(text.substr(from, at - from));
  }
  return pages;
}

// How far down its page the last word of the PDF `file` reaches, in points.
double lastWordBottom(const std::filesystem::path& file) {
  const std::string boxes = testsupport::runProgram({"pdftotext", "-bbox", file.string(), "-"});
  const size_t at = boxes.rfind("yMax=\"");
  return at == std::string::npos ? 0 : std::stod(boxes.substr(at + 6));
}

// A trip whose suggested payments are all booked ends in the "Suggested payments" table as
// the document gives it: its header and no row. Wherever that end falls on a page (the
// report moved down point by point, as more above it would move it), every page of the PDF
// holds text: none holds only the table's bottom edge, or the blank lines after it.
TEST(MailHelperPDFTest, NoPageHoldsOnlyTheEndOfASettledReport) {
  ReportEnvironment e;
  ASSERT_TRUE(e.useApplicationTexts());
  testsupport::TripBuilder t(*e.context, "Settled", "EUR");
  auto* ann = t.member("Ann");
  auto* ben = t.member("Ben");
  t.expense({{ann, "2"}}, {{ann}, {ben}})->setName("Dinner");
  t.expense({{ben, "1"}}, {{ann}}, tallify::ExpenseType::kDebtTransferCode)->setName("Ben paid Ann");
  const std::string report = tallify::tripReportHTML(*t.trip, t.main());
  ASSERT_NE(report.find("</th></thead><tbody></tbody></table>"), std::string::npos) << "a payment is suggested";
  ASSERT_TRUE(foundation::AppHome::current().documentsDirectory());
  auto alone = tallify::MailHelper::exportHTMLContentToPDFWithHtml(report);
  ASSERT_TRUE(alone);
  ASSERT_EQ(pageTexts(*alone).size(), 1u);
  // From the blank lines after the table reaching past the page's end, through its bottom
  // edge doing so, to its header row no longer fitting.
  const int end = static_cast<int>(841.8 - lastWordBottom(*alone));
  std::vector<std::string> faults;
  for (int shift = end - 44; shift < end + 16; shift += 2) {
    auto file = tallify::MailHelper::exportHTMLContentToPDFWithHtml(
        "<div style='height: " + std::to_string(shift) + "px'></div>" + report);
    ASSERT_TRUE(file);
    const auto pages = pageTexts(*file);
    for (size_t i = 0; i < pages.size(); ++i) {
      if (pages[i].find_first_not_of(" \n") == std::string::npos) {
        faults.push_back("moved " + std::to_string(shift) + ": page " + std::to_string(i + 1) + " of " +
                         std::to_string(pages.size()) + " holds no text");
      }
    }
  }
  EXPECT_EQ(faults, std::vector<std::string>{});
}

TEST(MailHelperPDFTest, SecondExportReplacesTheFirst) {
  ReportEnvironment e;
  ASSERT_TRUE(foundation::AppHome::current().documentsDirectory());
  auto first = tallify::MailHelper::exportHTMLContentToPDFWithHtml("<b>first report</b>");
  auto second = tallify::MailHelper::exportHTMLContentToPDFWithHtml("<b>second report</b>");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(documents()), std::filesystem::directory_iterator()), 1);
  std::string text = testsupport::pdfText(*second);
  EXPECT_NE(text.find("second report"), std::string::npos);
  EXPECT_EQ(text.find("first report"), std::string::npos);
}

TEST(MailHelperPDFTest, FailedExportIsAnErrorAndLeavesNoOtherFile) {
  ReportEnvironment e;
  foundation::Error error;
  // No documents folder: it is not made, and nothing is answered.
  EXPECT_FALSE(tallify::MailHelper::exportHTMLContentToPDFWithHtml("<b>x</b>", &error));
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_FALSE(std::filesystem::exists(documents()));

  // A report name that cannot be replaced (a folder holds it): an error, and nothing is
  // written in its place.
  ASSERT_TRUE(foundation::AppHome::current().documentsDirectory());
  auto earlier = tallify::MailHelper::exportHTMLContentToPDFWithHtml("<b>earlier report</b>");
  ASSERT_TRUE(earlier);
  std::filesystem::remove(*earlier);
  std::filesystem::create_directory(*earlier);  // the name is taken by a folder
  error = {};
  EXPECT_FALSE(tallify::MailHelper::exportHTMLContentToPDFWithHtml("<b>later report</b>", &error));
  EXPECT_FALSE(error.localizedDescription.empty());
  EXPECT_TRUE(std::filesystem::is_directory(*earlier));
}

}  // namespace
