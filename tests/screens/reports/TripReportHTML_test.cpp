/*
 * Checks the trip report document and its helpers by parsing each result with HtmlReader and
 * comparing the parts with expected labels and amounts. HtmlReader yields every table as a header
 * plus rows of cell texts, and the texts of any given tag. The document opens with the mail style
 * and the trip's title. It then holds a summary table, a detailed table, four sections per party,
 * the suggestions table and, when the trip has rates, a rates table. Labels read back as their
 * keys. Further tests pin exact spacing, date order, locale and report currency, escaping, the
 * direction isolation of names, and who receives the report.
 */
#include "screens/reports/TripReportHTML.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/Debtor.h"
#include "model/ExpenseTotalsCache.h"
#include "model/TripSummary.h"
#include "screens/reports/DetailedHTMLReport.h"
#include "screens/reports/MailStyleHelper.h"
#include "tests/screens/reports/HtmlReader.h"
#include "tests/support/ReportTestSupport.h"

namespace {

using reporttest::HtmlReader;
using testsupport::Names;
using testsupport::ReportEnvironment;
using testsupport::RichTrip;
using reporttest::Table;
using Rows = std::vector<std::vector<std::string>>;
using Cells = std::vector<std::string>;

// Expected header of the summary table, one cell per column: party, total, debit and credit.
const Cells kSummaryHeader = {"REPORT_EMAIL_GROUP_MEMBER", "REPORT_EMAIL_TOTAL", "REPORT_EMAIL_DEBIT",
                              "REPORT_EMAIL_CREDIT"};
// The detailed table repeats the summary's four columns and adds the four section totals, eight
// cells per row; the escaping test checks that no row grows past that.
const Cells kDetailedHeader = {"REPORT_EMAIL_GROUP_MEMBER",   "REPORT_EMAIL_TOTAL",
                               "REPORT_EMAIL_DEBIT",          "REPORT_EMAIL_CREDIT",
                               "REPORT_EMAIL_PAIDFOR",        "REPORT_EMAIL_PARTICIPATEDIN",
                               "REPORT_EMAIL_PAIDBACK",       "REPORT_EMAIL_RECEIVED_REPAYMENTS"};
const Cells kSuggestionsHeader = {"SUGGESTED_TRANSACTIONS_MEMBERS", "SUGGESTED_TRANSACTIONS_AMOUNT"};
// The single row of a party section that has nothing to list.
const Rows kNoEntries = {{"REPORT_EMAIL_NO_ENTRIES"}};

// False whenever end is longer than text, so compare is never given a start before the text's
// beginning.
bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Counts overlapping matches too, since each search resumes one past the last match: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(MailStyleHelperTest, TextsKeepTheirExactLengths) {
  using tallify::MailStyleHelper;
  // Exact lengths pin the style texts, so a change to them shows here before it breaks the
  // table-opening checks.
  EXPECT_EQ(MailStyleHelper::getMailStyleString().size(), 670u);
  EXPECT_EQ(MailStyleHelper::getMailStyleString().find('\n'), std::string::npos);
  EXPECT_EQ(MailStyleHelper::getTableStyleForInline().size(), 91u);
  // The leading blank matters: "<table class='tbl' " + style then holds two blanks before the
  // style's own text.
  EXPECT_EQ(MailStyleHelper::getTableStyleForInline().front(), ' ');
}

TEST(TripReportHTMLTest, TripWithoutMembersKeepsEveryTableHeader) {
  ReportEnvironment e;
  testsupport::TripBuilder t(*e.context, "Empty", "EUR");
  std::string html = tallify::tripReportHTML(*t.trip, t.main());

  // rfind from position 0 can only match at the start, so this is a prefix check: style, two
  // breaks, the isolated bold title and a rule.
  EXPECT_EQ(html.rfind(tallify::MailStyleHelper::getMailStyleString() + "<br/> <br/><b><bdi>Empty</bdi></b><hr/><br/><br/>", 0), 0u);
  EXPECT_TRUE(endsWith(html, "</tbody></table><br/><br/>")) << "no rates: the document ends in two breaks";
  HtmlReader doc(html);
  auto tables = doc.tables();
  ASSERT_EQ(tables.size(), 3u);
  EXPECT_EQ(tables[0].header, kSummaryHeader);
  EXPECT_EQ(tables[1].header, kDetailedHeader);
  EXPECT_EQ(tables[2].header, kSuggestionsHeader);
  // With no members every table keeps its header but has no rows, and no party block exists, hence
  // no h3 text.
  for (const Table& table : tables) EXPECT_TRUE(table.rows.empty());
  EXPECT_TRUE(doc.texts(GUMBO_TAG_H3).empty());
}

TEST(TripReportHTMLTest, RichTripReadsBackTableByTable) {
  ReportEnvironment e;
  RichTrip t(*e.context);
  std::string html = tallify::tripReportHTML(*t.trip, t.main());
  HtmlReader doc(html);
  auto tables = doc.tables();
  // Three fixed tables, four sections for each of the two parties, and one rates table: 3 + 8 + 1
  // = 12.
  ASSERT_EQ(tables.size(), 3u + 4u * 2u + 1u);

  // Credit is paid for plus paid back, and debit is took part in plus received, as the detailed
  // table shows. Family: 30 + 5 = 35 and 24 + 0 = 24, so 35 - 24 = 11. Cid: 8 + 0 = 8 and 14 + 5 =
  // 19, so -11.
  EXPECT_EQ(tables[0].rows, (Rows{{" Family", "11 EUR", "24 EUR", "35 EUR"}, {" Cid", "-11 EUR", "19 EUR", "8 EUR"}}));
  EXPECT_EQ(tables[1].rows, (Rows{{" Family", "11 EUR", "24 EUR", "35 EUR", "30 EUR", "24 EUR", "5 EUR", "0 EUR"},
                                  {" Cid", "-11 EUR", "19 EUR", "8 EUR", "8 EUR", "14 EUR", "0 EUR", "5 EUR"}}));
  // The parties' blocks follow the tables' order.
  EXPECT_EQ(doc.texts(GUMBO_TAG_H3), (Cells{"Family", "Cid"}));

  // Family: paid for, paid back, took part in (by date; one date keeps the model's order,
  // each row naming the member), received repayments.
  EXPECT_EQ(tables[2].rows, (Rows{{"Dinner (1/6/26) ", " 30 EUR"}}));
  EXPECT_EQ(tables[3].rows, (Rows{{"Back (1/7/26) ", " 5 EUR"}}));
  // The three took-part rows sum to Family's 24: 4 + 10 + 10. The dinner's comment lines follow
  // its name, each on a new line of the cell text.
  EXPECT_EQ(tables[4].rows, (Rows{{"Taxi (Ann 1/5/26)", "4 EUR"},
                                  {"Dinner (Ann 1/6/26)\nGood\nfood", "10 EUR"},
                                  {"Dinner (Ben 1/6/26)\nGood\nfood", "10 EUR"}}));
  EXPECT_EQ(tables[5].rows, kNoEntries);
  // Cid: a payment in dollars shows the amount as paid; a repayment shows only as received.
  EXPECT_EQ(tables[6].rows, (Rows{{"Taxi (1/5/26) ", " 8 EUR (10 USD)"}}));
  // Cid repaid nothing, so this section holds only the no-entries row; Family's repayment shows
  // under what Cid received.
  EXPECT_EQ(tables[7].rows, kNoEntries);
  // 4 + 10 = 14, Cid's took-part total in the detailed table.
  EXPECT_EQ(tables[8].rows, (Rows{{"Taxi (Cid 1/5/26)", "4 EUR"}, {"Dinner (Cid 1/6/26)\nGood\nfood", "10 EUR"}}));
  EXPECT_EQ(tables[9].rows, (Rows{{"Back (Cid 1/7/26)", "5 EUR"}}));
  // No party section carries a header row.
  for (int i = 2; i < 10; ++i) EXPECT_TRUE(tables[i].header.empty()) << i;

  EXPECT_EQ(tables[10].header, kSuggestionsHeader);
  // The one suggestion moves Cid's -11 to Family, settling both balances.
  EXPECT_EQ(tables[10].rows, (Rows{{" Cid to Family", "11 EUR"}}));
  EXPECT_TRUE(tables[11].header.empty());
  // The dollar taxi converts at this rate: 10 USD / 1.25 = 8 EUR.
  EXPECT_EQ(tables[11].rows, (Rows{{"1 EUR = 1.25 USD"}}));
  // The rates table closes the document, after a bold label and a single break, with a tbody and
  // no thead.
  EXPECT_TRUE(endsWith(html, "<b>REPORT_EMAIL_CURRENCY_RATES</b><br/><table class='tbl' " +
                                 tallify::MailStyleHelper::getTableStyleForInline() +
                                 "><tbody><tr><td>1 EUR = 1.25 USD</td></tr></tbody></table>"));
}

TEST(TripReportHTMLTest, TableOpeningsKeepTheirBlanks) {
  ReportEnvironment e;
  RichTrip t(*e.context);
  std::string html = tallify::tripReportHTML(*t.trip, t.main());
  const std::string& style = tallify::MailStyleHelper::getTableStyleForInline();
  // Summary, detailed, suggestions and rates: "'tbl' " + style + ">".
  EXPECT_EQ(count(html, "<table class='tbl' " + style + "><thead>"), 3u);
  // The suggestions table follows its bold label with no break in between.
  EXPECT_NE(html.find("</b><table class='tbl' " + style + "><thead><th>SUGGESTED_TRANSACTIONS_MEMBERS"),
            std::string::npos);
  // Each party: the first section like the summary, the other three with one more blank and " >".
  EXPECT_EQ(count(html, "</h3><b>REPORT_EMAIL_PAIDFOR:</b><br/><table class='tbl' " + style + "><tr>"), 2u);
  // Three later sections per party times two parties gives six openings with the extra blanks.
  EXPECT_EQ(count(html, "<table class='tbl'  " + style + " >"), 6u);
  EXPECT_EQ(count(html, "<br/><b>REPORT_EMAIL_PAIDBACK:</b><br/><table class='tbl'  " + style + " >"), 2u);
  // One break between consecutive tables of a block; a payer row has no </tr>.
  EXPECT_NE(html.find("</table><br/><b>REPORT_EMAIL_PARTICIPATEDIN:</b>"), std::string::npos);
  EXPECT_NE(html.find("</table><br/><b>REPORT_EMAIL_RECEIVED_REPAYMENTS:</b>"), std::string::npos);
  // The payer row goes from </td> straight to </table>, and shows the dollars as paid after the
  // euro amount.
  EXPECT_NE(html.find("<tr><td><bdi>Taxi</bdi> (<i>1/5/26</i>) </td><td> 8 EUR (10 USD)</td></table>"), std::string::npos);
}

TEST(TripReportHTMLTest, SettledTripShowsZeroesAndAnEmptySuggestionsBody) {
  ReportEnvironment e;
  testsupport::TripBuilder t(*e.context, "Settled", "EUR");
  auto* a = t.member("A");
  auto* b = t.member("B");
  t.expense({{a, "10"}}, {{a}, {b}});
  t.expense({{b, "5"}}, {{a}}, tallify::ExpenseType::kDebtTransferCode);
  t.expense({{a, "0.005"}}, {{a}, {b}});  // B owes 0.0025 more: settled within a cent
  HtmlReader doc(tallify::tripReportHTML(*t.trip, t.main()));
  auto tables = doc.tables();
  // No rates were set, so there is no rates table: 3 + 2 × 4 = 11.
  ASSERT_EQ(tables.size(), 3u + 8u);
  EXPECT_EQ(tables[0].rows, (Rows{{" A", "0 EUR", "10 EUR", "10.01 EUR"}, {" B", "0 EUR", "5 EUR", "5 EUR"}}));
  EXPECT_EQ(tables[10].header, kSuggestionsHeader);
  // Index 10 is the suggestions table; its header stays while its body is empty.
  EXPECT_TRUE(tables[10].rows.empty());
}

TEST(TripReportHTMLTest, AmountsFollowTheLocaleAndReportCurrency) {
  // German locale: amounts use a decimal comma, and 12.345 shows as 12,35.
  ReportEnvironment e("de_DE");
  testsupport::TripBuilder t(*e.context, "Berlin", "EUR");
  // With 1 EUR = 2 USD, the rates table is the last table.
  t.rate("USD", "2");
  auto* a = t.member("A");
  auto* b = t.member("B");
  t.expense({{a, "12.345"}}, {{b}});
  HtmlReader doc(tallify::tripReportHTML(*t.trip, t.main()));
  auto tables = doc.tables();
  EXPECT_EQ(tables[0].rows, (Rows{{" A", "12,35 EUR", "0 EUR", "12,35 EUR"}, {" B", "-12,35 EUR", "12,35 EUR", "0 EUR"}}));
  EXPECT_EQ(tables.back().rows, (Rows{{"1 EUR = 2 USD"}}));

  // In dollars every amount, the suggestion and the payer's "as paid" part change with it.
  HtmlReader usd(tallify::tripReportHTML(*t.trip, t.currency("USD")));
  auto inUsd = usd.tables();
  // 12.345 × 2 = 24.69, shown with the locale's comma.
  EXPECT_EQ(inUsd[0].rows[0], (Cells{" A", "24,69 USD", "0 USD", "24,69 USD"}));
  // A's paid-for row: the expense has neither name nor date, so only empty parentheses remain, and
  // the euro amount as paid follows the dollars.
  EXPECT_EQ(inUsd[2].rows, (Rows{{" () ", " 24,69 USD (12,35 EUR)"}}));
  // The suggestions table is second to last, just before the rates.
  EXPECT_EQ(inUsd[inUsd.size() - 2].rows, (Rows{{" B to A", "24,69 USD"}}));
}

TEST(TripReportHTMLTest, OneCacheAcrossTheDocumentGivesTheSameText) {
  ReportEnvironment e;
  RichTrip t(*e.context);
  tallify::ExpenseTotalsCache cache;
  // One cache serves the whole document, which is then compared with a run without any cache.
  std::string cached = tallify::tripReportHTML(*t.trip, t.main(), &cache);
  EXPECT_EQ(cached, tallify::tripReportHTML(*t.trip, t.main()));
  // Detail blocks alone read the same with or without a cache.
  for (tallify::Debtor* party : tallify::tripParties(t.trip)) {
    // The same cache, already filled by the full document, is reused for each party's block.
    EXPECT_EQ(tallify::getDetailedHTMLReport(*party, t.trip, t.main(), &cache),
              tallify::getDetailedHTMLReport(*party, t.trip, t.main()));
  }
}

TEST(TripReportHTMLTest, RowsWithoutDateComeFirstAndOneDateKeepsTheModelOrder) {
  ReportEnvironment e;
  testsupport::TripBuilder t(*e.context, "Dates", "EUR");
  auto* a = t.member("A");
  const char* names[] = {"late", "undated", "early", "early too"};
  // The undated expense must come first, and the two on the same day keep their creation order.
  std::optional<foundation::Date> dates[] = {testsupport::day(7), std::nullopt, testsupport::day(5), testsupport::day(5)};
  for (int i = 0; i < 4; ++i) {
    auto* x = t.expense({{a, "1"}}, {{a}});
    x->setName(names[i]);
    x->setExpenseDate(dates[i]);
  }
  // The paid-for section on its own gives a single table.
  HtmlReader doc(tallify::paidForSectionHTML(*a->member(), t.trip, t.main()));
  EXPECT_EQ(doc.tables()[0].rows, (Rows{{"undated () ", " 1 EUR"},
                                        {"early (1/5/26) ", " 1 EUR"},
                                        {"early too (1/5/26) ", " 1 EUR"},
                                        {"late (1/7/26) ", " 1 EUR"}}));
}

// Outside text reads back exactly as typed and never adds markup.
TEST(TripReportHTMLTest, OutsideTextIsEscapedEverywhere) {
  // Each text closes or opens markup or carries characters that need escaping; the same text
  // serves as every name and starts the comment.
  const std::string cases[] = {"</table><script>x", "A<b>&\"'", "<img src=http://127.0.0.1:1/x>"};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    ReportEnvironment e;
    Names names;
    names.trip = names.group = names.member = names.expense = text;
    names.comment = text + "\nsecond <line>";
    RichTrip t(*e.context, names);
    HtmlReader doc(tallify::tripReportHTML(*t.trip, t.main()));
    auto tables = doc.tables();
    // Twelve tables, as for a plain trip: no name closes a table or adds one.
    ASSERT_EQ(tables.size(), 12u);
    // The first bold text is the title, read back unchanged.
    EXPECT_EQ(doc.texts(GUMBO_TAG_B).at(0), text);  // the title
    EXPECT_EQ(tables[0].rows[0][0], " " + text);
    EXPECT_EQ(tables[1].rows[0][0], " " + text);
    EXPECT_EQ(doc.texts(GUMBO_TAG_H3), (Cells{text, "Cid"}));
    EXPECT_EQ(tables[2].rows, (Rows{{text + " (1/6/26) ", " 30 EUR"}}));
    // The expense, its member and its comment share one cell. The comment's line break is kept as
    // a newline, and its markup stays text.
    EXPECT_EQ(tables[4].rows[1][0], text + " (" + text + " 1/6/26)\n" + text + "\nsecond <line>");
    EXPECT_EQ(tables[10].rows, (Rows{{" Cid to " + text, "11 EUR"}}));
    for (const Table& table : tables) {
      // No name splits a row into cells beyond the detailed table's eight.
      for (const auto& row : table.rows) EXPECT_LE(row.size(), 8u);
    }
    // These are the tags the report writes itself; any other tag read back would have come from a
    // name.
    const std::set<std::string> written = {"html", "head", "body", "style", "br", "b", "i", "hr", "h3",
                                           "table", "thead", "tbody", "tr", "th", "td", "bdi"};
    for (const std::string& tag : doc.tagNames()) EXPECT_TRUE(written.count(tag)) << tag;
  }
}

// Each name (trip, group, member, expense) and each comment is isolated where it is
// written, so one written right to left, or carrying a direction mark, keeps to itself;
// the labels and amounts around it are not.
TEST(TripReportHTMLTest, EveryNameIsIsolatedFromTheTextAroundIt) {
  ReportEnvironment e;
  Names names;
  names.trip = "\u05d8\u05d9\u05d5\u05dc";  // Hebrew, right to left
  names.group = "\u05de\u05e9\u05e4\u05d7\u05d4\u200f";
  names.member = "Ann\u200e";
  names.expense = "\u0639\u0634\u0627\u0621 1";
  names.comment = "\u05d8\u05e2\u05d9\u05dd\nyes";
  RichTrip t(*e.context, names);
  const std::string html = tallify::tripReportHTML(*t.trip, t.main());
  HtmlReader doc(html);
  // Texts of the bdi elements; times counts exact matches among them.
  const Cells isolated = doc.texts(GUMBO_TAG_BDI);
  auto times = [&](const std::string& text) { return std::count(isolated.begin(), isolated.end(), text); };
  EXPECT_EQ(times(names.trip), 1);  // the title
  EXPECT_GE(times(names.group), 4);  // summary, detailed table, its section, a suggestion
  EXPECT_GE(times(names.member), 1);
  EXPECT_GE(times(names.expense), 3);
  EXPECT_GE(times("Cid"), 4);
  EXPECT_EQ(times(names.comment), 3);  // once per row of the dinner's three participants
  // Only names and comments are isolated, never an amount or a label.
  for (const auto& text : isolated) {
    EXPECT_EQ(text.find("EUR"), std::string::npos) << "an amount is not a name: " << text;
    EXPECT_EQ(text.find("REPORT_"), std::string::npos) << "a label is not a name: " << text;
  }
  // The trip name is also the first bold text, with its isolation inside the bold.
  EXPECT_EQ(doc.texts(GUMBO_TAG_B).at(0), names.trip);
}

// A repayment still named by its format ("Ben paid Cid") is a sentence naming two parties:
// isolated as a whole, each name isolated within it, so a payer written right to left does
// not turn it around. A repayment named otherwise is a name.
TEST(TripReportHTMLTest, ARepaymentNamedByItsFormatIsolatesEachPartyWithinIt) {
  ReportEnvironment e;
  // The transfer title reads "%@ paid %@", so a repayment name can be matched against that format.
  e.env.setStringTable(std::make_shared<foundation::StringTable>(
      std::map<std::string, std::string, std::less<>>{{"EXPENSE_TRANSFER_TITLE", "%@ paid %@"}}));
  Names names;
  names.group = "\u05de\u05e9\u05e4\u05d7\u05d4";  // Hebrew, right to left
  RichTrip t(*e.context, names);
  // This name matches the format, so the sentence and each of its two names are isolated.
  t.back->setName("Ben paid Cid");
  std::string html = tallify::tripReportHTML(*t.trip, t.main());
  EXPECT_NE(html.find("<bdi><bdi>Ben</bdi> paid <bdi>Cid</bdi></bdi>"), std::string::npos) << html;
  // A right-to-left payer still matches and gets its own isolation.
  t.back->setName(names.group + " paid Cid");
  html = tallify::tripReportHTML(*t.trip, t.main());
  EXPECT_NE(html.find("<bdi><bdi>" + names.group + "</bdi> paid <bdi>Cid</bdi></bdi>"), std::string::npos) << html;
  // A name outside the format is isolated once, and no nested isolation appears anywhere.
  t.back->setName("Back");
  html = tallify::tripReportHTML(*t.trip, t.main());
  EXPECT_NE(html.find("<bdi>Back</bdi>"), std::string::npos);
  EXPECT_EQ(html.find("<bdi><bdi>"), std::string::npos);
}

// A group's own address is skipped in favour of its members' addresses. Missing or empty addresses
// are dropped, repeats are kept, and group members come before members alone.
TEST(ReportRecipientsTest, GroupsStandForTheirMembersAndDuplicatesStay) {
  struct Case {
    const char* what;
    std::vector<std::optional<std::string>> groupEmails;  // three members of one group
    std::vector<std::optional<std::string>> aloneEmails;  // members without a group
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a group of three, one without an address and one empty", {"g@x.org", std::nullopt, ""}, {}, {"g@x.org"}},
      {"nobody has an address", {std::nullopt}, {std::nullopt, ""}, {}},
      {"two members share an address", {}, {"same@x.org", "same@x.org"}, {"same@x.org", "same@x.org"}},
      {"groups first, then members alone", {"g1@x.org", "g2@x.org"}, {"m@x.org"}, {"g1@x.org", "g2@x.org", "m@x.org"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReportEnvironment e;
    testsupport::TripBuilder t(*e.context, "T", "EUR");
    auto* g = t.group("G");
    g->setEmail("group@x.org");  // the group's own address is never used
    int n = 0;
    // Names run on across both lists, so the first member alone after two group members is m2;
    // each member gets the case's address, which may be none or empty.
    for (const auto& email : c.groupEmails) t.member("g" + std::to_string(n++), "1", g)->member()->setEmail(email);
    for (const auto& email : c.aloneEmails) t.member("m" + std::to_string(n++))->member()->setEmail(email);
    EXPECT_EQ(tallify::reportRecipients(*t.trip), c.expected);
  }
}

}  // namespace
