#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UIToolbar.h"
#include "platform/uikit/UIViewController.h"

namespace uikit {

// A stack of screens under a navigation bar (the platform's UINavigationController). Its
// children are the stack, bottom first; the top one's view fills the area below the bar.
//
// Push and pop follow the platform's appearance order while the controller is on screen.
// A push or pop asked for while another transition runs its will-callbacks is ignored
// with a warning, as on the platform.
//
// The back button follows the application's rule (shouldPopItem): a pop done in code
// never asks the top screen; the user's back tap asks its ValidationDelegate, stays when
// it answers false, and otherwise pops on the next turn of the main queue.
class UINavigationController : public UIViewController, public UINavigationBarDelegate {
  UIKIT_CONTROLLER_CLASS(UINavigationController, UIViewController)

 public:
  UINavigationController();
  explicit UINavigationController(std::shared_ptr<UIViewController> rootViewController);
  // With a bar of a subclass (the kit's NavigationBar).
  UINavigationController(std::shared_ptr<UIViewController> rootViewController, std::shared_ptr<UINavigationBar> bar);

  const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return childViewControllers(); }
  // Replaces the stack; the old top disappears and the new one appears when they differ.
  void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers, bool animated);
  std::shared_ptr<UIViewController> topViewController() const;
  // What the user sees: the top screen, or what it presents.
  std::shared_ptr<UIViewController> visibleViewController();
  UIContainerKind containerKind() const override { return UIContainerKind::Navigation; }
  std::shared_ptr<UIViewController> shownChild() override { return visibleViewController(); }

  // Pushes `controller` (loading its view). Throws ProgrammingError when it is already in
  // the stack or another container's child.
  void pushViewController(const std::shared_ptr<UIViewController>& controller, bool animated);
  // Pops the top screen without asking it. Answers it, or nullptr for a stack of one.
  std::shared_ptr<UIViewController> popViewControllerAnimated(bool animated);
  std::vector<std::shared_ptr<UIViewController>> popToRootViewControllerAnimated(bool animated);
  std::vector<std::shared_ptr<UIViewController>> popToViewController(const std::shared_ptr<UIViewController>& controller,
                                                                     bool animated);

  const std::shared_ptr<UINavigationBar>& navigationBar();
  bool isNavigationBarHidden() const { return navigationBarHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated);
  // The toolbar shows the top screen's toolbarItems when not hidden (hidden at first).
  const std::shared_ptr<UIToolbar>& toolbar() const { return toolbar_; }
  bool isToolbarHidden() const { return toolbarHidden_; }
  void setToolbarHidden(bool hidden, bool animated);

  // The back-button rule, in this order:
  //  1. no items on the bar: false;
  //  2. fewer screens than bar items (a pop in code is under way): true;
  //  3. the top screen is a ValidationDelegate whose validate() answers false: every bar
  //     subview dimmed by the touch (alpha between 0 and 1) is shown fully again; false;
  //  4. otherwise: a block on the main queue pops the top screen (animated); false.
  bool shouldPopItem(UINavigationBar& navigationBar, UINavigationItem& item) override;
  // A bar that popped an item by itself (a delegate-less rule) pops the matching screen.
  void didPopItem(UINavigationBar& navigationBar, UINavigationItem& item) override;

  void loadView() override;
  void viewWillTransitionToSize(Size size, UIViewControllerTransitionCoordinator& coordinator) override;

 protected:
  std::vector<std::shared_ptr<UIViewController>> childrenForAppearance() const override;

 private:
  std::shared_ptr<UIViewController> popTop(bool animated, bool popBarItem);
  void wireBar();
  void placeTopView();

  std::shared_ptr<UINavigationBar> bar_;
  std::shared_ptr<UIToolbar> toolbar_;
  bool navigationBarHidden_ = false;
  bool toolbarHidden_ = true;
};

}  // namespace uikit
