#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/uikit/UIView.h"

namespace uikit {

// The events a control sends to its actions (the platform's bit values).
enum class UIControlEvents : uint32_t {
  TouchDown = 1u << 0,
  TouchUpInside = 1u << 6,
  ValueChanged = 1u << 12,
  PrimaryActionTriggered = 1u << 13,
  EditingDidBegin = 1u << 16,
  EditingChanged = 1u << 17,
  EditingDidEnd = 1u << 18,
  EditingDidEndOnExit = 1u << 19,
};
constexpr UIControlEvents operator|(UIControlEvents a, UIControlEvents b) {
  return static_cast<UIControlEvents>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr bool any(UIControlEvents a, UIControlEvents b) {
  return (static_cast<uint32_t>(a) & static_cast<uint32_t>(b)) != 0;
}

// A view that sends actions when the user works it (the platform's target-action). An
// action is a closure taking the sending control; `weakAction` binds a member function of
// a target held weakly, as the platform holds targets: once the target is gone the action
// does nothing.
class UIControl : public UIView {
 public:
  using Action = std::function<void(UIControl& sender)>;
  using UIView::UIView;
  const char* className() const override { return "UIControl"; }

  // Adds `action` for `events`. Actions run in the order they were added.
  void addTarget(Action action, UIControlEvents events);
  void removeAllTargets() { actions_.clear(); }
  bool hasActionsFor(UIControlEvents events) const;
  // Runs every action registered for any of `events`.
  void sendActionsForControlEvents(UIControlEvents events);
  // What the user's tap does: sends TouchUpInside (buttons then perform their segue).
  virtual void userTap() { sendActionsForControlEvents(UIControlEvents::TouchUpInside); }

  bool enabled = true;
  bool selected = false;
  bool highlighted = false;

 private:
  struct Entry {
    Action action;
    UIControlEvents events;
  };
  std::vector<Entry> actions_;
};

// An action calling `method` on `target` while the target lives.
template <class T>
UIControl::Action weakAction(const std::shared_ptr<T>& target, void (T::*method)(UIControl&)) {
  std::weak_ptr<T> weak = target;
  return [weak, method](UIControl& sender) {
    if (auto strong = weak.lock()) ((*strong).*method)(sender);
  };
}
template <class T>
UIControl::Action weakAction(const std::shared_ptr<T>& target, void (T::*method)()) {
  std::weak_ptr<T> weak = target;
  return [weak, method](UIControl&) {
    if (auto strong = weak.lock()) ((*strong).*method)();
  };
}

}  // namespace uikit
