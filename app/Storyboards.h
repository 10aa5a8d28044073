#pragma once

namespace tallify {

// The application's storyboards, written in code: which scene id makes which screen, and
// which segue leaves which scene for where.
//
// "MainStoryboard":
//   "TripListController"   the trip list (TripListViewController)
//   "Settings"             the settings list (SettingsTableViewController)
//   "PhotosToCameraRollSetting"  the photos setting (PhotosToCameraRollSettingsViewController)
//   "About"                the about screen (AboutViewController)
//   "TripDetailsNavigationController"     a navigation controller around "TripDetails",
//                          the trip editor (TripDetailsViewController)
//   "Currencies"           the currency picker (CurrenciesViewController)
//   "TripFilteredCurrencies"  the picker limited to one trip (TripFilteredCurrenciesViewController)
//   "TripCurrenciesNavigationController"  a navigation controller around "TripCurrencies",
//                          a trip's exchange rates (TripCurrenciesViewController)
//   "SetCurrencyRate"      the exchange-rate editor (SetCurrencyRateController), and
//   "SetCurrencyRateNavigationController" a navigation controller around it
//   segues:
//     TripListController  "settings"           -> Settings, pushed
//     TripDetails         "setDefaultCurrency" -> Currencies, pushed
//     TripDetails         "viewCurrencies"     -> TripCurrenciesNavigationController, modal
//                         (trip currencies pushes screens of its own and closes itself)
//     TripDetails         "setRate"            -> SetCurrencyRateNavigationController, modal
//     TripCurrencies      "addCurrency"        -> Currencies, pushed
//     TripCurrencies      "setRate"            -> SetCurrencyRate, pushed
//     Settings            "setDefaultCurrency" -> Currencies, pushed
//     Settings            "setPhotosToCameraRollSetting" -> PhotosToCameraRollSetting, pushed
//     Settings            "about"              -> About, pushed
//     Settings            "members"            -> "CommonMembers" of "TripMembers", pushed
//                         (a storyboard reference)
// "TripMembers" (names in screens/trips/TripMembersStoryboard.h):
//   "TripMembers"          a trip's members (TripMembersViewController)
//   "MemberDetailsNavigationController"  a navigation controller around "MemberDetails",
//                          the member editor (MemberDetailsController)
//   "SelectTripMembers"    the member picker (SelectMembersViewController)
//   "GroupSelect"          the group picker (GroupSelectController)
//   "GroupManagement"      the group list (GroupManagementController)
//   "GroupDetailsNavigationController"  a navigation controller around "GroupDetails",
//                          the group editor (GroupDetailsController)
//   segues:
//     TripMembers         "editMember"         -> MemberDetailsNavigationController, modal
//     MemberDetails       "selectGroup"        -> GroupSelect, pushed
//     GroupSelect         "manageGroups"       -> GroupManagement, pushed
//     GroupManagement     "addGroup", "editGroup" -> GroupDetailsNavigationController, modal
//   "CommonMembers"        every member (CommonMembersViewController)
//     CommonMembers       "addMember", "editMember" -> MemberDetailsNavigationController, modal
// The trip's own screen (MainStoryboard):
//   "ExpensesList"         a trip's expense list (ExpensesViewController)
//   segues:
//     ExpensesList        "calculations"       -> "Report"'s ReportViewController, pushed
// "Report":
//   "ReportViewController" the report tab (ReportsViewController)
// "Expense" (the expense editor, and the list's "addExpense"/"editExpense") joins when the
// editor is built.
// registerAll also installs the makers of a trip screen's containers (TripScreenWiring).
struct Storyboards {
  static constexpr const char* kMain = "MainStoryboard";
  static constexpr const char* kTripListScene = "TripListController";
  static constexpr const char* kSettingsScene = "Settings";
  static constexpr const char* kSettingsSegue = "settings";
  static constexpr const char* kPhotosToCameraRollSettingScene = "PhotosToCameraRollSetting";
  static constexpr const char* kAboutScene = "About";
  static constexpr const char* kTripDetailsNavigationScene = "TripDetailsNavigationController";
  static constexpr const char* kTripDetailsScene = "TripDetails";
  static constexpr const char* kCurrenciesScene = "Currencies";
  static constexpr const char* kTripFilteredCurrenciesScene = "TripFilteredCurrencies";
  static constexpr const char* kTripCurrenciesNavigationScene = "TripCurrenciesNavigationController";
  static constexpr const char* kTripCurrenciesScene = "TripCurrencies";
  static constexpr const char* kSetCurrencyRateScene = "SetCurrencyRate";
  static constexpr const char* kSetCurrencyRateNavigationScene = "SetCurrencyRateNavigationController";
  static constexpr const char* kExpensesListScene = "ExpensesList";
  static constexpr const char* kReport = "Report";
  static constexpr const char* kReportScene = "ReportViewController";
  static constexpr const char* kExpenseDetailsScene = "ExpenseDetails";
  static constexpr const char* kCommentsScene = "Comments";
  static constexpr const char* kCommentsNavigationScene = "CommentsNavigationController";
  static constexpr const char* kPhotoScene = "Photo";
  static constexpr const char* kPhotoNavigationScene = "PhotoNavigationController";
  static constexpr const char* kExpenseLocationScene = "ExpenseLocation";
  static constexpr const char* kPayerDetailsScene = "PayerDetails";
  static constexpr const char* kSetWeightScene = "SetWeight";

  // Registers (or registers again) every scene and segue above. Main thread only.
  static void registerAll();
  // registerAll() when "MainStoryboard" is not registered yet; a registry a test set up
  // is left as it is.
  static void registerIfNeeded();
};

}  // namespace tallify
