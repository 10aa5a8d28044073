// The report screens as the application wires them: the report tab in its container inside
// a navigation controller, over a store made as the application makes it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/Storyboards.h"
#include "model/Expense.h"
#include "model/ExpenseType.h"
#include "model/Trip.h"
#include "platform/console/Console.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/StringTable.h"
#include "platform/material/NavigationController.h"
#include "platform/uikit/Driver.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/reports/MailHelper.h"
#include "screens/reports/ReportDetailsCells.h"
#include "screens/reports/ReportDetailsViewController.h"
#include "screens/reports/ReportsNavigationController.h"
#include "screens/reports/ReportsViewController.h"
#include "screens/reports/TripReportHTML.h"
#include "screens/reports/SuggestedTransactionCell.h"
#include "screens/reports/SuggestedTransactionsViewController.h"
#include "screens/trips/CustomDocumentPickerViewController.h"
#include "screens/trips/TripFilteredCurrenciesViewController.h"
#include "platform/web/TreeSerializer.h"
#include "tests/support/MailReader.h"
#include "tests/support/ReportTestSupport.h"
#include "tests/support/ScopedSmtpEnvironment.h"
#include "tests/support/ScreenServices.h"
#include "tests/support/SmtpSink.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestEnvironment.h"

namespace tallify {
namespace {

// Each test gets a new fixture, so every test starts from its own environment, mail setup and
// store. The members are destroyed in the reverse of their order here: the driver and the screen
// stack go first and `env` goes last. `open()` fills the screen members, and the helpers below
// read what the laid-out screens show.
class ReportScreensTest : public ::testing::Test {
 protected:
  // Declared first, so it outlives every other member, the screens and the store included.
  testsupport::ScopedTestEnvironment env;
  testsupport::ScopedSmtpEnvironment smtp;  // no mail unless a test sets it up
  // Made in SetUp only after the locale and string table are set, which is why it is held by
  // pointer rather than built as a plain member.
  std::unique_ptr<testsupport::ScopedScreenServices> services;
  // The screen stack built by `open()`. It is null until `open()` runs, and each later `open()`
  // drops the fixture's references to the previous stack.
  std::shared_ptr<ReportsViewController> report;
  std::shared_ptr<ReportsNavigationController> container;
  std::shared_ptr<material::NavigationController> navigation;
  // Drives taps, row selection, scrolling and layout on the navigation controller it was given,
  // and is rebuilt along with it.
  std::unique_ptr<uikit::Driver> driver;

  // Order matters here: locale and strings come first, then the services whose context the expense
  // types are preloaded into, then the storyboards, so that `open()` can instantiate the report
  // scene by name.
  void SetUp() override {
    // Amounts such as "12.67 EUR" in the expectations assume this locale's decimal point.
    env.setLocale(foundation::Locale("en_US"));
    // Keys as texts, except the formats whose arguments the tests read.
    env.setStringTable(std::make_shared<foundation::StringTable>(std::map<std::string, std::string, std::less<>>{
        {"SUGGESTED_TRANSACTIONS_ROW_TITLE", "%@ pays %@"}, {"COMMON_CHANGE_NOT_MADE", "%@; failed"}}));
    // Any key missing from this table is shown as the key itself, which is why most expectations
    // compare against keys such as "REPORT_TAB_TITLE".
    services = std::make_unique<testsupport::ScopedScreenServices>();
    // The expense types, including the debt-transfer type that `repaymentsIn` counts, must exist
    // in this context before any trip builder adds expenses.
    ExpenseType::preloadTypes(services->context().get());
    Storyboards::registerAll();
  }

  // Builds the report the way the application does: the storyboard scene is cast to the report
  // controller and given the trip. It is then wrapped in the report container and the material
  // navigation controller, and laid out once so that labels and cells are filled before the test
  // reads them.
  void open(Trip* trip) {
    auto made = uikit::UIStoryboard::storyboardWithName(Storyboards::kReport)
                    ->instantiateViewControllerWithIdentifier(Storyboards::kReportScene);
    report = std::dynamic_pointer_cast<ReportsViewController>(made);
    ASSERT_TRUE(report);
    // `setTrip` takes a shared pointer, so one is drawn from the trip object itself; making a new
    // shared pointer from the raw pointer would create a second, separate owner.
    report->setTrip(std::static_pointer_cast<Trip>(trip->sharedFromThis()));
    // The container holds the bar buttons (currencies, suggestions, email) that the tests tap.
    container = std::make_shared<ReportsNavigationController>(report);
    navigation = std::make_shared<material::NavigationController>(container);
    driver = std::make_unique<uikit::Driver>(navigation);
    // Without this first layout the table has no visible cells and the total labels are not yet
    // set.
    driver->layout();
  }

  // Each row's name, amount text and whether it is red.
  struct Row {
    // `name` comes from the cell's main label and `amount` from its detail label.
    std::string name, amount;
    // True only when the detail label's colour equals the report's red colour; an unset colour
    // counts as not red.
    bool red;
    // Name of the row's image, or an empty string when the cell shows no image.
    std::string image;
    // The defaulted comparison lets whole row lists be checked with a single `EXPECT_EQ`.
    bool operator==(const Row&) const = default;
  };
  // Reads every row of section 0. For each row it takes the on-screen cell when there is one, and
  // otherwise asks the report's own data-source method to make one, so rows scrolled out of view
  // are still read.
  std::vector<Row> rows() {
    std::vector<Row> out;
    auto table = report->tableView();
    // `numberOfRowsInSection` is unsigned, so an empty trip simply skips the loop.
    for (size_t r = 0; r < table->numberOfRowsInSection(0); ++r) {
      auto cell = table->cellForRowAtIndexPath({0, r});
      if (!cell) cell = report->cellForRowAtIndexPath(*table, {0, r});
      out.push_back({cell->textLabel()->text, cell->detailTextLabel()->text,
                     cell->detailTextLabel()->textColor == std::optional<uikit::UIColor>(report->redColor),
                     cell->imageView()->image ? cell->imageView()->image->name() : ""});
    }
    return out;
  }

  // The top view controller cast to `T`. It is null when something else is on top, so the same
  // call both fetches a screen and checks which screen is showing.
  template <class T>
  std::shared_ptr<T> top() {
    return std::dynamic_pointer_cast<T>(navigation->topViewController());
  }

  // The suggestions screen, through the bar's button, laid out; null when it did not open.
  std::shared_ptr<SuggestedTransactionsViewController> openSuggestions() {
    // `tap` returns false when the button could not be tapped, and then no screen is looked for.
    if (!driver->tap(container->suggestedTransactionsButton)) return nullptr;
    auto suggestions = top<SuggestedTransactionsViewController>();
    // The suggestions table has no cells until it is laid out.
    if (suggestions) driver->layout();
    return suggestions;
  }

  // The first row's cell of the suggestions screen, laid out; null when there is none.
  std::shared_ptr<SuggestedTransactionCell> firstSuggestion(SuggestedTransactionsViewController& suggestions) {
    // Row 0 of section 0 only. The cast yields null when the list is empty or the cell is of
    // another type.
    return std::dynamic_pointer_cast<SuggestedTransactionCell>(suggestions.tableView()->cellForRowAtIndexPath({0, 0}));
  }

  // Counts the expenses of the debt-transfer type in the given context; expenses without a type
  // are skipped. Tests pass it a context from `openAgain()` to see what actually reached the
  // store.
  size_t repaymentsIn(coredata::ManagedObjectContext& context) {
    size_t n = 0;
    for (auto& e : context.fetch<Expense>(Expense::fetchRequest())) {
      if (e->expenseType() && e->expenseType()->code() == ExpenseType::kDebtTransferCode) ++n;
    }
    return n;
  }
};

// RichTrip's figures in euros: Family +11 and Cid -11. The total is 38 and the per-person amount
// is 38 / 3 = 12.666…, shown as 12.67. The tests read USD figures as 1.25 times the euro ones: 11
// → 13.75 and 38 → 47.5.
TEST_F(ReportScreensTest, TheTabShowsPartiesBalancesTotalsAndFollowsTheChosenCurrency) {
  testsupport::RichTrip trip(*services->context());
  open(trip.trip);
  EXPECT_EQ(rows(), (std::vector<Row>{{"Family", "11 EUR", false, "icon_group2.png"},
                                      {"Cid", "-11 EUR", true, "icon_user.png"}}));
  EXPECT_EQ(report->totalForEventLabel->text, "38 EUR");
  EXPECT_EQ(report->perPersonLabel->text, "12.67 EUR");
  // With no mail set up, the email button carries the share icon; the mail test expects "email"
  // instead.
  EXPECT_EQ(container->emailButton->currentImage()->name(), "cm.share");
  EXPECT_EQ(container->tabItem()->currentTitle(), "REPORT_TAB_TITLE");

  // The currency button opens the trip's currencies; USD changes rows and totals.
  ASSERT_TRUE(driver->tap(container->currenciesButton));
  auto picker = top<TripFilteredCurrenciesViewController>();
  ASSERT_TRUE(picker);
  // The picker opens with exactly one currency already chosen.
  EXPECT_EQ(picker->selectedCurrencies.size(), 1u);
  // Choosing row 1 both changes the report's currency and pops the picker, leaving the container
  // on top.
  ASSERT_TRUE(driver->selectRow(picker->tableView(), {0, 1}));
  EXPECT_EQ(navigation->topViewController(), container);
  EXPECT_EQ(rows()[0].amount, "13.75 USD");
  EXPECT_EQ(rows()[1].amount, "-13.75 USD");
  EXPECT_EQ(report->totalForEventLabel->text, "47.5 USD");

  // Told that data changed, the report returns to the main currency.
  container->reloadData();
  EXPECT_EQ(rows()[0].amount, "11 EUR");
  EXPECT_EQ(report->totalForEventLabel->text, "38 EUR");
}

// A trip with no members still formats zero totals and a zero per-person amount rather than
// leaving the labels empty.
TEST_F(ReportScreensTest, ATripWithoutMembersHasNoRowsAndZeroTotals) {
  testsupport::TripBuilder empty(*services->context(), "Empty", "EUR");
  open(empty.trip);
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(report->totalForEventLabel->text, "0 EUR");
  EXPECT_EQ(report->perPersonLabel->text, "0 EUR");
}

// Ann's row comes first and is never red. A debt of 0.004 rounds to "0 EUR" and is then neither
// negative nor red, while 0.02 stays a red debt.
TEST_F(ReportScreensTest, BalancesAroundZeroAreGreenAndOnlyDebtsAreRed) {
  // Ann pays for Ben: Ann is owed the amount, Ben owes it (nullptr: no expense at all).
  struct Case {
    const char* amount;
    std::string annText, benText;
    bool benRed;
  };
  const Case cases[] = {
      {"12.5", "12.5 EUR", "-12.5 EUR", true},
      {nullptr, "0 EUR", "0 EUR", false},
      {"0.004", "0 EUR", "0 EUR", false},
      {"0.02", "0.02 EUR", "-0.02 EUR", true},
      {"25", "25 EUR", "-25 EUR", true},
  };
  // Each case builds its own trip in the same context and reopens the report over it, replacing
  // the previous screen stack.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount ? c.amount : "nothing");
    testsupport::TripBuilder t(*services->context(), "T", "EUR");
    auto* ann = t.member("Ann");
    auto* ben = t.member("Ben");
    // Ann pays and Ben is the only participant, so Ben's share is the whole amount.
    if (c.amount) t.expense({{ann, c.amount}}, {{ben}});
    open(t.trip);
    auto shown = rows();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].amount, c.annText);
    EXPECT_FALSE(shown[0].red);
    EXPECT_EQ(shown[1].amount, c.benText);
    EXPECT_EQ(shown[1].red, c.benRed);
  }
}

// Cases run in order on the same report. The first case switches it to dollars; the empty set and
// the two-currency set then leave it in dollars. The picker is dismissed in every case.
TEST_F(ReportScreensTest, OnlyOneChosenCurrencyChangesTheReportAndThePickerAlwaysGoes) {
  testsupport::RichTrip trip(*services->context());
  open(trip.trip);
  struct Case {
    const char* what;
    std::vector<std::string> codes;
    const char* total;  // the report stays in dollars once chosen
  };
  const Case cases[] = {
      {"one", {"USD"}, "47.5 USD"},
      {"none", {}, "47.5 USD"},
      {"two", {"EUR", "USD"}, "47.5 USD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(driver->tap(container->currenciesButton));
    auto picker = top<TripFilteredCurrenciesViewController>();
    ASSERT_TRUE(picker);
    // Chosen currencies are handed to the report directly, skipping the picker's rows, so sets of
    // any size can be tried.
    CurrencySet chosen;
    for (const auto& code : c.codes) {
      chosen.push_back(std::static_pointer_cast<Currency>(trip.currency(code)->sharedFromThis()));
    }
    // Calls the report's picker callback itself, as the picker would.
    report->didSelectCurrencies(*picker, chosen, false);
    // Lays out again so the labels and cells show the outcome of the callback.
    driver->layout();
    EXPECT_EQ(navigation->topViewController(), container);
    EXPECT_EQ(report->totalForEventLabel->text, c.total);
    EXPECT_EQ(rows()[0].amount, "13.75 USD");
  }
}

// Row 1 is Cid. The details header shows Cid's balance as paid minus spent: 8 - 19 = -11. The Taxi
// paid in dollars is converted at 1.25, so 10 USD → 8 EUR.
TEST_F(ReportScreensTest, ARowOpensItsPartysDetails) {
  testsupport::RichTrip trip(*services->context());
  open(trip.trip);
  ASSERT_TRUE(driver->selectRow(report->tableView(), {0, 1}));
  auto details = top<ReportDetailsViewController>();
  ASSERT_TRUE(details);
  EXPECT_EQ(details->debtor.lock()->name(), "Cid");
  // The details screen reports in the same currency the report was showing, here the main one.
  EXPECT_EQ(details->reportCurrency.lock().get(), trip.main());
  driver->layout();
  auto table = details->tableView();
  auto header = std::dynamic_pointer_cast<DebtorInfoCell>(table->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->debtorAmountLabel->text, "-11 EUR");
  EXPECT_EQ(header->debtorPaidLabel->text, "8 EUR");
  EXPECT_EQ(header->debtorSpentLabel->text, "19 EUR");
  // Taxi paid in USD: converted, and as paid in parentheses.
  auto paid = std::dynamic_pointer_cast<PaidForCell>(table->cellForRowAtIndexPath({1, 0}));
  ASSERT_TRUE(paid);
  EXPECT_EQ(paid->expenseNameLabel->text, "Taxi");
  EXPECT_EQ(paid->paidAmountInMainCurrencyLabel->text, "8 EUR");
  EXPECT_EQ(paid->paidAmountLabel->text, "(10 USD)");
  EXPECT_EQ(paid->payerLabel->text, "Cid");
  // A plain paid-for expense has no icon; only repayment rows carry one.
  EXPECT_FALSE(paid->expenseIcon->image);
  // Nothing paid back: one "none" row of 44 points.
  EXPECT_EQ(table->numberOfRowsInSection(2), 1u);
  // The placeholder row has a fixed height of 44 points.
  EXPECT_EQ(details->heightForRowAtIndexPath(*table, {2, 0}), 44);
  // Received the repayment: with the transfer icon.
  auto received = std::dynamic_pointer_cast<ParticipationDetailsCell>(table->cellForRowAtIndexPath({3, 0}));
  ASSERT_TRUE(received);
  EXPECT_EQ(received->expenseNameLabel->text, "Back");
  ASSERT_TRUE(received->expenseIcon->image);
  // The received repayment is the RichTrip expense named "Back".
  EXPECT_EQ(received->expenseIcon->image->name(), "icon_transfer");
  // Shares sorted by date: Taxi (5 Jan) before Dinner (6 Jan), without the icon.
  ASSERT_EQ(details->participatedIn.size(), 2u);
  EXPECT_EQ(details->participatedIn[0]->expense()->name(), "Taxi");
  EXPECT_EQ(details->participatedIn[1]->expense()->name(), "Dinner");
  auto share = std::dynamic_pointer_cast<ParticipationDetailsCell>(table->cellForRowAtIndexPath({4, 0}));
  ASSERT_TRUE(share);
  EXPECT_EQ(share->participatedInAmountLabel->text, "4 EUR");
  EXPECT_FALSE(share->expenseIcon->image);
}

// Between two run-loop turns the context lets go of what nobody holds: the details screen
// holds its rows (and through their links their expenses), so it draws the same figures.
TEST_F(ReportScreensTest, PartyDetailsKeepTheirRowsWhenUnheldObjectsAreLetGo) {
  // The figures read by `shown` are: 3 header texts, 4 paid-for texts and 2 per share, so Cid's
  // two shares give 11 texts in all.
  testsupport::RichTrip trip(*services->context());
  open(trip.trip);
  ASSERT_TRUE(driver->selectRow(report->tableView(), {0, 1}));
  auto details = top<ReportDetailsViewController>();
  ASSERT_TRUE(details);
  auto table = details->tableView();
  // Reloads the table before reading, so every call refills the cells from the controller's data
  // rather than returning text set earlier.
  auto shown = [&] {
    table->reloadData();
    driver->layout();
    std::vector<std::string> texts;
    if (auto header = std::dynamic_pointer_cast<DebtorInfoCell>(table->cellForRowAtIndexPath({0, 0}))) {
      texts.insert(texts.end(), {header->debtorAmountLabel->text, header->debtorPaidLabel->text,
                                 header->debtorSpentLabel->text});
    }
    if (auto paid = std::dynamic_pointer_cast<PaidForCell>(table->cellForRowAtIndexPath({1, 0}))) {
      texts.insert(texts.end(), {paid->expenseNameLabel->text, paid->paidAmountInMainCurrencyLabel->text,
                                 paid->paidAmountLabel->text, paid->payerLabel->text});
    }
    for (size_t row = 0; row < details->participatedIn.size(); ++row) {
      auto share = std::dynamic_pointer_cast<ParticipationDetailsCell>(table->cellForRowAtIndexPath({4, row}));
      if (share) texts.insert(texts.end(), {share->expenseNameLabel->text, share->participatedInAmountLabel->text});
    }
    return texts;
  };
  const auto before = shown();
  ASSERT_EQ(before.size(), 11u);
  EXPECT_EQ(before[0], "-11 EUR");
  // Saving first leaves no pending changes, so the objects held only by the context become
  // candidates to be let go.
  ASSERT_TRUE(services->services()->trySaveContext());
  // Requiring at least one released object makes sure the comparison below follows a real release
  // rather than a no-op.
  ASSERT_GT(services->context()->releaseUnheldObjects(), 0u);
  EXPECT_EQ(shown(), before);
}

// Dan joins after the RichTrip data and takes part in nothing.
TEST_F(ReportScreensTest, AGroupsPaymentNamesItsPayerAndAPartyWithNothingShowsNoneEverywhere) {
  testsupport::RichTrip trip(*services->context());
  trip.member("Dan");
  open(trip.trip);

  // Family: Ann paid the dinner in euros, the report's currency: no "as paid" amount.
  ASSERT_TRUE(driver->selectRow(report->tableView(), {0, 0}));
  auto details = top<ReportDetailsViewController>();
  ASSERT_TRUE(details);
  driver->layout();
  auto paid = std::dynamic_pointer_cast<PaidForCell>(details->tableView()->cellForRowAtIndexPath({1, 0}));
  ASSERT_TRUE(paid);
  EXPECT_EQ(paid->expenseNameLabel->text, "Dinner");
  EXPECT_EQ(paid->payerLabel->text, "Ann");
  EXPECT_EQ(paid->paidAmountInMainCurrencyLabel->text, "30 EUR");
  // Paid in the report's own currency, so the "as paid" label stays empty instead of repeating the
  // amount.
  EXPECT_EQ(paid->paidAmountLabel->text, "");
  ASSERT_TRUE(driver->back());

  // Row 2 is Dan, the third party.
  ASSERT_TRUE(driver->selectRow(report->tableView(), {0, 2}));
  details = top<ReportDetailsViewController>();
  ASSERT_TRUE(details);
  EXPECT_EQ(details->debtor.lock()->name(), "Dan");
  driver->layout();
  auto table = details->tableView();
  const char* titles[] = {"CALCULATIONS_PAID_FOR", "CALCULATIONS_REPAYMENTS", "CALCULATIONS_RECEIVED_REPAYMENTS",
                          "CALCULATIONS_DEBT"};
  // Sections 1 to 4 map onto `titles[0]` to `titles[3]`. Each must hold exactly one 44-point
  // "none" row.
  for (size_t section = 1; section <= 4; ++section) {
    SCOPED_TRACE(section);
    EXPECT_EQ(details->titleForHeaderInSection(*table, section), titles[section - 1]);
    ASSERT_EQ(table->numberOfRowsInSection(section), 1u);
    EXPECT_EQ(details->heightForRowAtIndexPath(*table, {section, 0}), 44);
    auto cell = table->cellForRowAtIndexPath({section, 0});
    // The same fallback as in `rows()`: a row without an on-screen cell is made by the controller
    // itself.
    if (!cell) cell = details->cellForRowAtIndexPath(*table, {section, 0});
    EXPECT_EQ(cell->textLabel()->text, "CALCULATIONS_NONE");
  }
}

// Ten of each kind of row, written out of date order: each section lists them earliest
// first, and however far the list is scrolled (cells reused between sections) only the
// repayment sections carry the transfer icon.
TEST_F(ReportScreensTest, DetailsListEachSectionByDateAndOnlyRepaymentsCarryTheIcon) {
  // Each of the four loops below adds one expense per section of Eve's details.
  testsupport::TripBuilder t(*services->context(), "Many", "EUR");
  auto* eve = t.member("Eve");
  auto* fay = t.member("Fay");
  const std::string prefixes[] = {"P", "R", "S", "Q"};  // by section 1-4 of Eve's details
  for (int i = 0; i < 10; ++i) {
    // Since 7 and 10 have no common factor, d takes each value from 0 to 9 exactly once. Names and
    // dates are therefore out of order when written, but each section sorted by date reads prefix0
    // through prefix9.
    int d = (i * 7) % 10;  // 0, 7, 4, 1, 8, ...
    // The lambda captures `d` by reference and runs within the same loop turn, so it names and
    // dates with that turn's value.
    auto named = [&](tallify::Expense* e, const std::string& prefix) {
      e->setName(prefix + std::to_string(d));
      e->setExpenseDate(testsupport::day(5 + d));
    };
    // Eve pays for Fay and lands in section 1. R is Eve's transfer to Fay (section 2), S is Fay's
    // transfer to Eve (section 3), and Q is Fay paying for Eve (section 4).
    named(t.expense({{eve, "10"}}, {{fay}}), "P");
    named(t.expense({{eve, "1"}}, {{fay}}, ExpenseType::kDebtTransferCode), "R");
    named(t.expense({{fay, "1"}}, {{eve}}, ExpenseType::kDebtTransferCode), "S");
    named(t.expense({{fay, "10"}}, {{eve}}), "Q");
  }
  open(t.trip);
  // Row 0 is Eve, as the next check confirms.
  ASSERT_TRUE(driver->selectRow(report->tableView(), {0, 0}));
  auto details = top<ReportDetailsViewController>();
  ASSERT_TRUE(details);
  EXPECT_EQ(details->debtor.lock()->name(), "Eve");
  driver->layout();
  auto table = details->tableView();

  // Keeps the last name seen at each path. Rows never visible at any offset stay absent, and
  // `operator[]` below then reads an empty name, so a missed row fails the comparison.
  std::map<std::pair<size_t, size_t>, std::string> names;  // (section, row) -> name
  // Checks every visible row outside the header. Only sections 2 and 3, the repayments, may show
  // an image, and that image must be the transfer icon. A reused cell still carrying an icon from
  // a repayment row would fail here.
  auto look = [&] {
    for (const auto& path : table->indexPathsForVisibleRows()) {
      if (path.section == 0) continue;
      auto cell = table->cellForRowAtIndexPath(path);
      ASSERT_TRUE(cell);
      std::shared_ptr<uikit::UILabel> name;
      std::shared_ptr<uikit::UIImageView> icon;
      if (auto p = std::dynamic_pointer_cast<PaidForCell>(cell)) {
        name = p->expenseNameLabel, icon = p->expenseIcon;
      } else if (auto q = std::dynamic_pointer_cast<ParticipationDetailsCell>(cell)) {
        name = q->expenseNameLabel, icon = q->expenseIcon;
      }
      ASSERT_TRUE(name) << path.section << "/" << path.row;
      names[{path.section, path.row}] = name->text;
      // Sections 2 and 3 are the repayment sections.
      const bool transfer = path.section == 2 || path.section == 3;
      EXPECT_EQ(icon->image != nullptr, transfer) << name->text;
      if (icon->image) {
        EXPECT_EQ(icon->image->name(), "icon_transfer");
      }
    }
  };
  // Down through every row, then back up, so cells move between sections both ways.
  std::vector<double> offsets;
  // Steps of 200 points: for a bound of 3444 the way down visits 0, 200, …, 3400 and the way up
  // 3444, 3244, …, 44.
  for (double y = 0; y < 42 * 82.0; y += 200) offsets.push_back(y);
  for (double y = 42 * 82.0; y >= 0; y -= 200) offsets.push_back(y);
  for (double y : offsets) {
    (void)driver->scroll(table, y);  // past the end it stops at the last row
    look();
  }
  // Every section holds all ten rows in date order, so row r must be named by the section's prefix
  // followed by r.
  for (size_t section = 1; section <= 4; ++section) {
    ASSERT_EQ(table->numberOfRowsInSection(section), 10u);
    for (size_t row = 0; row < 10; ++row) {
      EXPECT_EQ(names[std::make_pair(section, row)], prefixes[section - 1] + std::to_string(row))
          << section << "/" << row;
    }
  }
}

// Saving first means `hasChanges` after Cancel reflects only what Cancel did. RichTrip already
// holds one repayment, which is why the counts start at 1.
TEST_F(ReportScreensTest, BookingASuggestionSavesItAndTheReportSettles) {
  testsupport::RichTrip trip(*services->context());
  ASSERT_TRUE(services->services()->trySaveContext());
  open(trip.trip);
  auto suggestions = openSuggestions();
  ASSERT_TRUE(suggestions);
  auto table = suggestions->tableView();
  ASSERT_EQ(table->numberOfRowsInSection(0), 1u);
  auto cell = firstSuggestion(*suggestions);
  ASSERT_TRUE(cell);
  // The row text comes from the "%@ pays %@" format set in SetUp.
  EXPECT_EQ(cell->fromDebtorLabel->text, "Cid pays Family");
  EXPECT_EQ(cell->amountLabel->text, "11 EUR");

  // Cancel changes nothing.
  ASSERT_TRUE(driver->tap(cell->applyButton));
  ASSERT_TRUE(driver->tapAlertAction("COMMON_CANCEL"));
  // Cancel adds no repayment and leaves the context without unsaved changes.
  EXPECT_EQ(repaymentsIn(*services->context()), 1u);
  EXPECT_FALSE(services->context()->hasChanges());

  ASSERT_TRUE(driver->tap(cell->applyButton));
  ASSERT_TRUE(driver->tapAlertAction("CALCULATIONS_PERFORM_MONEY_TRANSFER"));
  ASSERT_TRUE(driver->alert());
  EXPECT_EQ(driver->alert()->alertTitle(), "CALCULATIONS_MONEY_TRANSFER_CREATED");
  ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  // After the booking the only suggestion is gone from the list.
  EXPECT_EQ(table->numberOfRowsInSection(0), 0u);
  // A new context over the same store shows that the second repayment was saved, not merely added
  // in memory.
  auto again = services->openAgain();
  EXPECT_EQ(repaymentsIn(*again->viewContext()), 2u);

  ASSERT_TRUE(driver->back());
  // Back on the report, every party is settled: zero and not red.
  for (const Row& row : rows()) {
    EXPECT_EQ(row.amount, "0 EUR") << row.name;
    EXPECT_FALSE(row.red) << row.name;
  }
}

// While the sheet and alerts are up the report must keep the dollars chosen below. Leaving the
// suggestions reloads it, and that reload returns it to 38 EUR.
TEST_F(ReportScreensTest, TheReportReloadsWhenTheSuggestionsAreLeftNotWhileBooking) {
  testsupport::RichTrip trip(*services->context());
  ASSERT_TRUE(services->services()->trySaveContext());
  open(trip.trip);
  // In dollars: a reload of the report would bring it back to euros.
  ASSERT_TRUE(driver->tap(container->currenciesButton));
  ASSERT_TRUE(driver->selectRow(top<TripFilteredCurrenciesViewController>()->tableView(), {0, 1}));
  ASSERT_EQ(report->totalForEventLabel->text, "47.5 USD");

  auto suggestions = openSuggestions();
  ASSERT_TRUE(suggestions);
  auto cell = firstSuggestion(*suggestions);
  ASSERT_TRUE(cell);
  // Suggestions follow the report's currency: 11 EUR shows as 13.75 USD.
  EXPECT_EQ(cell->amountLabel->text, "13.75 USD");
  ASSERT_TRUE(driver->tap(cell->applyButton));
  EXPECT_EQ(report->totalForEventLabel->text, "47.5 USD") << "the sheet did not reload the report";
  ASSERT_TRUE(driver->tapAlertAction("CALCULATIONS_PERFORM_MONEY_TRANSFER"));
  EXPECT_EQ(driver->alert()->alertTitle(), "CALCULATIONS_MONEY_TRANSFER_CREATED");
  EXPECT_EQ(report->totalForEventLabel->text, "47.5 USD") << "the alert did not reload the report";
  ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  EXPECT_EQ(report->totalForEventLabel->text, "47.5 USD");

  ASSERT_TRUE(driver->back());
  EXPECT_EQ(report->totalForEventLabel->text, "38 EUR");
  for (const Row& row : rows()) EXPECT_EQ(row.amount, "0 EUR") << row.name;

  // Settled: the suggestions list is empty.
  suggestions = openSuggestions();
  ASSERT_TRUE(suggestions);
  EXPECT_EQ(suggestions->tableView()->numberOfRowsInSection(0), 0u);
}

TEST_F(ReportScreensTest, BookingEverySuggestionSettlesEveryParty) {
  // A pays 100 for all five, B 30 for C and D, E 25 USD (20 EUR) for A:
  // A +60, B +10, C -35, D -35, E 0.
  testsupport::TripBuilder t(*services->context(), "Five", "EUR");
  // Amounts in USD are divided by this rate: 25 USD / 1.25 = 20 EUR.
  t.rate("USD", "1.25");
  auto* a = t.member("A");
  auto* b = t.member("B");
  auto* c = t.member("C");
  auto* d = t.member("D");
  auto* e = t.member("E");
  t.expense({{a, "100"}}, {{a}, {b}, {c}, {d}, {e}});
  t.expense({{b, "30"}}, {{c}, {d}});
  t.expense({{e, "25", t.currency("USD")}}, {{a}});
  ASSERT_TRUE(services->services()->trySaveContext());
  open(t.trip);
  auto suggestions = openSuggestions();
  ASSERT_TRUE(suggestions);
  auto table = suggestions->tableView();
  const size_t suggested = table->numberOfRowsInSection(0);
  // The debts are 35 and 35 and the credits 60 and 10. No single transfer settles both debtors, so
  // at least three transfers are needed, for example C→A 35, D→A 25 and D→B 10.
  ASSERT_GE(suggested, 3u);
  // Each turn books whatever row is now first. The list must shrink by exactly one each time, and
  // `suggested` is fixed before the loop.
  for (size_t booked = 0; booked < suggested; ++booked) {
    SCOPED_TRACE(booked);
    auto cell = firstSuggestion(*suggestions);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(driver->tap(cell->applyButton));
    ASSERT_TRUE(driver->tapAlertAction("CALCULATIONS_PERFORM_MONEY_TRANSFER"));
    ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
    EXPECT_EQ(table->numberOfRowsInSection(0), suggested - booked - 1);
  }
  // Every booking reached the store: the trip had no repayments before, so the count equals the
  // number booked.
  EXPECT_EQ(repaymentsIn(*services->openAgain()->viewContext()), suggested);
  ASSERT_TRUE(driver->back());
  auto shown = rows();
  ASSERT_EQ(shown.size(), 5u);
  for (const Row& row : shown) {
    EXPECT_EQ(row.amount, "0 EUR") << row.name;
    EXPECT_FALSE(row.red) << row.name;
  }
}

// The booking is saved before anything is said of it: a save the store refuses takes the
// repayment back at once, and the alert says the payment was not booked, never that it was.
TEST_F(ReportScreensTest, AFailedSaveTakesTheRepaymentBackAndSaysItWasNotBooked) {
  testsupport::RichTrip trip(*services->context());
  ASSERT_TRUE(services->services()->trySaveContext());
  open(trip.trip);
  auto suggestions = openSuggestions();
  ASSERT_TRUE(suggestions);
  auto cell = firstSuggestion(*suggestions);
  ASSERT_TRUE(cell);
  // While the lock is held, saves to the store fail.
  auto lock = services->lockStore();
  ASSERT_TRUE(driver->tap(cell->applyButton));
  ASSERT_TRUE(driver->tapAlertAction("CALCULATIONS_PERFORM_MONEY_TRANSFER"));
  ASSERT_TRUE(driver->alert());
  EXPECT_EQ(driver->alert()->alertTitle(), "COMMON_SAVE_FAILED_TITLE");
  // The message passes through "%@; failed", the COMMON_CHANGE_NOT_MADE format set in SetUp.
  EXPECT_EQ(driver->alert()->message(), "CALCULATIONS_MONEY_TRANSFER_NOT_BOOKED; failed");
  // The repayment is taken back at once: the count is RichTrip's one and no unsaved change
  // remains.
  EXPECT_EQ(repaymentsIn(*services->context()), 1u);
  EXPECT_FALSE(services->context()->hasChanges());
  EXPECT_EQ(suggestions->tableView()->numberOfRowsInSection(0), 1u);
  // Released before OK so that the save below can succeed.
  lock->release();
  ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  EXPECT_FALSE(driver->alert());
  // The suggestion is still offered after the alert goes, since nothing was booked.
  EXPECT_EQ(suggestions->tableView()->numberOfRowsInSection(0), 1u);
  // Nothing of it is written by the next save.
  ASSERT_TRUE(services->services()->trySaveContext());
  EXPECT_EQ(repaymentsIn(*services->openAgain()->viewContext()), 1u);
}

TEST_F(ReportScreensTest, ASuggestionWhosePartyLeftIsNotBooked) {
  testsupport::RichTrip trip(*services->context());
  ASSERT_TRUE(services->services()->trySaveContext());
  open(trip.trip);
  auto suggestions = openSuggestions();
  ASSERT_TRUE(suggestions);
  auto cell = firstSuggestion(*suggestions);
  ASSERT_TRUE(cell);
  // Cid leaves the trip while the suggestion is on screen.
  services->context()->deleteObject(trip.cid);
  services->context()->processPendingChanges();
  ASSERT_TRUE(driver->tap(cell->applyButton));
  ASSERT_TRUE(driver->tapAlertAction("CALCULATIONS_PERFORM_MONEY_TRANSFER"));
  ASSERT_TRUE(driver->alert());
  EXPECT_EQ(driver->alert()->alertTitle(), "CALCULATIONS_MONEY_TRANSFER_FAILED");
  ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  // Only RichTrip's existing repayment remains.
  EXPECT_EQ(repaymentsIn(*services->context()), 1u);
}

TEST_F(ReportScreensTest, WithoutMailTheReportBecomesAPDFOrAnAlertWhenItCannotBeWritten) {
  testsupport::RichTrip trip(*services->context());
  open(trip.trip);
  // The program's own mask: what is wider than the owner's comes from the code itself.
  const mode_t mask = ::umask(077);
  ASSERT_TRUE(driver->tap(container->emailButton));
  ::umask(mask);
  // With no mail set up, the email button presents a document picker over a written PDF rather
  // than a composer.
  auto picker = std::dynamic_pointer_cast<CustomDocumentPickerViewController>(container->presentedViewController());
  ASSERT_TRUE(picker);
  ASSERT_EQ(picker->urls().size(), 1u);
  EXPECT_EQ(picker->urls()[0].filename(), "tallify-report.pdf");
  EXPECT_GT(std::filesystem::file_size(picker->urls()[0]), 0u);
  container->dismissViewControllerAnimated(false);
  // The report, like everything else in the home after the session, is the user's alone.
  namespace fs = std::filesystem;
  // `perms::all` keeps only the permission bits before comparing, so the file must be exactly
  // 0600.
  EXPECT_EQ(fs::status(picker->urls()[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Walks from the report's grandparent directory down. Directories must be exactly owner-only
  // (0700) and files 0600.
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(picker->urls()[0]).parent_path().parent_path())) {
    // `symlink_status` reads the link itself rather than its target. Links are then skipped.
    const auto mode = entry.symlink_status().permissions() & fs::perms::all;
    if (entry.is_symlink()) continue;
    EXPECT_EQ(mode, entry.is_directory() ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write)
        << entry.path();
  }

  // A directory in the report's place cannot be replaced: an alert that says what to do,
  // without the home's path (that goes to the log), and no picker.
  const auto file = picker->urls()[0];
  // A non-empty directory now sits at the report's path, so writing the PDF there cannot succeed.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  std::ofstream(file / "keep") << "x";
  // The real strings are loaded so the alert is checked against the texts the user would read, not
  // against keys.
  auto texts = foundation::StringTable::load("resources/Localizable.strings");
  ASSERT_TRUE(texts);
  env.setStringTable(std::make_shared<foundation::StringTable>(*texts));
  // Captures standard error so the test can confirm the path went to the log.
  console::ScopedCapture log(console::Channel::StandardError);
  ASSERT_TRUE(driver->tap(container->emailButton));
  ASSERT_TRUE(driver->alert());
  EXPECT_EQ(driver->alert()->alertTitle(), foundation::localizedString("REPORT_PDF_FAILED_TITLE"));
  ASSERT_TRUE(driver->alert()->message());
  const std::string said = *driver->alert()->message();
  EXPECT_EQ(said, foundation::localizedString("REPORT_PDF_FAILED"));
  // The alert must not contain the home directory, which is the report's grandparent.
  EXPECT_EQ(said.find(fs::path(file).parent_path().parent_path().string()), std::string::npos) << said;
  EXPECT_NE(log.text().find(file.string()), std::string::npos) << log.text();
  EXPECT_FALSE(std::dynamic_pointer_cast<CustomDocumentPickerViewController>(driver->topViewController()))
      << "no picker offers the earlier file";
}

TEST_F(ReportScreensTest, WithMailTheReportOpensTheComposerAndAFailedSendIsSaid) {
  // Sets mail up against a loopback port, which turns the email button into the mail composer.
  testsupport::ScopedSmtpEnvironment::loopback(2525);
  testsupport::RichTrip trip(*services->context());
  open(trip.trip);
  EXPECT_EQ(container->emailButton->currentImage()->name(), "email");
  ASSERT_TRUE(driver->tap(container->emailButton));
  auto composer = std::dynamic_pointer_cast<messageui::MFMailComposeViewController>(container->presentedViewController());
  ASSERT_TRUE(composer);
  EXPECT_EQ(composer->subject(), "Tallify report");
  // The composer is addressed to three recipients.
  EXPECT_EQ(composer->toRecipients(), (std::vector<std::string>{"a@example.com", "b@example.com", "c@example.com"}));

  // Sent: the composer goes, nothing is said.
  container->mailComposeController(*composer, messageui::MFMailComposeResult::Sent, std::nullopt);
  EXPECT_FALSE(container->presentedViewController());
  EXPECT_FALSE(driver->alert());

  // Failed: the composer goes, then the reason is shown.
  ASSERT_TRUE(driver->tap(container->emailButton));
  composer = std::dynamic_pointer_cast<messageui::MFMailComposeViewController>(container->presentedViewController());
  ASSERT_TRUE(composer);
  foundation::Error refused;
  refused.localizedDescription = "554 rejected";
  // The table from SetUp has no REPORT_EMAIL_SEND_FAILED entry, so the message is the bare key and
  // the refusal's description does not appear in it.
  container->mailComposeController(*composer, messageui::MFMailComposeResult::Failed, refused);
  ASSERT_TRUE(driver->alert());
  EXPECT_EQ(driver->alert()->alertTitle(), "REPORT_EMAIL_SEND_FAILED_TITLE");
  EXPECT_EQ(driver->alert()->message(), "REPORT_EMAIL_SEND_FAILED");
}

TEST_F(ReportScreensTest, TheReportIsMailedOverTLSWithALoginThatNoScreenOrLogShows) {
  const char* const password = "Report-Pa55-w0rd";
  // Giving the failure message a %@ lets the server's reply show in the alert, where it is checked
  // below.
  env.setStringTable(std::make_shared<foundation::StringTable>(std::map<std::string, std::string, std::less<>>{
      {"REPORT_EMAIL_SEND_FAILED", "REPORT_EMAIL_SEND_FAILED %@"}}));
  testsupport::LoopbackCertificates certificates;
  // Both sinks use the same server certificate and require STARTTLS; the second rejects every
  // recipient.
  testsupport::SmtpSink delivering(certificates.server, testsupport::SinkSecurity::StartTLS);
  testsupport::SmtpSink refusing(certificates.server, testsupport::SinkSecurity::StartTLS);
  refusing.rcptReply = "550 5.1.1 no such user";
  // Points the program's mail settings at one sink through the environment before each send.
  auto pointAt = [&](const testsupport::SmtpSink& sink) {
    ::setenv("TALLIFY_SMTP_HOST", "127.0.0.1", 1);
    ::setenv("TALLIFY_SMTP_PORT", std::to_string(sink.port()).c_str(), 1);
    ::setenv("TALLIFY_SMTP_SECURITY", "starttls", 1);
    ::setenv("TALLIFY_SMTP_CA_FILE", certificates.authorityFile.path().c_str(), 1);
    ::setenv("TALLIFY_SMTP_FROM", "tallify@example.org", 1);
    ::setenv("TALLIFY_SMTP_USER", "anna", 1);
    ::setenv("TALLIFY_SMTP_PASSWORD", password, 1);
  };
  console::ScopedCapture errors(console::Channel::StandardError);
  console::ScopedCapture output(console::Channel::StandardOutput);
  std::string trees;  // every tree the page was sent along the way
  // Appends the tree sent to the page, so that the password can later be searched for across every
  // tree, not only the last one.
  auto serialize = [&] {
    web::ViewIndex index;
    trees += web::serializeWindow(*driver->window(), index).dump();
  };
  // Opens the composer, serializes it, presses send and waits until the send has finished, then
  // serializes again, capturing both the composer and any alert that follows.
  auto send = [&] {
    EXPECT_TRUE(driver->tap(container->emailButton));
    auto composer =
        std::dynamic_pointer_cast<messageui::MFMailComposeViewController>(container->presentedViewController());
    // The failed `EXPECT_TRUE` above already reports a missing composer.
    if (!composer) return;
    serialize();
    EXPECT_TRUE(driver->tap(composer->sendButton()));
    driver->runUntilIdle();
    serialize();
  };
  testsupport::RichTrip trip(*services->context());
  open(trip.trip);

  pointAt(delivering);
  send();
  EXPECT_FALSE(container->presentedViewController());
  EXPECT_FALSE(driver->alert());
  auto messages = delivering.messages();
  ASSERT_EQ(messages.size(), 1u);
  // The envelope's recipients are in angle-bracket form.
  EXPECT_EQ(messages[0].recipients,
            (std::vector<std::string>{"<a@example.com>", "<b@example.com>", "<c@example.com>"}));
  nlohmann::json read = testsupport::readMessage(messages[0].data);
  EXPECT_EQ(read["subject"], "Tallify report");
  // The mailed body equals the report's HTML in the currency the report is showing.
  EXPECT_EQ(read["body"], tripReportHTML(*trip.trip, report->reportCurrency.get()));
  // The sink saw exactly one login, under the configured user.
  EXPECT_EQ(delivering.users(), std::vector<std::string>{"anna"});

  pointAt(refusing);
  send();
  EXPECT_FALSE(std::dynamic_pointer_cast<messageui::MFMailComposeViewController>(container->presentedViewController()))
      << "the composer went before the alert came";
  ASSERT_TRUE(driver->alert());
  EXPECT_EQ(driver->alert()->alertTitle(), "REPORT_EMAIL_SEND_FAILED_TITLE");
  const std::string said = driver->alert()->message().value_or("");
  EXPECT_NE(said.find("550 5.1.1 no such user"), std::string::npos) << said;
  // The refusal comes at RCPT, after the login, so nothing is delivered but the user still logged
  // in.
  EXPECT_TRUE(refusing.messages().empty());
  EXPECT_EQ(refusing.users(), std::vector<std::string>{"anna"});

  // These two finds show that the trees really include the composer and the alert, so that the
  // absence of the password below is not trivially true.
  EXPECT_NE(trees.find("Tallify report"), std::string::npos) << "the composer was serialized";
  EXPECT_NE(trees.find("REPORT_EMAIL_SEND_FAILED_TITLE"), std::string::npos) << "the alert was serialized";
  EXPECT_EQ(trees.find(password), std::string::npos);
  EXPECT_EQ(said.find(password), std::string::npos);
  EXPECT_EQ(errors.text().find(password), std::string::npos);
  EXPECT_EQ(output.text().find(password), std::string::npos);
}

TEST_F(ReportScreensTest, ATripWithoutCurrencySaysSoInsteadOfReporting) {
  // The trip is built with no currency at all.
  testsupport::TripBuilder t(*services->context(), "Loose", static_cast<Currency*>(nullptr));
  auto* ann = t.member("Ann");
  (void)ann;
  open(t.trip);
  // The member is listed with an empty amount rather than a figure in some currency.
  EXPECT_EQ(rows(), (std::vector<Row>{{"Ann", "", false, "icon_user.png"}}));
  // Both buttons are cast to the view base type so that one loop can tap each in turn.
  for (auto button : {std::static_pointer_cast<uikit::UIView>(container->emailButton),
                      std::static_pointer_cast<uikit::UIView>(container->suggestedTransactionsButton)}) {
    ASSERT_TRUE(driver->tap(button));
    ASSERT_TRUE(driver->alert());
    EXPECT_EQ(driver->alert()->alertTitle(), "REPORT_NO_CURRENCY");
    ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
    // After OK, neither button has opened another screen.
    EXPECT_EQ(navigation->topViewController(), container);
  }
}

// Who pays whom with a right-to-left payer. The row's text is the plain format, and the page
// is told which of its parts are names, so that it draws each isolated and the sentence in
// its own direction. The names are said beside the texts, never in them: no direction mark
// (embedding, override or isolate) enters the trees the page gets, the repayment's stored
// name and comment, the store's file, or the report's HTML (the e-mail's body and the
// PDF's source).
TEST_F(ReportScreensTest, ARightToLeftPayersRowSaysWhichPartsAreNamesAndNoMarkIsStoredMailedOrSent) {
  // Each format here carries two names: the row title, the transfer's stored name and its comment.
  env.setStringTable(std::make_shared<foundation::StringTable>(std::map<std::string, std::string, std::less<>>{
      {"SUGGESTED_TRANSACTIONS_ROW_TITLE", "%@ pays %@"},
      {"EXPENSE_TRANSFER_TITLE", "%@ paid %@"},
      {"EXPENSE_TRANSFER_COMMENT", "Repayment from %@ to %@"}}));
  // Escapes spelling a right-to-left name, used unchanged wherever it is compared.
  const std::string muhammad =
      "\u0645\u062d\u0645\u062f \u0639\u0628\u062f \u0627\u0644\u0644\u0647 \u0627\u0644\u0643\u0628\u064a\u0631";
  testsupport::TripBuilder t(*services->context(), "Doha", "EUR");
  auto* payer = t.member(muhammad);
  auto* alice = t.member("Alice Martin");
  // Alice pays 300 shared by both, so the right-to-left member owes her and is the payer in the
  // single suggestion.
  t.expense({{alice, "300"}}, {{payer}, {alice}})->setName("Dinner");
  ASSERT_TRUE(services->services()->trySaveContext());
  open(t.trip);
  auto suggestions = openSuggestions();
  ASSERT_TRUE(suggestions);
  auto cell = firstSuggestion(*suggestions);
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->fromDebtorLabel->text, muhammad + " pays Alice Martin");
  // The cell keeps the format's pieces and the names apart. As the expectation shows, the pieces
  // stand at even positions and the names at odd ones, with empty pieces where a name starts or
  // ends the text.
  const auto named = cell->fromDebtorLabel->namedText();
  const auto parts = named.parts();
  EXPECT_EQ(std::vector<std::string>(parts.begin(), parts.end()),
            (std::vector<std::string>{"", muhammad, " pays ", "Alice Martin", ""}));

  std::string trees;
  auto serialize = [&] {
    web::ViewIndex index;
    trees += web::serializeWindow(*driver->window(), index).dump();
  };
  serialize();
  // The raw literals build the JSON text of the "nm" array. `dump()` writes non-ASCII characters
  // unescaped by default, so the name matches byte for byte.
  EXPECT_NE(trees.find(R"("nm":["",")" + muhammad + R"("," pays ","Alice Martin",""])"), std::string::npos) << trees;
  // Serialized after each step: the row, the confirmation sheet, the created alert, and the list
  // after OK.
  ASSERT_TRUE(driver->tap(cell->applyButton));
  serialize();
  ASSERT_TRUE(driver->tapAlertAction("CALCULATIONS_PERFORM_MONEY_TRANSFER"));
  serialize();
  ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  serialize();

  std::vector<std::string> stored;
  // A new context reads back what was saved, not what is held in memory.
  auto again = services->openAgain();
  for (auto& e : again->viewContext()->fetch<Expense>(Expense::fetchRequest())) {
    if (!e->expenseType() || e->expenseType()->code() != ExpenseType::kDebtTransferCode) continue;
    stored.push_back(e->name().value_or(""));
    stored.push_back(e->comment().value_or(""));
  }
  EXPECT_EQ(stored, (std::vector<std::string>{muhammad + " paid Alice Martin", "Repayment from " + muhammad + " to Alice Martin"}));
  const std::string html = tripReportHTML(*t.trip, report->reportCurrency.get());
  // The HTML wraps each name in a `bdi` element instead of adding direction characters.
  EXPECT_NE(html.find("<bdi>" + muhammad + "</bdi>"), std::string::npos) << "the report isolates each name itself";
  std::string storeBytes;
  // The store file and the write-ahead log beside it are read as raw bytes. A file that does not
  // exist opens in a failed state and adds nothing.
  for (const char* suffix : {"", "-wal"}) {
    std::ifstream in(services->storeFile().string() + suffix, std::ios::binary);
    storeBytes += std::string(std::istreambuf_iterator<char>(in), {});
  }
  // This find makes sure the bytes searched for marks do hold the repayment's text.
  ASSERT_NE(storeBytes.find(muhammad + " paid Alice Martin"), std::string::npos) << "the repayment is in the file";

  // U+202A..U+202E and U+2066..U+2069 in UTF-8: E2 80 AA..AE, E2 81 A6..A9.
  auto marks = [](const std::string& text) {
    size_t n = 0;
    // `i + 2 < size` keeps the two following bytes in range, which is why they can be read before
    // the first byte is checked. Each match counts once.
    for (size_t i = 0; i + 2 < text.size(); ++i) {
      const auto b1 = static_cast<unsigned char>(text[i + 1]), b2 = static_cast<unsigned char>(text[i + 2]);
      if (static_cast<unsigned char>(text[i]) != 0xE2) continue;
      if ((b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9)) ++n;
    }
    return n;
  };
  EXPECT_EQ(marks(trees), 0u);
  for (const auto& text : stored) EXPECT_EQ(marks(text), 0u) << text;
  EXPECT_EQ(marks(storeBytes), 0u);
  EXPECT_EQ(marks(html), 0u);
}

}  // namespace
}  // namespace tallify
