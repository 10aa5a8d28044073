#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

namespace tallify {

// What a window shows, as its screens: the controllers presented one over another from its
// root, and the stack of every navigation controller among them and their children. Taken
// at the start of an event, so that the screens an event opened close again when what it
// did is taken back (an editor opened by a failed action would otherwise go on over an
// object that is gone).
//
// Holds the controllers weakly. Main thread only.
class ShownScreens {
 public:
  explicit ShownScreens(uikit::UIWindow& window);

  // Closes what was opened since, without animation and without asking the screens: what
  // the last screen of the chain still shown presents now, and every screen pushed onto a
  // stack since above the top it had. Screens that were closed since stay closed.
  void closeWhatOpenedSince();

 private:
  using Stack = std::vector<std::weak_ptr<uikit::UIViewController>>;
  std::weak_ptr<uikit::UIWindow> window_;
  Stack presented_;  // the root first
  std::vector<std::pair<std::weak_ptr<uikit::UINavigationController>, Stack>> stacks_;
};

}  // namespace tallify
