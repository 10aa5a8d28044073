#pragma once

namespace tallify {

// The application's storyboards, written in code: which scene id makes which screen, and
// which segue leaves which scene for where.
//
// "MainStoryboard":
//   "TripListController"  the trip list (TripListViewController)
//   "Settings"            the settings screen; a placeholder until the settings screens
//                         land (PlaceholderViewController titled "SETTINGS_TITLE")
//   segue "settings": TripListController -> Settings, pushed.
// The trip editor ("TripDetailsNavigationController"), the per-trip screens and the other
// storyboards ("TripMembers", "Expense", "Report") join as their screens are built.
struct Storyboards {
  static constexpr const char* kMain = "MainStoryboard";
  static constexpr const char* kTripListScene = "TripListController";
  static constexpr const char* kSettingsScene = "Settings";
  static constexpr const char* kSettingsSegue = "settings";

  // Registers (or registers again) every scene and segue above. Main thread only.
  static void registerAll();
  // registerAll() when "MainStoryboard" is not registered yet; a registry a test set up
  // is left as it is.
  static void registerIfNeeded();
};

}  // namespace tallify
