/*
 * Works out what a window shows from its root controller and the controllers presented over it.
 * visibleLevels picks the drawn levels and isDrawn judges one view on its own. reachability
 * combines both to say whether a view can be touched, and visibleViews lists every drawn view.
 * Each call rebuilds the chain from the window and keeps no state.
 */
#include "platform/uikit/VisibleTree.h"

#include "platform/uikit/UIControl.h"
#include "platform/uikit/UITextField.h"

namespace uikit {

std::vector<std::shared_ptr<UIViewController>> visibleLevels(UIWindow& window) {
  std::vector<std::shared_ptr<UIViewController>> chain;
  for (auto c = window.rootViewController(); c; c = c->presentedViewController()) {
    chain.push_back(c);
    if (chain.size() > 64) break;  // a cycle would be a bug elsewhere; never loop for good
  }
  size_t first = 0;
  // Index 0 is the root and is the base unless a later level is full screen; for example, root, A
  // (FullScreen), B (another style) gives first = 1 and the levels A, B.
  for (size_t i = 1; i < chain.size(); ++i) {
    if (chain[i]->modalPresentationStyle == UIModalPresentationStyle::FullScreen) first = i;
  }
  return std::vector<std::shared_ptr<UIViewController>>(chain.begin() + static_cast<std::ptrdiff_t>(first), chain.end());
}

bool isDrawn(const UIView& view) {
  if (view.hidden || view.alpha <= 0) return false;
  if (auto* field = dynamic_cast<const UITextField*>(view.superview())) {
    // A text field's left view counts as undrawn while the field does not show it, even if the
    // view itself is not hidden.
    if (field->leftView().get() == &view && !field->isLeftViewShown()) return false;
  }
  return true;
}

Reachability reachability(UIView& view, UIWindow& window) {
  bool enabled = true;
  if (auto* control = dynamic_cast<UIControl*>(&view); control && !control->enabled) enabled = false;
  UIView* v = &view;
  // The walk ends on the topmost ancestor, which v then holds. Any undrawn ancestor makes the view
  // NotVisible, and any ancestor refusing touches makes it Disabled unless it is also covered.
  for (; v; v = v->superview()) {
    if (!isDrawn(*v)) return Reachability::NotVisible;
    if (!v->userInteractionEnabled) enabled = false;
    if (!v->superview()) break;
  }
  auto levels = visibleLevels(window);
  for (size_t i = 0; i < levels.size(); ++i) {
    auto levelView = levels[i]->viewIfLoaded();
    if (!levelView) continue;
    // The view belongs to a level when its topmost ancestor is that level's view, or, for the root
    // level, when it sits in the window under the root's view.
    const bool inLevel = (i == 0 && levels[i] == window.rootViewController() && v == &window &&
                          levelView->isDescendantOfView(&window) && view.isDescendantOfView(levelView.get())) ||
                         v == levelView.get();
    if (!inLevel) continue;
    if (i + 1 != levels.size()) return Reachability::Covered;
    return enabled ? Reachability::Reachable : Reachability::Disabled;
  }
  return Reachability::NotVisible;
}

std::string describe(Reachability reachability) {
  switch (reachability) {
    case Reachability::Reachable: return "reachable";
    case Reachability::NotVisible: return "not visible";
    case Reachability::Covered: return "covered by another screen";
    case Reachability::Disabled: return "disabled";
  }
  return "unknown";
}

static void collect(const std::shared_ptr<UIView>& view, std::vector<std::shared_ptr<UIView>>& out) {
  // An undrawn view prunes its whole subtree, so children of a hidden view are never listed.
  if (!isDrawn(*view)) return;
  out.push_back(view);
  for (const auto& sub : view->subviews()) collect(sub, out);
}

std::vector<std::shared_ptr<UIView>> visibleViews(UIWindow& window) {
  std::vector<std::shared_ptr<UIView>> out;
  for (auto& level : visibleLevels(window)) {
    if (auto v = level->viewIfLoaded()) collect(v, out);
  }
  return out;
}

}  // namespace uikit
