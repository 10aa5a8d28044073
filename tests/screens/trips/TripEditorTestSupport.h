#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/Currency.h"
#include "model/CurrencyRate.h"
#include "model/Trip.h"
#include "platform/material/NavigationController.h"
#include "platform/uikit/UIKit.h"
#include "screens/trips/CurrenciesViewController.h"
#include "screens/trips/SetCurrencyRateController.h"
#include "screens/trips/TripCurrenciesViewController.h"
#include "screens/trips/TripDetailsService.h"
#include "screens/trips/TripDetailsViewController.h"
#include "screens/trips/TripFilteredCurrenciesViewController.h"
#include "tests/screens/trips/ScreensTestSupport.h"

namespace tallify::testing {

// The trip editor's scenes and segues as the application registers them.
inline void registerTripEditorScenes() {
  using uikit::UIStoryboard;
  using Kind = uikit::UIStoryboardSegueKind;
  const char* main = "MainStoryboard";
  auto around = [](std::shared_ptr<uikit::UIViewController> root) -> std::shared_ptr<uikit::UIViewController> {
    return std::make_shared<material::NavigationController>(std::move(root));
  };
  UIStoryboard::registerScene(main, "TripDetails", [] { return std::make_shared<TripDetailsViewController>(); });
  UIStoryboard::registerNavigationScene(main, "TripDetailsNavigationController", "TripDetails", around);
  UIStoryboard::registerScene(main, "Currencies", [] { return std::make_shared<CurrenciesViewController>(); });
  UIStoryboard::registerScene(main, "TripFilteredCurrencies",
                              [] { return std::make_shared<TripFilteredCurrenciesViewController>(); });
  UIStoryboard::registerScene(main, "TripCurrencies", [] { return std::make_shared<TripCurrenciesViewController>(); });
  UIStoryboard::registerNavigationScene(main, "TripCurrenciesNavigationController", "TripCurrencies", around);
  UIStoryboard::registerScene(main, "SetCurrencyRate", [] { return std::make_shared<SetCurrencyRateController>(); });
  UIStoryboard::registerNavigationScene(main, "SetCurrencyRateNavigationController", "SetCurrencyRate", around);
  UIStoryboard::registerSegue(main, "TripDetails", "setDefaultCurrency", Kind::Push, "Currencies");
  UIStoryboard::registerSegue(main, "TripDetails", "viewCurrencies", Kind::Modal, "TripCurrenciesNavigationController");
  UIStoryboard::registerSegue(main, "TripDetails", "setRate", Kind::Modal, "SetCurrencyRateNavigationController");
  UIStoryboard::registerSegue(main, "TripCurrencies", "addCurrency", Kind::Push, "Currencies");
  UIStoryboard::registerSegue(main, "TripCurrencies", "setRate", Kind::Push, "SetCurrencyRate");
}

// Hears the trip editor's outcome and whether the editor was still shown at the time.
class RecordingTripDelegate : public TripDetailsViewControllerDelegate {
 public:
  explicit RecordingTripDelegate(std::shared_ptr<uikit::UIViewController> presenter) : presenter_(std::move(presenter)) {}
  // "cancel", "save", "delete", each with "/open" or "/closed".
  std::vector<std::string> events;
  Trip* saved = nullptr;

  void tripDetailsViewControllerDidCancel(uikit::UIViewController&) override { record("cancel"); }
  void tripDetailsViewControllerDidSave(uikit::UIViewController&, Trip* trip) override {
    saved = trip;
    record("save");
  }
  void tripDetailsViewControllerDidDelete(uikit::UIViewController&) override { record("delete"); }

 private:
  void record(const std::string& what) { events.push_back(what + (presenter_->presentedViewController() ? "/open" : "/closed")); }
  std::shared_ptr<uikit::UIViewController> presenter_;
};

// The trip editor's screens over a store (StoreScreensTest) with the currencies EUR (the
// user's default), USD, JPY and GBP saved, presented from a plain screen through
// TripDetailsService and driven with uikit::Driver. Formats of the string table fill
// their arguments in ("CURRENCIES_CURRENCY_TO_CURRENCY" = "%@>%@"); a failed save says
// "failed" ("COMMON_SAVE_FAILED").
class TripEditorTest : public StoreScreensTest {
 protected:
  std::shared_ptr<uikit::UIViewController> home = std::make_shared<uikit::UIViewController>();
  std::shared_ptr<RecordingTripDelegate> outcome = std::make_shared<RecordingTripDelegate>(home);
  std::unique_ptr<uikit::Driver> driver;
  std::shared_ptr<TripDetailsViewController> editor;
  Currency* usd = nullptr;
  Currency* jpy = nullptr;
  Currency* gbp = nullptr;

  void SetUp() override {
    StoreScreensTest::SetUp();
    env.setStringTable(std::make_shared<foundation::StringTable>(std::map<std::string, std::string, std::less<>>{
        {"CURRENCIES_CURRENCY_TO_CURRENCY", "%@>%@"}, {"COMMON_SAVE_FAILED", "failed"},
        {"COMMON_CHANGE_NOT_MADE", "%@; failed"}}));
    registerTripEditorScenes();
    usd = currency("USD", "US Dollar");
    jpy = currency("JPY", "Yen");
    gbp = currency("GBP", "Pound Sterling");
    EXPECT_TRUE(Currency::setDefaultCurrency(eur));
    ASSERT_TRUE(services->services()->trySaveContext());
    driver = std::make_unique<uikit::Driver>(home);
  }

  Currency* currency(const std::string& code, const std::string& name) {
    auto c = Currency::initWithContext(context.get());
    c->setShortName(code);
    c->setName(name);
    return c.get();
  }

  // A saved trip in EUR.
  Trip* savedTrip(const std::string& name) {
    Trip* trip = makeTrip(name, at(9));
    EXPECT_TRUE(services->services()->trySaveContext());
    return trip;
  }

  // Opens the editor (nullptr: a new trip) as the trip list does.
  void open(Trip* trip) {
    TripDetailsService::presentTripDetails(*home, trip, outcome);
    driver->layout();
    editor = uikit::findController<TripDetailsViewController>(home->presentedViewController());
    ASSERT_TRUE(editor);
    // The rows in view get their cells.
    editorTable()->layoutIfNeeded();
  }

  std::shared_ptr<uikit::UITableView> editorTable() { return editor->tableView(); }
  uikit::Driver::Result tapRow(size_t section) { return driver->selectRow(editorTable(), uikit::IndexPath(section, 0)); }
  std::string badge(const std::weak_ptr<BadgedCell>& cell) {
    auto c = cell.lock();
    return c ? c->badgeLabel->text : "<no cell>";
  }

  // What the store holds now, read by a second container.
  std::vector<std::string> storedTripNames() {
    auto again = services->openAgain();
    std::vector<std::string> names;
    for (auto& t : again->viewContext()->fetch<Trip>(Trip::fetchRequest())) names.push_back(t->name().value_or(""));
    return names;
  }

  // The visible screen as T, or nullptr.
  template <class T>
  std::shared_ptr<T> top() {
    return std::dynamic_pointer_cast<T>(driver->topViewController());
  }

  static std::string text(const std::optional<foundation::Decimal>& d) { return d ? d->canonicalText() : "<none>"; }
};

}  // namespace tallify::testing
