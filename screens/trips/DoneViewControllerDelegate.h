#pragma once

namespace uikit {
class UIViewController;
}

namespace tallify {

// Told by a screen that it has closed (a group editor's Done, the suggested payments
// disappearing). Held weakly by that screen.
class DoneViewControllerDelegate {
 public:
  virtual ~DoneViewControllerDelegate() = default;
  virtual void doneViewControllerDidClose(uikit::UIViewController& controller) = 0;
};

}  // namespace tallify
