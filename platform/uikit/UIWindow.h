#pragma once

#include <memory>

#include "platform/uikit/UIAssociatedObjects.h"
#include "platform/uikit/UIView.h"

namespace uikit {

class UIViewController;

// Posted (object: the window that was key) when another window becomes the key window.
inline constexpr const char* UIWindowDidResignKeyNotification = "UIWindowDidResignKeyNotification";

// The window: the root of the view tree, holding the root controller, whose view it shows.
// The screens a user sees are the root controller and the controllers presented over it
// (UIViewController::presentedViewController); see VisibleTree.h.
class UIWindow : public UIView, public UIAssociatedObjects {
 public:
  explicit UIWindow(Rect frame);
  UIWindow();
  ~UIWindow() override;
  const char* className() const override { return "UIWindow"; }

  const std::shared_ptr<UIViewController>& rootViewController() const { return rootViewController_; }
  // Installs `controller`. While the window is visible the old root disappears and the new
  // one appears (with the appearance callbacks).
  void setRootViewController(std::shared_ptr<UIViewController> controller);

  // Makes this the application's key window and shows it: the root controller appears.
  // Another window that was key is told first (UIWindowDidResignKeyNotification).
  void makeKeyAndVisible();
  bool isKeyWindow() const;
  bool isVisible() const { return visible_; }

  // The window's size changes (a rotation): the root controller is told through
  // viewWillTransitionToSize, its alongside blocks run, then its completions.
  void transitionToSize(Size size);

 private:
  std::shared_ptr<UIViewController> rootViewController_;
  bool visible_ = false;
};

}  // namespace uikit
