#include "platform/uikit/UIControl.h"

namespace uikit {

void UIControl::addTarget(Action action, UIControlEvents events) {
  if (action) actions_.push_back(Entry{std::move(action), events});
}

bool UIControl::hasActionsFor(UIControlEvents events) const {
  for (const auto& entry : actions_) {
    if (any(entry.events, events)) return true;
  }
  return false;
}

void UIControl::sendActionsForControlEvents(UIControlEvents events) {
  // An action may add or remove actions, or release the control: run a copy, keep self.
  auto keep = shared_from_this();
  auto entries = actions_;
  for (auto& entry : entries) {
    if (any(entry.events, events)) entry.action(*this);
  }
}

}  // namespace uikit
