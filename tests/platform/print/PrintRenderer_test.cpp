/*
 * Tests printing HTML to PDF. renderPDF drives UIPrintPageRenderer with one
 * UIMarkupTextPrintFormatter on A4 and draws each page into a UIGraphicsPDFContext; the results
 * are checked through testsupport helpers and the pdftotext tool (page count, page size, text,
 * word boxes). HTMLLayout is also tested directly for its scale, its cache of measured widths and
 * its height. The fixture gives each test a fresh temporary directory that is removed afterwards.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/print/HTMLLayout.h"
#include "platform/print/UIGraphicsPDFContext.h"
#include "platform/print/UIMarkupTextPrintFormatter.h"
#include "platform/print/UIPrintPageRenderer.h"
#include "tests/support/PdfTools.h"

namespace {

using print::UIGraphicsPDFContext;
using print::UIMarkupTextPrintFormatter;
using print::UIPrintPageRenderer;

// The steps of a PDF export: the HTML on A4 paper without margins, every page drawn in
// order into one document.
std::vector<uint8_t> renderPDF(const std::string& html, size_t* pages = nullptr) {
  UIPrintPageRenderer renderer;
  // The formatter starts on page 0.
  renderer.addPrintFormatter(std::make_shared<UIMarkupTextPrintFormatter>(html), 0);
  uikit::Rect a4 = uikit::Rect::make(0, 0, 595.2, 841.8);
  // Rects are set by key name: paperRect and printableRect are taken, and an unknown key is
  // refused with false.
  EXPECT_TRUE(renderer.setValue(a4, "paperRect"));
  EXPECT_TRUE(renderer.setValue(a4, "printableRect"));
  EXPECT_FALSE(renderer.setValue(a4, "unknownRect"));
  std::vector<uint8_t> data;
  // An empty rect leaves the context at its default A4 bounds, as EmptyContextStillGivesOnePage
  // shows.
  auto pdf = UIGraphicsPDFContext::beginPDFContextToData(&data, uikit::Rect{});
  size_t n = renderer.numberOfPages();
  if (pages) *pages = n;
  // Each page is begun before it is drawn into the context's bounds, in index order.
  for (size_t i = 0; i < n; ++i) {
    pdf->beginPDFPage();
    renderer.drawPageAtIndex(i, pdf->getPDFContextBounds(), *pdf);
  }
  EXPECT_TRUE(pdf->endPDFContext());
  return data;
}

class PrintRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tallify-print-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place in the string's buffer, so pattern then names the
    // created directory.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path write(const std::vector<uint8_t>& bytes) {
    // The counter gives each PDF written in one test its own name.
    auto file = dir_ / ("out" + std::to_string(++files_) + ".pdf");
    testsupport::writeBytes(file, bytes);
    return file;
  }

  std::filesystem::path dir_;
  int files_ = 0;
};

std::string tableOf(int rows) {
  std::string html = "<style>.tbl td {font-size: 12px;padding: 4px 7px 2px;}</style><b>Long report</b>"
                     "<table class='tbl' style='width: 100%'><tbody>";
  for (int i = 0; i < rows; ++i) {
    html += "<tr><td>Expense row " + std::to_string(i) + " (<i>1/5/26</i>)</td><td>" + std::to_string(i) +
            ".50 EUR</td></tr>";
  }
  return html + "</tbody></table>";
}

// One word of `pdftotext -bbox`: its box on its page and its text.
struct WordBox {
  double xMin, yMin, xMax, yMax;
  std::string text;
};

std::vector<WordBox> wordBoxes(const std::filesystem::path& file) {
  // pdftotext -bbox writes XHTML to standard output ("-"), with one word element per word: box
  // attributes, then the text.
  const std::string boxes = testsupport::runProgram({"pdftotext", "-bbox", file.string(), "-"});
  std::vector<WordBox> words;
  for (size_t at = boxes.find("<word "); at != std::string::npos; at = boxes.find("<word ", at + 1)) {
    WordBox w{};
    // The attributes are read in this fixed order; on a mismatch a failure is recorded and parsing
    // stops rather than adding a zeroed box.
    if (std::sscanf(boxes.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &w.xMin,
                    &w.yMin, &w.xMax, &w.yMax) != 4) {
      ADD_FAILURE() << boxes.substr(at, 120);
      break;
    }
    // The word's text runs from the closing '>' of its tag to the next '<'.
    const size_t open = boxes.find('>', at) + 1;
    w.text = boxes.substr(open, boxes.find('<', open) - open);
    words.push_back(w);
  }
  return words;
}

// The report's detailed table as a trip of big figures makes it: a name of 60 characters
// in words and seven amounts of up to 12 digits, each with its currency.
std::string detailedTableOfBigFigures() {
  std::string html = "<style>.tbl td {font-size: 12px;padding: 4px 7px 2px;}</style>"
                     "<table class='tbl' style='width: 100%'><thead><th>Member</th><th>Balance</th><th>Debit</th>"
                     "<th>Credit</th><th>Paid for</th><th>Took part in</th><th>Paid back</th><th>Received</th>"
                     "</thead><tbody>";
  for (const char* name : {"Maximilian Alexander Fitzgerald-Montgomery von Hohenbergheim", "Family"}) {
    // Per row there are seven EUR amounts plus one in USD inside parentheses.
    html += std::string("<tr><td class='boldHeader'> ") + name + "</td> <td>92592591984.26 EUR</td>" +
            "<td>30864197328.08 EUR</td><td>123456789012.34 EUR</td><td>123456789012.34 EUR</td>" +
            "<td>30864197328.08 EUR</td><td>0 EUR</td><td>79999999.99 EUR (99999999.99 USD)</td></tr>";
  }
  return html + "</tbody></table>";
}

TEST_F(PrintRendererTest, ShortDocumentIsOneA4Page) {
  size_t pages = 0;
  auto file = write(renderPDF("<br/><b>Trip to Rome</b><hr/><table><thead><th>Who</th></thead>"
                              "<tbody><tr><td> Ann</td><td>12.50 EUR</td></tr></tbody></table>",
                              &pages));
  EXPECT_EQ(pages, 1u);
  testsupport::PdfInfo info = testsupport::pdfInfo(file);
  EXPECT_EQ(info.pages, 1);
  EXPECT_EQ(info.pageSizes, std::vector<std::string>{"595.2 x 841.8"});
  std::string text = testsupport::pdfText(file);
  EXPECT_NE(text.find("Trip to Rome"), std::string::npos);
  EXPECT_NE(text.find("Ann"), std::string::npos);
  EXPECT_NE(text.find("12.50 EUR"), std::string::npos);
}

TEST_F(PrintRendererTest, ANulByteCutsNothingAfterIt) {
  using namespace std::string_literals;
  // A trip name from an older store that still holds a NUL, then every party.
  auto file = write(renderPDF("<b>Trip \0to Rome</b><table><tbody><tr><td>Ann</td></tr><tr><td>Bert</td></tr>"
                              "</tbody></table>"s,
                              nullptr));
  const std::string text = testsupport::pdfText(file);
  for (const char* part : {"Rome", "Ann", "Bert"}) EXPECT_NE(text.find(part), std::string::npos) << part;
}

TEST_F(PrintRendererTest, ALongWordBreaksInsideItsCellAndTheColumnsStayOnThePage) {
  std::string word = "Carla";
  // Letters a, b, c and on are appended until the word has 200 characters and no break point.
  for (int i = 0; word.size() < 200; ++i) word += static_cast<char>('a' + i % 26);
  auto file = write(renderPDF("<table style='width: 100%'><tr><th>Name</th><th>Balance</th><th>Owes</th><th>Paid</th></tr>"
                              "<tr><td>" + word + "</td><td>-96 EUR</td><td>136 EUR</td><td>40 EUR</td></tr></table>"));
  const auto words = wordBoxes(file);
  for (const WordBox& w : words) {
    // Every word box must lie within the A4 page, rounded to whole points.
    EXPECT_TRUE(w.xMin >= 0 && w.yMin >= 0 && w.xMax <= 595 && w.yMax <= 842) << w.text << " off the page";
  }
  // The four headers and four cell texts give at least eight words.
  EXPECT_GE(words.size(), 8u);
  const std::string text = testsupport::pdfText(file);
  // The amounts are all there (each may take two lines beside the long name).
  for (const char* shown : {"-96", "136", "40", "Carla"}) EXPECT_NE(text.find(shown), std::string::npos) << shown;
}

TEST_F(PrintRendererTest, BigFiguresStayWholeAndTheTableIsShrunkOntoThePage) {
  auto words = wordBoxes(write(renderPDF(detailedTableOfBigFigures())));
  ASSERT_FALSE(words.empty());
  size_t codes = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const WordBox& w = words[i];
    EXPECT_TRUE(w.xMin >= 0 && w.yMin >= 0 && w.xMax <= 595.2 && w.yMax <= 841.8) << w.text << " off the page";
    // Only currency codes are checked here; "USD)" carries the closing parenthesis.
    if (w.text != "EUR" && w.text != "USD)") continue;
    ++codes;
    // Each currency follows its number on the same line.
    ASSERT_GT(i, 0u);
    const WordBox& number = words[i - 1];
    // The word before a code holds only digits, dots and the "(" that opens "(99999999.99".
    EXPECT_TRUE(number.text.find_first_not_of("(0123456789.") == std::string::npos) << number.text << " " << w.text;
    EXPECT_NEAR(number.yMin, w.yMin, 1) << number.text << " " << w.text;
    EXPECT_GT(w.xMin, number.xMax) << number.text << " " << w.text;
  }
  // 7 EUR plus 1 USD per row, over 2 rows, gives 16.
  EXPECT_EQ(codes, 16u) << "eight amounts in each of two rows";
  // The name wraps between its words, never inside one.
  for (const char* part : {"Maximilian", "Alexander", "Fitzgerald-Montgomery", "von", "Hohenbergheim"}) {
    EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const WordBox& w) { return w.text == part; })) << part;
  }
}

TEST(HTMLLayoutTest, OnlyContentWiderThanThePageIsDrawnSmaller) {
  // tableOf(3) fits the page, so its scale is exactly 1.
  EXPECT_EQ(print::HTMLLayout(tableOf(3), 595, 842).scale(), 1.0);
  print::HTMLLayout wide(detailedTableOfBigFigures(), 595, 842);
  EXPECT_LT(wide.scale(), 1.0);
  EXPECT_GT(wide.scale(), 0.3);
}

TEST_F(PrintRendererTest, LongTableFillsSeveralPagesWithEveryRowOnceInOrder) {
  size_t pages = 0;
  auto file = write(renderPDF(tableOf(300), &pages));
  testsupport::PdfInfo info = testsupport::pdfInfo(file);
  EXPECT_GT(info.pages, 2);
  EXPECT_EQ(static_cast<size_t>(info.pages), pages);
  for (const std::string& size : info.pageSizes) EXPECT_EQ(size, "595.2 x 841.8");
  std::string text = testsupport::pdfText(file);
  size_t last = 0;
  for (int i = 0; i < 300; ++i) {
    // The prefix ends with " (" so that "Expense row 1 (" cannot match inside row 10.
    std::string row = "Expense row " + std::to_string(i) + " (";
    ASSERT_EQ(testsupport::countOf(text, row), 1u) << row;
    size_t at = text.find(row);
    EXPECT_GE(at, last) << row << " out of order";
    last = at;
    // The leading newline keeps "0.50 EUR" from matching inside "10.50 EUR".
    EXPECT_EQ(testsupport::countOf(text, "\n" + std::to_string(i) + ".50 EUR"), 1u) << i;
  }
}

// A row of several lines (an expense with its comment) goes whole to one page: its first
// line, its last and its amount are on the same page, every row on a page that holds it.
TEST_F(PrintRendererTest, APageBreakNeverCutsARowOfSeveralLines) {
  std::string html = "<style>.tbl td {font-size: 12px;padding: 4px 7px 2px;border-bottom: 1px solid #DFDFDF;}</style>"
                     "<table class='tbl' style='width: 100%'><tbody>";
  for (int i = 0; i < 80; ++i) {
    const std::string n = std::to_string(i);
    html += "<tr><td>Dinner " + n + "<br/><i>Good " + n + "</i><br/><i>food " + n + ".</i></td><td>" + n +
            ".50 EUR</td></tr>";
  }
  auto file = write(renderPDF(html + "</tbody></table>"));
  const std::string text = testsupport::pdfText(file);
  std::vector<std::string> pages;
  // pdftotext ends each page with a form feed, so splitting at every '\f' gives one string per
  // page.
  for (size_t from = 0, at; (at = text.find('\f', from)) != std::string::npos; from = at + 1) {
    pages.push_back(text.substr(from, at - from));
  }
  ASSERT_GT(pages.size(), 2u);
  std::vector<std::string> cut;
  for (int i = 0; i < 80; ++i) {
    const std::string n = std::to_string(i);
    std::vector<size_t> on;
    // The newline after "Dinner n" and the period after "food n" keep row 1 from matching inside
    // row 10.
    for (const std::string& part : {"Dinner " + n + "\n", "food " + n + ".", "\n" + n + ".50 EUR"}) {
      for (size_t p = 0; p < pages.size(); ++p) {
        if (pages[p].find(part) != std::string::npos) on.push_back(p);
      }
    }
    // A row counts as cut unless each part is found on exactly one page and all three share it; a
    // part found on two pages gives more than three entries.
    if (on.size() != 3 || on[0] != on[1] || on[1] != on[2]) cut.push_back("row " + n);
  }
  // Comparing with an empty list prints the names of any cut rows.
  EXPECT_EQ(cut, std::vector<std::string>{});
}

TEST_F(PrintRendererTest, EmptyContextStillGivesOnePage) {
  std::vector<uint8_t> data;
  auto pdf = UIGraphicsPDFContext::beginPDFContextToData(&data, uikit::Rect{});
  // No page has been begun, so there is no graphics context yet.
  EXPECT_EQ(pdf->graphicsContext(), nullptr);
  EXPECT_EQ(pdf->getPDFContextBounds(), uikit::Rect::make(0, 0, 595.2, 841.8));
  EXPECT_TRUE(pdf->endPDFContext());
  EXPECT_TRUE(pdf->endPDFContext());  // a second end answers the same
  ASSERT_GT(data.size(), 5u);
  // The data starts with the PDF file signature.
  EXPECT_EQ(std::string(data.begin(), data.begin() + 5), "%PDF-");
  EXPECT_EQ(testsupport::pdfInfo(write(data)).pages, 1);
}

// A listening loopback socket that notes whether anybody connected.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves port 0, so bind picks a free port, which getsockname reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(address.sin_port);
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~Listener() { ::close(fd_); }
  int port() const { return port_; }
  bool connected() const {
    // The socket is non-blocking, so accept returns at once with -1 when no connection is pending
    // instead of waiting. A pending connection is taken and closed.
    int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) return false;
    ::close(client);
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(PrintRendererTest, NothingOutsideTheHtmlIsFetchedOrRead) {
  Listener listener;
  std::string base = "http://127.0.0.1:" + std::to_string(listener.port());
  // This style sheet would hide bold text, so "Visible" in the output shows it was not applied.
  auto secret = dir_ / "secret.css";
  { std::ofstream(secret) << "b { display: none; }"; }
  // Each kind of outside reference is tried: link, @import, img and background-image, both to the
  // loopback listener and to a local file.
  std::string html = "<link rel=stylesheet href='" + base + "/a.css'><link rel=stylesheet href='file://" +
                     secret.string() + "'><style>@import url(" + base + "/b.css); @import '" + secret.string() +
                     "';</style><b>Visible</b><img src='" + base + "/c.png'><img src='" + secret.string() +
                     "'><table style=\"background-image: url('" + base + "/d.png')\"><tr><td>cell</td></tr></table>";
  auto file = write(renderPDF(html));
  EXPECT_FALSE(listener.connected());
  std::string text = testsupport::pdfText(file);
  EXPECT_NE(text.find("Visible"), std::string::npos) << "a local style sheet was applied";
  EXPECT_NE(text.find("cell"), std::string::npos);
}

TEST(HTMLLayoutTest, TextWidthsAreMeasuredOncePerFontAndText) {
  std::string html = "<table>";
  // 200 rows of two cells with three words each give 1,200 text runs (the 200 * 6 below).
  for (int i = 0; i < 200; ++i) html += "<tr><td>same words again</td><td><b>same words again</b></td></tr>";
  html += "</table>";
  print::HTMLLayout layout(html, 595, 842);
  EXPECT_EQ(layout.displayList().texts().size(), 200u * 6u);
  // Three words and a space in two fonts: a handful of measures for 1,200 runs.
  EXPECT_LE(layout.measuredWidths(), 20u);
  // Each row is at least 10 points tall.
  EXPECT_GT(layout.height(), 200.0 * 10);
}

}  // namespace
