#pragma once

#include "platform/uikit/UIControl.h"

namespace uikit {

// An on/off control. The user's toggle flips the state and sends ValueChanged; setOn in
// code sends nothing.
class UISwitch : public UIControl {
 public:
  using UIControl::UIControl;
  const char* className() const override { return "UISwitch"; }

  bool isOn() const { return on_; }
  void setOn(bool on, bool animated = false) {
    (void)animated;
    on_ = on;
  }
  // What the user's toggle does: flips the state, then sends ValueChanged.
  void userToggle() {
    on_ = !on_;
    sendActionsForControlEvents(UIControlEvents::ValueChanged);
  }

  std::optional<UIColor> onTintColor;

 private:
  bool on_ = false;
};

}  // namespace uikit
