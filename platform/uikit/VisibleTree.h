#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace uikit {

// What the user sees in a window, as the driver and the renderer both need it.

// The screens drawn in `window`, bottom first: the root controller and the controllers
// presented over it, starting from the last full-screen one (what it covers is not drawn).
// Only the last level takes touches.
std::vector<std::shared_ptr<UIViewController>> visibleLevels(UIWindow& window);

// Whether `view` can be worked by the user now, and if not, why.
enum class Reachability {
  Reachable,
  NotVisible,  // not in a drawn level, or it or an ancestor is hidden or transparent
  Covered,     // drawn, but under a presented screen (an alert) that takes the touches
  Disabled,    // a disabled control, or an ancestor refusing touches
};
Reachability reachability(UIView& view, UIWindow& window);
std::string describe(Reachability reachability);

// Whether `view` itself is drawn where it sits: not hidden, not transparent, and not a
// part its parent hides (a text field's left view out of its mode).
bool isDrawn(const UIView& view);

// The views drawn in `window`, depth first in drawing order (each level's views after
// the level below).
std::vector<std::shared_ptr<UIView>> visibleViews(UIWindow& window);

}  // namespace uikit
