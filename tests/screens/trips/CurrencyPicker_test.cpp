/*
 * Tests the storyboard currency pickers. CurrenciesViewController lists every currency and filters
 * it by search; TripFilteredCurrenciesViewController limits the list to one trip's currencies. The
 * fixture pushes a picker onto a navigation controller with EUR preselected and a delegate that
 * records its calls, then reads the table back through shownCodes, mark and rowOf. Single
 * selection reports each tap at once; multiple selection reports once, on leaving.
 */
#include "screens/trips/CurrenciesViewController.h"

#include <gtest/gtest.h>

#include "tests/screens/trips/TripEditorTestSupport.h"

namespace tallify::testing {
namespace {

using uikit::IndexPath;

// Records each didSelectCurrencies call, in order, as the selected short names and the isMultiple
// flag.
class RecordingPickerDelegate : public CurrencySelectControllerDelegate {
 public:
  struct Report {
    std::vector<std::string> codes;
    bool isMultiple;
  };
  std::vector<Report> reports;
  void didSelectCurrencies(CurrenciesViewController&, CurrencySet& selected, bool isMultiple) override {
    Report r{{}, isMultiple};
    // A currency without a short name is recorded as "".
    for (auto& c : selected) r.codes.push_back(c->shortName().value_or(""));
    reports.push_back(r);
  }
};

class CurrencyPickerTest : public TripEditorTest {
 protected:
  std::shared_ptr<uikit::UINavigationController> navigation;
  std::shared_ptr<CurrenciesViewController> picker;
  std::shared_ptr<RecordingPickerDelegate> listener = std::make_shared<RecordingPickerDelegate>();

  void SetUp() override {
    TripEditorTest::SetUp();
    currency("CAD", "Canadian Dollar");
    // A plain root view controller, so the picker is pushed above it and back can pop it.
    navigation = std::make_shared<uikit::UINavigationController>(std::make_shared<uikit::UIViewController>());
    driver = std::make_unique<uikit::Driver>(navigation);
  }

  // Pushes the scene `scene` with the picker's settings; `prepare` sets what else is needed.
  void show(const std::string& scene, const std::function<void(CurrenciesViewController&)>& prepare = {}) {
    // The cast yields null when the scene is not a CurrenciesViewController; the ASSERT then stops
    // show().
    picker = std::dynamic_pointer_cast<CurrenciesViewController>(
        uikit::UIStoryboard::storyboardWithName("MainStoryboard")->instantiateViewControllerWithIdentifier(scene));
    ASSERT_TRUE(picker);
    picker->managedObjectContext = context;
    picker->delegate = listener;
    // EUR starts selected, which is why it carries the checkmark and comes first in the
    // multiple-selection report.
    picker->selectedCurrencies = {std::static_pointer_cast<Currency>(eur->sharedFromThis())};
    // prepare runs before the push, so its settings are in place when the view loads and lays out.
    if (prepare) prepare(*picker);
    navigation->pushViewController(picker, false);
    driver->layout();
  }
  std::vector<std::string> shownCodes() {
    std::vector<std::string> codes;
    auto table = picker->tableView();
    // Builds the cell for every row of section 0, so rows out of view count too.
    for (size_t row = 0; row < table->numberOfRowsInSection(0); ++row) {
      codes.push_back(table->cellForRowAtIndexPath(IndexPath(0, row))->textLabel()->text);
    }
    return codes;
  }
  uikit::UITableViewCellAccessoryType mark(const std::string& code) {
    auto codes = shownCodes();
    auto it = std::find(codes.begin(), codes.end(), code);
    // An absent code yields DetailButton, an accessory the picker's rows are not expected to
    // carry, so a check for None or Checkmark fails.
    if (it == codes.end()) return uikit::UITableViewCellAccessoryType::DetailButton;
    return picker->tableView()->cellForRowAtIndexPath(IndexPath(0, it - codes.begin()))->accessoryType;
  }
  size_t rowOf(const std::string& code) {
    auto codes = shownCodes();
    // Returns the row count when the code is not shown.
    return std::find(codes.begin(), codes.end(), code) - codes.begin();
  }
};

TEST_F(CurrencyPickerTest, SearchMatchesCodeOrNameAnywhereInAnyCaseWithWildcards) {
  show("Currencies");
  EXPECT_EQ(shownCodes(), (std::vector<std::string>{"CAD", "EUR", "GBP", "JPY", "USD"})) << "sorted by code";
  EXPECT_EQ(picker->navigationItem()->titleLabel()->text, "Tallify");
  EXPECT_EQ(picker->navigationItem()->detailLabel()->text, "CURRENCIES_TITLE");
  EXPECT_EQ(picker->navigationItem()->searchController, picker->searchController);
  EXPECT_EQ(picker->searchController->searchBar()->placeholder(), "Search currencies");

  // Matching ignores case, finds a match anywhere in the code or the name, treats ? as one
  // character and * as any run, and an empty search shows the full list.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"eur", {"EUR"}},         {"EUR", {"EUR"}},          {"uro", {"EUR"}},
      {"E?R", {"EUR"}},         {"*dollar", {"CAD", "USD"}}, {"DOLL", {"CAD", "USD"}},
      {"xyz", {}},              {"", {"CAD", "EUR", "GBP", "JPY", "USD"}},
  };
  for (const auto& [typed, expected] : cases) {
    SCOPED_TRACE(typed);
    ASSERT_TRUE(driver->search(typed));
    EXPECT_EQ(shownCodes(), expected);
  }
  ASSERT_TRUE(driver->search("yen"));
  // Cancelling restores all five rows and leaves no first responder.
  ASSERT_TRUE(driver->cancelSearch());
  EXPECT_EQ(shownCodes().size(), 5u);
  EXPECT_EQ(driver->firstResponder(), nullptr);
}

TEST_F(CurrencyPickerTest, TheTripFilteredPickerListsTheMainCurrencyAndTheRatesCurrencies) {
  Trip* alps = makeTrip("Alps", at(9));
  testsupport::TripBuilder(*context, alps).rate(usd, "1.1");
  testsupport::TripBuilder(*context, alps).rate(jpy, "160");
  Trip* bern = makeTrip("Bern", at(9));
  testsupport::TripBuilder(*context, bern).rate(gbp, "0.9");
  // Chur has USD as its main currency and no rates; Alps and Bern use the default main currency.
  Trip* chur = makeTrip("Chur", at(9), usd);

  auto filtered = [&](Trip* trip) {
    return [trip](CurrenciesViewController& p) {
      // The cast relies on the "TripFilteredCurrencies" scene being of that class.
      static_cast<TripFilteredCurrenciesViewController&>(p).trip =
          std::static_pointer_cast<Trip>(trip->sharedFromThis());
      p.viewTitle = "REPORT_CHOOSE_CURRENCY_TITLE";
      p.viewSubtitle = "REPORT_CHOOSE_CURRENCY_SUBTITLE";
    };
  };
  show("TripFilteredCurrencies", filtered(alps));
  EXPECT_EQ(shownCodes(), (std::vector<std::string>{"EUR", "JPY", "USD"}));
  EXPECT_EQ(picker->navigationItem()->titleLabel()->text, "REPORT_CHOOSE_CURRENCY_TITLE");
  EXPECT_EQ(picker->navigationItem()->detailLabel()->text, "REPORT_CHOOSE_CURRENCY_SUBTITLE");
  // Search narrows only the trip's own list, so currencies outside the trip never appear even when
  // they match.
  ASSERT_TRUE(driver->search("u"));
  EXPECT_EQ(shownCodes(), (std::vector<std::string>{"EUR", "USD"}));
  ASSERT_TRUE(driver->search(""));
  EXPECT_EQ(shownCodes(), (std::vector<std::string>{"EUR", "JPY", "USD"})) << "the trip's list, not all";
  ASSERT_TRUE(driver->cancelSearch());
  EXPECT_EQ(shownCodes(), (std::vector<std::string>{"EUR", "JPY", "USD"}));

  // Pops the first picker so the second is pushed onto the placeholder root again.
  navigation->popViewControllerAnimated(false);
  show("TripFilteredCurrencies", filtered(chur));
  EXPECT_EQ(shownCodes(), (std::vector<std::string>{"USD"})) << "a trip without rates: its main currency";
}

TEST_F(CurrencyPickerTest, SingleSelectionReportsEachTapAndMovesTheCheckmark) {
  show("Currencies");
  EXPECT_EQ(mark("EUR"), uikit::UITableViewCellAccessoryType::Checkmark);
  EXPECT_EQ(mark("USD"), uikit::UITableViewCellAccessoryType::None);
  ASSERT_TRUE(driver->selectRow(picker->tableView(), IndexPath(0, rowOf("USD"))));
  ASSERT_EQ(listener->reports.size(), 1u);
  EXPECT_EQ(listener->reports[0].codes, (std::vector<std::string>{"USD"}));
  EXPECT_FALSE(listener->reports[0].isMultiple);
  EXPECT_EQ(mark("EUR"), uikit::UITableViewCellAccessoryType::None);
  EXPECT_EQ(mark("USD"), uikit::UITableViewCellAccessoryType::Checkmark);
  // Selecting reports and moves the checkmark, but the picker stays on top of the stack.
  EXPECT_EQ(navigation->topViewController(), picker) << "the picker never closes itself";
  ASSERT_TRUE(driver->back());
  driver->runUntilIdle();
  EXPECT_EQ(listener->reports.size(), 1u) << "nothing more on leaving";
}

TEST_F(CurrencyPickerTest, MultipleSelectionReportsOnceOnLeaving) {
  show("Currencies", [](CurrenciesViewController& p) { p.isAllowMultipleSelection = true; });
  // Tapping USD twice selects it and then clears it, so JPY is the only tap left selected, next to
  // the preselected EUR.
  for (const char* code : {"USD", "JPY", "USD"}) ASSERT_TRUE(driver->selectRow(picker->tableView(), IndexPath(0, rowOf(code))));
  EXPECT_TRUE(listener->reports.empty());
  EXPECT_EQ(mark("JPY"), uikit::UITableViewCellAccessoryType::Checkmark);
  EXPECT_EQ(mark("USD"), uikit::UITableViewCellAccessoryType::None);
  ASSERT_TRUE(driver->back());
  // Runs pending work so the report sent on leaving has been delivered before it is counted.
  driver->runUntilIdle();
  ASSERT_EQ(listener->reports.size(), 1u);
  // The report lists EUR before JPY, with isMultiple set.
  EXPECT_EQ(listener->reports[0].codes, (std::vector<std::string>{"EUR", "JPY"}));
  EXPECT_TRUE(listener->reports[0].isMultiple);
}

}  // namespace
}  // namespace tallify::testing
