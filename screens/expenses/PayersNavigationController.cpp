/*
 * Styles the add-payer navigation bar once the base set-up has run, and leaves the bar unstyled
 * when it is not a material navigation bar.
 */
#include "screens/expenses/PayersNavigationController.h"

#include "platform/material/Color.h"
#include "platform/material/NavigationBar.h"

namespace tallify {

void PayersNavigationController::prepare() {
  material::NavigationController::prepare();
  auto* bar = dynamic_cast<material::NavigationBar*>(navigationBar().get());
  if (!bar) return;
  bar->depthPreset = material::DepthPreset::none;
  bar->dividerColor = material::Color::grey.lighten2;
  bar->backgroundColor = uikit::UIColor::rgb(9, 108, 126);
  bar->tintColor = material::Color::white;
}

}  // namespace tallify
