#include "app/Storyboards.h"

#include "app/PlaceholderViewController.h"
#include "platform/material/NavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/trips/CurrenciesViewController.h"
#include "screens/trips/SetCurrencyRateController.h"
#include "screens/trips/TripCurrenciesViewController.h"
#include "screens/trips/TripDetailsViewController.h"
#include "screens/trips/TripFilteredCurrenciesViewController.h"
#include "screens/trips/TripListViewController.h"

namespace tallify {

namespace {

std::shared_ptr<uikit::UIViewController> navigationAround(std::shared_ptr<uikit::UIViewController> root) {
  return std::make_shared<material::NavigationController>(std::move(root));
}

template <class T>
void scene(const char* identifier) {
  uikit::UIStoryboard::registerScene(Storyboards::kMain, identifier, [] { return std::make_shared<T>(); });
}

}  // namespace

void Storyboards::registerAll() {
  using uikit::UIStoryboard;
  using Kind = uikit::UIStoryboardSegueKind;
  UIStoryboard::registerScene(kMain, kTripListScene, [] { return std::make_shared<TripListViewController>(); }, true);
  UIStoryboard::registerScene(kMain, kSettingsScene,
                              [] { return std::make_shared<PlaceholderViewController>("SETTINGS_TITLE"); });
  UIStoryboard::registerSegue(kMain, kTripListScene, kSettingsSegue, Kind::Push, kSettingsScene);

  scene<TripDetailsViewController>(kTripDetailsScene);
  UIStoryboard::registerNavigationScene(kMain, kTripDetailsNavigationScene, kTripDetailsScene, navigationAround);
  scene<CurrenciesViewController>(kCurrenciesScene);
  scene<TripFilteredCurrenciesViewController>(kTripFilteredCurrenciesScene);
  scene<TripCurrenciesViewController>(kTripCurrenciesScene);
  UIStoryboard::registerNavigationScene(kMain, kTripCurrenciesNavigationScene, kTripCurrenciesScene, navigationAround);
  scene<SetCurrencyRateController>(kSetCurrencyRateScene);
  UIStoryboard::registerNavigationScene(kMain, kSetCurrencyRateNavigationScene, kSetCurrencyRateScene,
                                        navigationAround);

  UIStoryboard::registerSegue(kMain, kTripDetailsScene, TripDetailsViewController::kSegueSetDefaultCurrency, Kind::Push,
                              kCurrenciesScene);
  UIStoryboard::registerSegue(kMain, kTripDetailsScene, TripDetailsViewController::kSegueViewCurrencies, Kind::Modal,
                              kTripCurrenciesNavigationScene);
  UIStoryboard::registerSegue(kMain, kTripDetailsScene, TripDetailsViewController::kSegueSetRate, Kind::Modal,
                              kSetCurrencyRateNavigationScene);
  UIStoryboard::registerSegue(kMain, kTripCurrenciesScene, TripCurrenciesViewController::kSegueAddCurrency, Kind::Push,
                              kCurrenciesScene);
  UIStoryboard::registerSegue(kMain, kTripCurrenciesScene, TripCurrenciesViewController::kSegueSetRate, Kind::Push,
                              kSetCurrencyRateScene);
}

void Storyboards::registerIfNeeded() {
  if (!uikit::UIStoryboard::storyboardWithName(kMain)) registerAll();
}

}  // namespace tallify
