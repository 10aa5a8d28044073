/*
 * Registers with uikit::UIStoryboard every scene, navigation wrapper and segue of the app's
 * storyboards: the main one, "TripMembers", the report's and the expense editor's. A scene is a
 * factory that makes a fresh controller each time. A navigation scene wraps its content scene in a
 * material::NavigationController; every modal segue here leads to such a wrapper, and push segues
 * lead to plain scenes. Reference segues join scenes of different storyboards. registerAll
 * registers the main storyboard's trip, currency and rate scenes, then the members, settings, trip
 * and expense editor groups.
 */
#include "app/Storyboards.h"

#include "app/TripScreenWiring.h"
#include "platform/material/NavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/expenses/CommentsViewController.h"
#include "screens/expenses/AddPayerViewController.h"
#include "screens/expenses/ExpenseDetailsController.h"
#include "screens/expenses/ExpenseLocationOnMapViewController.h"
#include "screens/expenses/ExpensesViewController.h"
#include "screens/expenses/PhotoViewController.h"
#include "screens/expenses/ParticipantsDisplayService.h"
#include "screens/expenses/PayerDetailsViewController.h"
#include "screens/expenses/PayersDisplayService.h"
#include "screens/expenses/SelectParticipantsViewController.h"
#include "screens/expenses/SetWeightViewController.h"
#include "screens/reports/ReportDetailsViewController.h"
#include "screens/reports/ReportStoryboard.h"
#include "screens/reports/ReportsViewController.h"
#include "screens/reports/SuggestedTransactionsViewController.h"
#include "screens/trips/AboutViewController.h"
#include "screens/trips/CommonMembersViewController.h"
#include "screens/trips/CurrenciesViewController.h"
#include "screens/trips/GroupDetailsController.h"
#include "screens/trips/GroupManagementController.h"
#include "screens/trips/GroupSelectController.h"
#include "screens/trips/MemberDetailsController.h"
#include "screens/trips/PhotosToCameraRollSettingsViewController.h"
#include "screens/trips/SelectMembersViewController.h"
#include "screens/trips/SetCurrencyRateController.h"
#include "screens/trips/SettingsTableViewController.h"
#include "screens/trips/TripCurrenciesViewController.h"
#include "screens/trips/TripDetailsViewController.h"
#include "screens/trips/TripFilteredCurrenciesViewController.h"
#include "screens/trips/TripListViewController.h"
#include "screens/trips/TripMembersStoryboard.h"
#include "screens/trips/TripMembersViewController.h"

namespace tallify {

namespace {

// The factory of every navigation scene here. The content controller becomes the navigation
// controller's root, so a modal segue opens its scene inside a navigation stack of its own.
std::shared_ptr<uikit::UIViewController> navigationAround(std::shared_ptr<uikit::UIViewController> root) {
  return std::make_shared<material::NavigationController>(std::move(root));
}

template <class T>
void scene(const char* identifier, const char* storyboard = Storyboards::kMain) {
  // Registers T under `identifier`. The lambda makes a new T at each instantiation, so no two
  // presentations share a controller. Without a storyboard named, T goes into the main one.
  uikit::UIStoryboard::registerScene(storyboard, identifier, [] { return std::make_shared<T>(); });
}

// "TripMembers": a trip's members, the member editor, the member picker, the group picker.
void registerTripMembers() {
  using uikit::UIStoryboard;
  using Kind = uikit::UIStoryboardSegueKind;
  using S = TripMembersStoryboard;
  // The members screen and the member editor. The editor is also registered inside its own
  // navigation scene, which the modal segues open.
  scene<TripMembersViewController>(S::kTripMembersScene, S::kName);
  scene<MemberDetailsController>(S::kMemberDetailsScene, S::kName);
  UIStoryboard::registerNavigationScene(S::kName, S::kMemberDetailsNavigationScene, S::kMemberDetailsScene,
                                        navigationAround);
  scene<SelectMembersViewController>(S::kSelectTripMembersScene, S::kName);
  scene<GroupSelectController>(S::kGroupSelectScene, S::kName);
  // Editing a member from a trip opens the editor's navigation scene modally. The members list's
  // add and edit segues below reuse that same scene.
  UIStoryboard::registerSegue(S::kName, S::kTripMembersScene, TripMembersViewController::kSegueEditMember, Kind::Modal,
                              S::kMemberDetailsNavigationScene);
  // The group picker is pushed onto the editor's own navigation stack, inside that modal wrapper.
  UIStoryboard::registerSegue(S::kName, S::kMemberDetailsScene, MemberDetailsController::kSegueSelectGroup, Kind::Push,
                              S::kGroupSelectScene);

  // The group list and the group editor.
  scene<GroupManagementController>(S::kGroupManagementScene, S::kName);
  scene<GroupDetailsController>(S::kGroupDetailsScene, S::kName);
  UIStoryboard::registerNavigationScene(S::kName, S::kGroupDetailsNavigationScene, S::kGroupDetailsScene,
                                        navigationAround);
  UIStoryboard::registerSegue(S::kName, S::kGroupSelectScene, GroupSelectController::kSegueManageGroups, Kind::Push,
                              S::kGroupManagementScene);
  // Adding and editing a group open the same navigation-wrapped editor, under different segue
  // identifiers.
  UIStoryboard::registerSegue(S::kName, S::kGroupManagementScene, GroupManagementController::kSegueAddGroup,
                              Kind::Modal, S::kGroupDetailsNavigationScene);
  UIStoryboard::registerSegue(S::kName, S::kGroupManagementScene, GroupManagementController::kSegueEditGroup,
                              Kind::Modal, S::kGroupDetailsNavigationScene);

  // The members list.
  scene<CommonMembersViewController>(S::kCommonMembersScene, S::kName);
  UIStoryboard::registerSegue(S::kName, S::kCommonMembersScene, CommonMembersViewController::kSegueAddMember,
                              Kind::Modal, S::kMemberDetailsNavigationScene);
  UIStoryboard::registerSegue(S::kName, S::kCommonMembersScene, CommonMembersViewController::kSegueEditMember,
                              Kind::Modal, S::kMemberDetailsNavigationScene);
}

// "MainStoryboard": the settings list, the photos setting and about; the settings' members
// row leads to the members list of "TripMembers".
void registerSettings() {
  using uikit::UIStoryboard;
  using Kind = uikit::UIStoryboardSegueKind;
  using S = Storyboards;
  using Settings = SettingsTableViewController;
  // These go into the main storyboard, which is the default of scene().
  scene<Settings>(S::kSettingsScene);
  scene<PhotosToCameraRollSettingsViewController>(S::kPhotosToCameraRollSettingScene);
  scene<AboutViewController>(S::kAboutScene);
  // The currencies scene this pushes is registered by registerAll before it calls this.
  UIStoryboard::registerSegue(S::kMain, S::kSettingsScene, Settings::kSegueSetDefaultCurrency, Kind::Push,
                              S::kCurrenciesScene);
  UIStoryboard::registerSegue(S::kMain, S::kSettingsScene, Settings::kSegueSetPhotosToCameraRollSetting, Kind::Push,
                              S::kPhotosToCameraRollSettingScene);
  UIStoryboard::registerSegue(S::kMain, S::kSettingsScene, Settings::kSegueAbout, Kind::Push, S::kAboutScene);
  // Crosses into "TripMembers": the members row pushes that storyboard's members list onto the
  // settings' navigation stack.
  UIStoryboard::registerReferenceSegue(S::kMain, S::kSettingsScene, Settings::kSegueMembers, Kind::Push,
                                       TripMembersStoryboard::kName, TripMembersStoryboard::kCommonMembersScene);
}

// The trip's own screen: the expense list and the report.
void registerTripScreens() {
  using uikit::UIStoryboard;
  using Kind = uikit::UIStoryboardSegueKind;
  using List = ExpensesViewController;
  const char* main = Storyboards::kMain;
  // The segues below name the report's scene through ReportStoryboard, while this registration
  // names it through Storyboards. The two pairs of names must agree for those segues to start from
  // this scene.
  scene<ReportsViewController>(Storyboards::kReportScene, Storyboards::kReport);
  {
    using R = ReportStoryboard;
    using Report = ReportsViewController;
    scene<ReportDetailsViewController>(R::kDetailsScene, R::kName);
    scene<SuggestedTransactionsViewController>(R::kSuggestedTransactionsScene, R::kName);
    UIStoryboard::registerSegue(R::kName, R::kReportScene, Report::segueShowDetails, Kind::Push, R::kDetailsScene);
    UIStoryboard::registerSegue(R::kName, R::kReportScene, Report::segueSuggestTransactions, Kind::Push,
                                R::kSuggestedTransactionsScene);
    // The report's currency is picked in the main storyboard's trip-filtered currency list, pushed
    // across storyboards.
    UIStoryboard::registerReferenceSegue(R::kName, R::kReportScene, Report::segueSetReportCurrency, Kind::Push, main,
                                         Storyboards::kTripFilteredCurrenciesScene);
  }
  scene<List>(Storyboards::kExpensesListScene);
  // The list's calculations segue pushes the report across from the main storyboard.
  UIStoryboard::registerReferenceSegue(main, Storyboards::kExpensesListScene, List::kSegueCalculations, Kind::Push,
                                       Storyboards::kReport, Storyboards::kReportScene);
  // Runs after the list and report scenes are registered; each registerAll call installs a new
  // TripScreenWiring.
  TripScreenContainers::install(std::make_shared<TripScreenWiring>());
}

// "Expense": the expense editor and the screens it opens; the list's add and edit segues
// lead into it.
void registerExpenseEditor() {
  using uikit::UIStoryboard;
  using Kind = uikit::UIStoryboardSegueKind;
  using Editor = ExpenseDetailsController;
  using List = ExpensesViewController;
  // The editor's storyboard and its navigation scene's identifier come from
  // ExpenseDetailsService's constants, so changing those renames what the segues below open.
  const char* expense = ExpenseDetailsService::kStoryboardName;
  const char* editorNavigation = ExpenseDetailsService::kSceneIdentifier;
  scene<Editor>(Storyboards::kExpenseDetailsScene, expense);
  UIStoryboard::registerNavigationScene(expense, editorNavigation, Storyboards::kExpenseDetailsScene, navigationAround);
  // Adding and editing an expense both open the same navigation-wrapped editor modally over the
  // main storyboard's list.
  for (const char* segue : {List::kSegueAddExpense, List::kSegueEditExpense}) {
    UIStoryboard::registerReferenceSegue(Storyboards::kMain, Storyboards::kExpensesListScene, segue, Kind::Modal,
                                         expense, editorNavigation);
  }
  // Comments and the photo each get their own navigation wrapper, opened modally from the editor;
  // the map location is pushed onto the editor's stack.
  scene<CommentsViewController>(Storyboards::kCommentsScene, expense);
  UIStoryboard::registerNavigationScene(expense, Storyboards::kCommentsNavigationScene, Storyboards::kCommentsScene,
                                        navigationAround);
  UIStoryboard::registerSegue(expense, Storyboards::kExpenseDetailsScene, Editor::kSegueEditComment, Kind::Modal,
                              Storyboards::kCommentsNavigationScene);
  scene<PhotoViewController>(Storyboards::kPhotoScene, expense);
  UIStoryboard::registerNavigationScene(expense, Storyboards::kPhotoNavigationScene, Storyboards::kPhotoScene,
                                        navigationAround);
  UIStoryboard::registerSegue(expense, Storyboards::kExpenseDetailsScene, Editor::kSegueSetPhoto, Kind::Modal,
                              Storyboards::kPhotoNavigationScene);
  scene<ExpenseLocationOnMapViewController>(Storyboards::kExpenseLocationScene, expense);
  UIStoryboard::registerSegue(expense, Storyboards::kExpenseDetailsScene, Editor::kSegueViewLocation, Kind::Push,
                              Storyboards::kExpenseLocationScene);

  // Payers, participants and shares.
  const char* editor = Storyboards::kExpenseDetailsScene;
  // The payer adder and the participant picker take their scene identifiers from the display
  // services, not from Storyboards.
  scene<AddPayerViewController>(PayersDisplayService::kSceneIdentifier, expense);
  scene<PayerDetailsViewController>(Storyboards::kPayerDetailsScene, expense);
  scene<SelectParticipantsViewController>(ParticipantsDisplayService::kSceneIdentifier, expense);
  scene<SetWeightViewController>(Storyboards::kSetWeightScene, expense);
  // Payer details is reached two ways: pushed from the payer adder, and pushed straight from the
  // editor.
  UIStoryboard::registerSegue(expense, PayersDisplayService::kSceneIdentifier,
                              AddPayerViewController::kSegueSetPayerDetails, Kind::Push,
                              Storyboards::kPayerDetailsScene);
  UIStoryboard::registerSegue(expense, editor, Editor::kSegueSetPayerDetails, Kind::Push,
                              Storyboards::kPayerDetailsScene);
  UIStoryboard::registerSegue(expense, editor, Editor::kSegueSetWeight, Kind::Push, Storyboards::kSetWeightScene);
  // Payer details and share weights both push the same main-storyboard currency list, each under
  // PayerDetailsViewController's segue identifier. The weight screen must therefore perform its
  // currency segue under that identifier.
  for (const char* source : {Storyboards::kPayerDetailsScene, Storyboards::kSetWeightScene}) {
    UIStoryboard::registerReferenceSegue(expense, source, PayerDetailsViewController::kSegueSetCurrency, Kind::Push,
                                         Storyboards::kMain, Storyboards::kTripFilteredCurrenciesScene);
  }
}

}  // namespace

void Storyboards::registerAll() {
  using uikit::UIStoryboard;
  using Kind = uikit::UIStoryboardSegueKind;
  // The trip list is the one scene registered here with a last argument of true; every other scene
  // goes through scene() without it.
  UIStoryboard::registerScene(kMain, kTripListScene, [] { return std::make_shared<TripListViewController>(); }, true);
  // The settings list, registered later by registerSettings, is pushed from the trip list.
  UIStoryboard::registerSegue(kMain, kTripListScene, kSettingsSegue, Kind::Push, kSettingsScene);

  scene<TripDetailsViewController>(kTripDetailsScene);
  // The trip editor also has a navigation-wrapped scene; its plain scene is the source of the
  // three segues below.
  UIStoryboard::registerNavigationScene(kMain, kTripDetailsNavigationScene, kTripDetailsScene, navigationAround);
  scene<CurrenciesViewController>(kCurrenciesScene);
  scene<TripFilteredCurrenciesViewController>(kTripFilteredCurrenciesScene);
  scene<TripCurrenciesViewController>(kTripCurrenciesScene);
  UIStoryboard::registerNavigationScene(kMain, kTripCurrenciesNavigationScene, kTripCurrenciesScene, navigationAround);
  scene<SetCurrencyRateController>(kSetCurrencyRateScene);
  UIStoryboard::registerNavigationScene(kMain, kSetCurrencyRateNavigationScene, kSetCurrencyRateScene,
                                        navigationAround);

  // Picking the trip's default currency pushes the same currencies scene that the settings and the
  // trip currency list push.
  UIStoryboard::registerSegue(kMain, kTripDetailsScene, TripDetailsViewController::kSegueSetDefaultCurrency, Kind::Push,
                              kCurrenciesScene);
  UIStoryboard::registerSegue(kMain, kTripDetailsScene, TripDetailsViewController::kSegueViewCurrencies, Kind::Modal,
                              kTripCurrenciesNavigationScene);
  UIStoryboard::registerSegue(kMain, kTripDetailsScene, TripDetailsViewController::kSegueSetRate, Kind::Modal,
                              kSetCurrencyRateNavigationScene);
  UIStoryboard::registerSegue(kMain, kTripCurrenciesScene, TripCurrenciesViewController::kSegueAddCurrency, Kind::Push,
                              kCurrenciesScene);
  // The rate editor is pushed here onto the trip currency list's stack, but it opens modally in
  // its own wrapper from the trip editor.
  UIStoryboard::registerSegue(kMain, kTripCurrenciesScene, TripCurrenciesViewController::kSegueSetRate, Kind::Push,
                              kSetCurrencyRateScene);
  // Each group registers its own scenes and the segues out of them.
  registerTripMembers();
  registerSettings();
  registerTripScreens();
  registerExpenseEditor();
}

void Storyboards::registerIfNeeded() {
  // The check looks only at the main storyboard, whose trip list registerAll registers first; once
  // that storyboard is found, nothing is registered again.
  if (!uikit::UIStoryboard::storyboardWithName(kMain)) registerAll();
}

}  // namespace tallify
