#include "app/Storyboards.h"

#include "app/PlaceholderViewController.h"
#include "app/TripScreenWiring.h"
#include "platform/material/NavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/expenses/ExpensesViewController.h"
#include "screens/reports/ReportsViewController.h"
#include "screens/trips/CurrenciesViewController.h"
#include "screens/trips/GroupSelectController.h"
#include "screens/trips/MemberDetailsController.h"
#include "screens/trips/SelectMembersViewController.h"
#include "screens/trips/SetCurrencyRateController.h"
#include "screens/trips/TripCurrenciesViewController.h"
#include "screens/trips/TripDetailsViewController.h"
#include "screens/trips/TripFilteredCurrenciesViewController.h"
#include "screens/trips/TripListViewController.h"
#include "screens/trips/TripMembersStoryboard.h"
#include "screens/trips/TripMembersViewController.h"

namespace tallify {

namespace {

std::shared_ptr<uikit::UIViewController> navigationAround(std::shared_ptr<uikit::UIViewController> root) {
  return std::make_shared<material::NavigationController>(std::move(root));
}

template <class T>
void scene(const char* identifier, const char* storyboard = Storyboards::kMain) {
  uikit::UIStoryboard::registerScene(storyboard, identifier, [] { return std::make_shared<T>(); });
}

// "TripMembers": a trip's members, the member editor, the member picker, the group picker.
void registerTripMembers() {
  using uikit::UIStoryboard;
  using Kind = uikit::UIStoryboardSegueKind;
  using S = TripMembersStoryboard;
  scene<TripMembersViewController>(S::kTripMembersScene, S::kName);
  scene<MemberDetailsController>(S::kMemberDetailsScene, S::kName);
  UIStoryboard::registerNavigationScene(S::kName, S::kMemberDetailsNavigationScene, S::kMemberDetailsScene,
                                        navigationAround);
  scene<SelectMembersViewController>(S::kSelectTripMembersScene, S::kName);
  scene<GroupSelectController>(S::kGroupSelectScene, S::kName);
  UIStoryboard::registerSegue(S::kName, S::kTripMembersScene, TripMembersViewController::kSegueEditMember, Kind::Modal,
                              S::kMemberDetailsNavigationScene);
  UIStoryboard::registerSegue(S::kName, S::kMemberDetailsScene, MemberDetailsController::kSegueSelectGroup, Kind::Push,
                              S::kGroupSelectScene);
}

// A scene of `storyboard` that stands for the scene `identifier` of another storyboard, so a
// segue can lead there.
void reference(const char* storyboard, const char* identifier, const char* otherStoryboard,
               const char* otherIdentifier) {
  std::string other = otherStoryboard, otherScene = otherIdentifier;
  uikit::UIStoryboard::registerScene(storyboard, identifier, [other, otherScene] {
    auto board = uikit::UIStoryboard::storyboardWithName(other);
    return board ? board->instantiateViewControllerWithIdentifier(otherScene) : nullptr;
  });
}

// The trip's own screen: the expense list and the report.
void registerTripScreens() {
  using uikit::UIStoryboard;
  using Kind = uikit::UIStoryboardSegueKind;
  using List = ExpensesViewController;
  const char* main = Storyboards::kMain;
  scene<ReportsViewController>(Storyboards::kReportScene, Storyboards::kReport);
  scene<List>(Storyboards::kExpensesListScene);
  reference(main, Storyboards::kReportScene, Storyboards::kReport, Storyboards::kReportScene);
  UIStoryboard::registerSegue(main, Storyboards::kExpensesListScene, List::kSegueCalculations, Kind::Push,
                              Storyboards::kReportScene);
  TripScreenContainers::install(std::make_shared<TripScreenWiring>());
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
  registerTripMembers();
  registerTripScreens();
}

void Storyboards::registerIfNeeded() {
  if (!uikit::UIStoryboard::storyboardWithName(kMain)) registerAll();
}

}  // namespace tallify
