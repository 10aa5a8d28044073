/*
 * Holds a window's root controller and drives its appearance callbacks. setRootViewController
 * swaps the root's view into the window, makeKeyAndVisible registers the window with UIApplication
 * and shows the root, and transitionToSize passes a new size down the presented chain. visible_ is
 * the shared state: appearance callbacks fire only once it is true, so a root installed before
 * makeKeyAndVisible first appears there.
 */
#include "platform/uikit/UIWindow.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewController.h"

namespace uikit {

UIWindow::UIWindow(Rect initialFrame) : UIView(initialFrame) {}
UIWindow::UIWindow() : UIView(UIScreen::bounds()) {}
UIWindow::~UIWindow() = default;

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
  // Installing the same controller again does nothing, so no disappear/appear pair is sent for it.
  if (controller == rootViewController_) return;
  auto old = rootViewController_;
  rootViewController_ = std::move(controller);
  // Both begin calls come before either end call, so the old root's disappearance and the new
  // root's appearance overlap as one transition.
  if (visible_ && old) old->beginAppearanceTransition(false, false);
  if (old) {
    if (auto v = old->viewIfLoaded()) {
      v->endEditing(true);
      v->removeFromSuperview();
    }
  }
  if (rootViewController_) {
    auto v = rootViewController_->view();
    v->frame = bounds();
    addSubview(v);
    if (visible_) rootViewController_->beginAppearanceTransition(true, false);
  }
  if (visible_ && old) old->endAppearanceTransition();
  if (visible_ && rootViewController_) rootViewController_->endAppearanceTransition();
}

void UIWindow::makeKeyAndVisible() {
  // shared_from_this needs the window to be owned by a shared_ptr already.
  auto self = std::static_pointer_cast<UIWindow>(shared_from_this());
  auto application = UIApplication::shared();
  auto previous = application->keyWindow();
  application->setKeyWindow(self);
  application->addWindow(self);
  if (previous && previous != self) {
    foundation::NotificationCenter::defaultCenter().post(UIWindowDidResignKeyNotification, previous);
  }
  hidden = false;
  // hidden is cleared on every call, but the appearance callbacks run only on the first call that
  // makes the window visible.
  if (visible_) return;
  visible_ = true;
  if (rootViewController_) {
    rootViewController_->beginAppearanceTransition(true, false);
    rootViewController_->endAppearanceTransition();
  }
}

bool UIWindow::isKeyWindow() const { return UIApplication::shared()->keyWindow().get() == this; }

void UIWindow::transitionToSize(Size size) {
  frame.size = size;
  if (!rootViewController_) return;
  UIViewControllerTransitionCoordinator coordinator;
  rootViewController_->viewWillTransitionToSize(size, coordinator);
  for (auto p = rootViewController_->presentedViewController(); p; p = p->presentedViewController()) {
    p->viewWillTransitionToSize(size, coordinator);
    // Stops a controller that presents itself from looping forever.
    if (p->presentedViewController() == p) break;
  }
  coordinator.run();
  setNeedsLayout();
}

}  // namespace uikit
