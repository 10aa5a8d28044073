/*
 * Tests the trip's exchange-rates screen and the currency cell it lists. The TripEditorTest
 * fixture opens the trip editor, taps its currencies row and drives the screen through the test
 * driver. Section 0 holds one rate row per currency rate and section 1 holds the single add row.
 * From the add row a currency picker leads to a rate editor, and from a rate row the rate editor
 * opens directly. Each check goes through taps, searches and typed text, then reads back the
 * table, the top controller and the trip's rates in the managed context.
 */
#include "screens/trips/TripCurrenciesViewController.h"

#include <gtest/gtest.h>

#include "model/Participant.h"
#include "screens/trips/CurrencyCell.h"
#include "tests/screens/trips/TripEditorTestSupport.h"

namespace tallify::testing {
namespace {

using uikit::IndexPath;

// The cell shows the rate rounded to four places without padding zeros and with the locale's
// decimal mark: 1.23455 becomes 1.2346, 1.5 and 160 stay as they are, and 1.5 under de_DE becomes
// 1,5.
TEST_F(TripEditorTest, ARateRowShowsTheCodeTheRateToFourPlacesAndBothReadings) {
  Trip* alps = savedTrip("Alps");
  auto cell = uikit::make<CurrencyCell>(uikit::UITableViewCellStyle::Value2, "CurrencyCell");
  cell->fillCurrencyCell();
  // A cell filled before any rate is assigned leaves the rate text empty.
  EXPECT_EQ(cell->currencyRateLabel->text, "") << "no rate, no text";
  struct Case {
    const char* locale;
    const char* rate;
    const char* shown;
  };
  for (const Case& c : {Case{"en_US", "1.23455", "1.2346"}, Case{"en_US", "1.5", "1.5"}, Case{"en_US", "160", "160"},
                        Case{"de_DE", "1.5", "1,5"}}) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.rate);
    // Each case sets the locale before the cell is filled, so the text reflects that case's
    // locale.
    env.setLocale(foundation::Locale(c.locale));
    auto rate = std::static_pointer_cast<CurrencyRate>(
        testsupport::TripBuilder(*context, alps).rate(usd, c.rate)->sharedFromThis());
    cell->currencyRate = rate;
    // The labels change only in fillCurrencyCell, so assigning a rate alone leaves the text
    // unchanged.
    EXPECT_EQ(cell->currencyRateLabel->text, "") << "assigning does not fill";
    cell->fillCurrencyCell();
    EXPECT_EQ(cell->currencyNameLabel->text, "USD");
    EXPECT_EQ(cell->currencyRateLabel->text, c.shown);
    // The hint joins the rate's forward and backward descriptions with a newline.
    EXPECT_EQ(cell->currencyRateHintLabel->text,
              *rate->getForwardDescription() + "\n" + *rate->getBackwardDescription());
    // Clearing the label lets the next case's "assigning does not fill" check see empty text
    // rather than the previous case's value.
    cell->currencyRateLabel->text.clear();
  }
}

// Each test here starts with a saved trip named Alps and reaches the rates screen through
// openRates.
class TripCurrenciesTest : public TripEditorTest {
 protected:
  Trip* trip = nullptr;
  std::shared_ptr<TripCurrenciesViewController> screen;

  void SetUp() override {
    TripEditorTest::SetUp();
    trip = savedTrip("Alps");
  }
  // Opens the trip editor on the trip and its exchange-rates row.
  void openRates() {
    open(trip);
    // A failed ASSERT in this void helper ends only the helper, so the calling test goes on with
    // screen possibly null.
    ASSERT_TRUE(tapRow(TripDetailsViewController::kCurrenciesSection));
    screen = top<TripCurrenciesViewController>();
    ASSERT_TRUE(screen);
  }
  std::shared_ptr<uikit::UITableView> table() { return screen->tableView(); }
  // Reads the code label of each rate row in order; a row whose cell is not a CurrencyCell yields
  // a marker, so a wrong cell shows up in the comparison.
  std::vector<std::string> shownCodes() {
    std::vector<std::string> codes;
    for (size_t row = 0; row < table()->numberOfRowsInSection(0); ++row) {
      auto cell = std::dynamic_pointer_cast<CurrencyCell>(table()->cellForRowAtIndexPath(IndexPath(0, row)));
      codes.push_back(cell ? cell->currencyNameLabel->text : "<not a rate cell>");
    }
    return codes;
  }
  // Returns the row of code in section 0, or the row count when the code is absent, which points
  // one past the last rate row.
  size_t rowOf(const std::string& code) {
    auto codes = shownCodes();
    return std::find(codes.begin(), codes.end(), code) - codes.begin();
  }
  // Inserting on the add row opens the picker; the search must leave the wanted currency in the
  // first row for the pick to hit it.
  void addCurrency(const std::string& code) {
    ASSERT_TRUE(driver->commitInsert(table(), IndexPath(1, 0)));
    auto picker = top<CurrenciesViewController>();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(driver->search(code));
    ASSERT_TRUE(driver->selectRow(picker->tableView(), IndexPath(0, 0)));
  }
};

// The first opening sees no rates. The second sees three rates added through the builder while the
// screen was closed.
TEST_F(TripCurrenciesTest, OpensModallyWithTheRatesByCurrencyNameAndTheAddRow) {
  openRates();
  EXPECT_EQ(table()->numberOfRowsInSection(0), 0u) << "a trip without rates: only the add row";
  EXPECT_EQ(table()->numberOfRowsInSection(1), 1u);
  ASSERT_TRUE(driver->tap(screen->doneButton));
  EXPECT_EQ(top<TripDetailsViewController>(), editor) << "Done closes only this screen";

  testsupport::TripBuilder builder(*context, trip);
  builder.rate(usd, "1.1");
  builder.rate(jpy, "160");
  builder.rate(gbp, "0.9");
  openRates();
  // Rows follow currency names, not codes, so JPY comes after USD.
  EXPECT_EQ(shownCodes(), (std::vector<std::string>{"GBP", "USD", "JPY"})) << "Pound, US Dollar, Yen";
  // The table stays in editing mode, so rate rows show delete controls and the add row an insert
  // control.
  EXPECT_TRUE(table()->isEditing());
  EXPECT_EQ(screen->editingStyleForRowAtIndexPath(*table(), IndexPath(0, 0)), uikit::UITableViewCellEditingStyle::Delete);
  EXPECT_EQ(screen->editingStyleForRowAtIndexPath(*table(), IndexPath(1, 0)), uikit::UITableViewCellEditingStyle::Insert);
  // Rate rows are 86 points tall and the add row 46.
  EXPECT_EQ(screen->heightForRowAtIndexPath(*table(), IndexPath(0, 0)), 86);
  EXPECT_EQ(screen->heightForRowAtIndexPath(*table(), IndexPath(1, 0)), 46);
  EXPECT_EQ(table()->cellForRowAtIndexPath(IndexPath(1, 0))->textLabel()->text, "CURRENCIES_ADD_CURRENCY");

  // A tap on a rate row opens the rate editor on it, without a delegate.
  ASSERT_TRUE(driver->selectRow(table(), IndexPath(0, rowOf("JPY"))));
  auto rateEditor = top<SetCurrencyRateController>();
  ASSERT_TRUE(rateEditor);
  EXPECT_EQ(rateEditor->currencyRate->fromCurrency(), jpy);
  // The rate editor opened from a row has no delegate, unlike the one opened for a new main
  // currency.
  EXPECT_FALSE(rateEditor->delegate.lock());

  // Without a delegate, Cancel puts back the rate the editor opened on and leaves; Done
  // leaves as Back does, refused while a field is wrong.
  CurrencyRate* yen = rateEditor->currencyRate.get();
  // Replaces the whole field text; the range length is in UTF-16 units, as TextRange expects.
  auto retype = [&](const char* text) {
    auto field = top<SetCurrencyRateController>()->currencyRateField;
    ASSERT_TRUE(driver->replace(field, uikit::TextRange{0, uikit::utf16Length(field->text())}, text));
  };
  retype("150");
  // Typing writes the rate at once, which is why Cancel has to put back 160.
  EXPECT_EQ(text(yen->rate()), "150");
  ASSERT_TRUE(driver->tap(rateEditor->cancelButton));
  // The dismissal finishes only after the run loop goes idle, so the top controller is checked
  // afterwards.
  driver->runUntilIdle();
  EXPECT_EQ(top<TripCurrenciesViewController>(), screen);
  EXPECT_EQ(text(yen->rate()), "160") << "Cancel restores the rate";
  EXPECT_FALSE(yen->isDeleted());

  ASSERT_TRUE(driver->selectRow(table(), IndexPath(0, rowOf("JPY"))));
  rateEditor = top<SetCurrencyRateController>();
  // A zero rate counts as a wrong field, so Done keeps the editor open.
  retype("0");
  ASSERT_TRUE(driver->tap(rateEditor->doneButton));
  driver->runUntilIdle();
  EXPECT_EQ(top<SetCurrencyRateController>(), rateEditor) << "Done is refused while the field is wrong";
  retype("155");
  ASSERT_TRUE(driver->tap(rateEditor->doneButton));
  driver->runUntilIdle();
  EXPECT_EQ(top<TripCurrenciesViewController>(), screen);
  EXPECT_EQ(text(yen->rate()), "155") << "Done keeps the rate";
}

TEST_F(TripCurrenciesTest, AddingACurrencyMakesARateOfOneAndOpensTheRateEditor) {
  testsupport::TripBuilder(*context, trip).rate(usd, "1.1");
  openRates();
  // A currency that has a rate already, and the main currency: back, nothing added.
  for (const char* code : {"USD", "EUR"}) {
    SCOPED_TRACE(code);
    addCurrency(code);
    EXPECT_EQ(top<TripCurrenciesViewController>(), screen);
    EXPECT_EQ(trip->currencyRates().size(), 1u);
  }
  addCurrency("GBP");
  auto rateEditor = top<SetCurrencyRateController>();
  ASSERT_TRUE(rateEditor);
  // The new rate is inserted into the trip before the editor shows it.
  ASSERT_EQ(trip->currencyRates().size(), 2u);
  auto added = rateEditor->currencyRate;
  EXPECT_EQ(added->fromCurrency(), gbp);
  // A new rate converts into the trip's main currency, EUR.
  EXPECT_EQ(added->toCurrency(), eur);
  EXPECT_EQ(added->trip(), trip);
  // The new rate starts at 1, so the range {0, 1} covers its whole text and 0.9 replaces it.
  ASSERT_TRUE(driver->replace(rateEditor->currencyRateField, uikit::TextRange{0, 1}, "0.9"));
  ASSERT_TRUE(driver->back());
  driver->runUntilIdle();
  EXPECT_EQ(top<TripCurrenciesViewController>(), screen);
  // GBP sorts before USD by name, so the new rate is the first row.
  EXPECT_EQ(shownCodes(), (std::vector<std::string>{"GBP", "USD"}));
  EXPECT_EQ(std::dynamic_pointer_cast<CurrencyCell>(table()->cellForRowAtIndexPath(IndexPath(0, 0)))->currencyRateLabel->text,
            "0.9");

  // Cancel in the editor opened on a new rate takes the rate away again.
  addCurrency("JPY");
  rateEditor = top<SetCurrencyRateController>();
  ASSERT_TRUE(rateEditor);
  // The rate is marked as added during this visit, which is what lets Cancel delete it.
  ASSERT_TRUE(rateEditor->isRateAddedForThisVisit);
  EXPECT_EQ(rateEditor->currencyRate->fromCurrency(), jpy);
  ASSERT_TRUE(driver->tap(rateEditor->cancelButton));
  driver->runUntilIdle();
  EXPECT_EQ(top<TripCurrenciesViewController>(), screen);
  EXPECT_EQ(shownCodes(), (std::vector<std::string>{"GBP", "USD"}));
  // The count stays at two, GBP and USD, because JPY was removed again.
  EXPECT_EQ(trip->currencyRates().size(), 2u);

  ASSERT_TRUE(driver->tap(screen->doneButton));
  // The badge counts the rates again when the editor reappears after Done.
  EXPECT_EQ(badge(editor->currenciesCell), "2") << "the editor refreshes on reappearing";
}

// The add row's text is a way in as well as its insert button: a tap on it opens the picker.
TEST_F(TripCurrenciesTest, ATapOnTheAddRowAddsAsItsInsertButtonDoes) {
  openRates();
  // Selecting the add row opens the same picker that its insert control opens.
  ASSERT_TRUE(driver->selectRow(table(), IndexPath(1, 0)));
  auto picker = top<CurrenciesViewController>();
  ASSERT_TRUE(picker);
  ASSERT_TRUE(driver->search("GBP"));
  ASSERT_TRUE(driver->selectRow(picker->tableView(), IndexPath(0, 0)));
  auto rateEditor = top<SetCurrencyRateController>();
  ASSERT_TRUE(rateEditor);
  EXPECT_EQ(rateEditor->currencyRate->fromCurrency(), gbp);
  // The trip had no rates, so the GBP rate is its only one.
  EXPECT_EQ(trip->currencyRates().size(), 1u);
}

// Rates are USD, JPY, GBP and CAD. This trip pays in USD and has a share amount in JPY, so those
// two are blocked. GBP is only a weighted participant's currency here and CAD is paid only in
// another trip, so those two can be deleted.
TEST_F(TripCurrenciesTest, DeleteIsRefusedOnlyForACurrencyThisTripPaysOrSharesDirectlyIn) {
  testsupport::TripBuilder builder(*context, trip);
  TripMember* anna = builder.member("Anna");
  builder.rate(usd, "1.1");
  builder.rate(jpy, "160");
  builder.rate(gbp, "0.9");
  CurrencyRate* cad = builder.rate(currency("CAD", "Canadian Dollar"), "1.5");
  // One payment of 10 USD; Anna's first share carries an amount of 5 in JPY, the second has no
  // amount and names GBP.
  builder.expense({{anna, "10", usd}}, {{anna, "1", "5", jpy}, {anna, "1", nullptr, gbp}});
  // Another trip pays in CAD.
  Trip* bern = makeTrip("Bern", at(9));
  testsupport::TripBuilder other(*context, bern);
  TripMember* bert = other.member("Bert");
  other.expense({{bert, "10", cad->fromCurrency()}}, {{bert}});
  // Everything is saved first, so the store-level check at the end compares against four stored
  // rates.
  ASSERT_TRUE(services->services()->trySaveContext());

  openRates();
  for (const char* used : {"USD", "JPY"}) {
    SCOPED_TRACE(used);
    // A swipe delete on a blocked currency shows the refusal alert instead of deleting.
    ASSERT_TRUE(driver->swipeDelete(table(), IndexPath(0, rowOf(used))));
    ASSERT_TRUE(driver->alert());
    EXPECT_EQ(driver->alert()->alertTitle(), "CURRENCIES_CANNOT_DELETE_CURRENCY_TITLE");
    EXPECT_EQ(driver->alert()->message(), "CURRENCIES_CANNOT_DELETE_CURRENCY");
    ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  }
  // The refusals left all four rates in place.
  EXPECT_EQ(trip->currencyRates().size(), 4u);
  // A weighted participant's kept currency and another trip's payer do not count.
  for (const char* free : {"GBP", "CAD"}) ASSERT_TRUE(driver->swipeDelete(table(), IndexPath(0, rowOf(free))));
  EXPECT_FALSE(driver->alert());
  EXPECT_EQ(shownCodes(), (std::vector<std::string>{"USD", "JPY"}));
  EXPECT_TRUE(context->hasChanges()) << "never saved here";
  // A fresh stack over the store still finds four rates, so the deletions stayed only in the
  // context.
  auto again = services->openAgain();
  EXPECT_EQ(again->viewContext()->fetch<CurrencyRate>(CurrencyRate::fetchRequest()).size(), 4u);
}

}  // namespace
}  // namespace tallify::testing
