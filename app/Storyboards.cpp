#include "app/Storyboards.h"

#include "app/PlaceholderViewController.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/trips/TripListViewController.h"

namespace tallify {

void Storyboards::registerAll() {
  using uikit::UIStoryboard;
  UIStoryboard::registerScene(kMain, kTripListScene, [] { return std::make_shared<TripListViewController>(); }, true);
  UIStoryboard::registerScene(kMain, kSettingsScene,
                              [] { return std::make_shared<PlaceholderViewController>("SETTINGS_TITLE"); });
  UIStoryboard::registerSegue(kMain, kTripListScene, kSettingsSegue, uikit::UIStoryboardSegueKind::Push, kSettingsScene);
}

void Storyboards::registerIfNeeded() {
  if (!uikit::UIStoryboard::storyboardWithName(kMain)) registerAll();
}

}  // namespace tallify
