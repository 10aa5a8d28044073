/*
 * Creates buttons, handles their taps, and looks up a title, image or title colour for a state.
 * Each lookup tries the asked state first, then Normal, then falls back to empty, null or nullopt.
 * A tap finds the screen before the actions run and performs the button's segue after them.
 */
#include "platform/uikit/UIButton.h"

#include <any>

#include "platform/uikit/UIViewController.h"

namespace uikit {

std::shared_ptr<UIButton> UIButton::buttonWithType(UIButtonType type) { return make<UIButton>(type); }

void UIButton::userTap() {
  // Keeps the button alive while its actions run, and serves as the segue's sender.
  auto keep = std::static_pointer_cast<UIButton>(shared_from_this());
  std::shared_ptr<UIViewController> screen;
  if (!triggeredSegue.empty()) {
    // The screen is found before the actions run, because an action may take the button off its
    // screen.
    if (UIViewController* owner = nearestViewController()) screen = owner->shared_from_this();
  }
  sendActionsForControlEvents(UIControlEvents::TouchUpInside);
  // The segue name is read after the actions, so an action that renames a non-empty triggeredSegue
  // changes which segue runs.
  if (screen) screen->performTriggeredSegue(triggeredSegue, std::any(keep));
}

std::string UIButton::titleForState(UIControlState state) const {
  // For example, with only a Normal title "Go", titleForState(Disabled) returns "Go".
  if (auto it = titles_.find(state); it != titles_.end()) return it->second;
  if (auto it = titles_.find(UIControlState::Normal); it != titles_.end()) return it->second;
  return "";
}

std::shared_ptr<UIImage> UIButton::imageForState(UIControlState state) const {
  if (auto it = images_.find(state); it != images_.end()) return it->second;
  if (auto it = images_.find(UIControlState::Normal); it != images_.end()) return it->second;
  return nullptr;
}

std::optional<UIColor> UIButton::titleColorForState(UIControlState state) const {
  if (auto it = titleColors_.find(state); it != titleColors_.end()) return it->second;
  if (auto it = titleColors_.find(UIControlState::Normal); it != titleColors_.end()) return it->second;
  return std::nullopt;
}

}  // namespace uikit
