/*
 * Prepares the root navigation controller. It runs the base preparation, turns motion on, then
 * applies the theme colours to the bar.
 */
#include "screens/trips/TripListRootController.h"

#include "platform/material/Color.h"
#include "platform/material/NavigationBar.h"

namespace tallify {

void TripListRootController::prepare() {
  material::NavigationController::prepare();
  isMotionEnabled = true;
  auto bar = std::dynamic_pointer_cast<material::NavigationBar>(navigationBar());
  // A bar of another type keeps its own look.
  if (!bar) return;
  bar->depthPreset = material::DepthPreset::none;
  bar->dividerColor = material::Color::theme;
  bar->backgroundColor = material::Color::theme;
  bar->tintColor = material::Color::white;
}

}  // namespace tallify
