/*
 * Keeps a stack of child view controllers in step with the navigation bar's stack of items: each
 * push, pop and replacement changes both. placeTopView puts only the top child's view in the
 * container between the bar and the toolbar. The controller is the bar's delegate, wired lazily by
 * wireBar, so a back tap reaches shouldPopItem, which defers the real pop to the main queue. Each
 * transition checks transitionAllowed first, sends the will-callbacks inside a TransitionScope and
 * the did-callbacks after it closes. Throughout, it holds a strong reference to itself because
 * those callbacks may release it.
 */
#include "platform/uikit/UINavigationController.h"

#include <algorithm>

#include "platform/dispatch/Queue.h"
#include "platform/uikit/ProgrammingError.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/ValidationDelegate.h"

namespace uikit {

UINavigationController::UINavigationController() : UINavigationController(nullptr, nullptr) {}

UINavigationController::UINavigationController(std::shared_ptr<UIViewController> rootViewController)
    : UINavigationController(std::move(rootViewController), nullptr) {}

// The root screen's item goes onto the bar directly, with no appearance callbacks, as the view is
// not loaded yet.
UINavigationController::UINavigationController(std::shared_ptr<UIViewController> rootViewController,
                                               std::shared_ptr<UINavigationBar> bar)
    : bar_(bar ? std::move(bar) : make<UINavigationBar>()),
      toolbar_(make<UIToolbar>(Rect::make(0, UIScreen::kHeight - UIScreen::kBottomBarHeight, UIScreen::kWidth,
                                          UIScreen::kBottomBarHeight))) {
  if (rootViewController) {
    addChildViewController(rootViewController);
    bar_->pushNavigationItem(rootViewController->navigationItem(), false);
  }
}

std::shared_ptr<UIViewController> UINavigationController::topViewController() const {
  const auto& stack = childViewControllers();
  return stack.empty() ? nullptr : stack.back();
}

std::shared_ptr<UIViewController> UINavigationController::visibleViewController() {
  if (auto presented = presentedViewController()) return presented;
  return topViewController();
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::childrenForAppearance() const {
  if (auto top = topViewController()) return {top};
  return {};
}

const std::shared_ptr<UINavigationBar>& UINavigationController::navigationBar() {
  wireBar();
  return bar_;
}

void UINavigationController::wireBar() {
  // Runs lazily rather than in the constructor because weak_from_this is empty until a shared_ptr
  // owns the controller; a delegate already set on the bar is kept.
  if (bar_->delegate.expired() && !weak_from_this().expired()) bar_->delegate = weakAs<UINavigationBarDelegate>(this);
}

void UINavigationController::loadView() {
  auto root = std::make_shared<UIView>(UIScreen::bounds());
  setView(root);
  wireBar();
  root->addSubview(bar_);
  root->addSubview(toolbar_);
  toolbar_->hidden = toolbarHidden_;
  bar_->hidden = navigationBarHidden_;
  placeTopView();
}

void UINavigationController::placeTopView() {
  auto container = viewIfLoaded();
  if (!container) return;
  auto top = topViewController();
  // Views of lower screens are taken out of the container, leaving only the top one's.
  for (auto& child : childViewControllers()) {
    if (child == top) continue;
    if (auto v = child->viewIfLoaded(); v && v->superview() == container.get()) v->removeFromSuperview();
  }
  if (top) {
    auto v = top->view();
    const double topInset = navigationBarHidden_ ? 0 : UIScreen::kTopBarHeight;
    const double bottomInset = toolbarHidden_ ? 0 : UIScreen::kBottomBarHeight;
    // The top view fills what the bars leave. With the bar shown and the toolbar hidden (the
    // defaults), it starts at kTopBarHeight and is kTopBarHeight shorter than the container.
    v->frame = Rect::make(0, topInset, container->frame.width(), container->frame.height() - topInset - bottomInset);
    // Inserted at index 0 so the bar and toolbar stay drawn above it.
    if (v->superview() != container.get()) container->insertSubview(v, 0);
    toolbar_->items = top->toolbarItems;
  }
}

void UINavigationController::pushViewController(const std::shared_ptr<UIViewController>& controller, bool animated) {
  if (!controller) return;
  const auto& stack = childViewControllers();
  if (std::find(stack.begin(), stack.end(), controller) != stack.end()) {
    throw ProgrammingError("Pushing the same view controller instance more than once is not supported");
  }
  if (controller->parentViewController()) {
    throw ProgrammingError("Pushing a view controller that is already the child of another container");
  }
  if (!transitionAllowed("push")) return;
  wireBar();
  auto keepSelf = shared_from_this();
  auto old = topViewController();
  const bool onScreen = isOnScreen();
  {
    TransitionScope scope;
    addChildViewController(controller);
    // The view is loaded before any callback, even when the controller is off screen.
    controller->view();
    controller->setMovingToParent(true);
    if (onScreen) {
      if (old) {
        if (auto v = old->viewIfLoaded()) v->endEditing(true);
        old->beginAppearanceTransition(false, animated);
      }
      controller->beginAppearanceTransition(true, animated);
    }
    bar_->pushNavigationItem(controller->navigationItem(), animated);
    placeTopView();
  }
  if (onScreen) {
    if (old) old->endAppearanceTransition();
    controller->endAppearanceTransition();
  }
  controller->setMovingToParent(false);
}

std::shared_ptr<UIViewController> UINavigationController::popViewControllerAnimated(bool animated) {
  return popTop(animated, true);
}

// popBarItem is false when the bar has already popped its item, as when called from didPopItem.
std::shared_ptr<UIViewController> UINavigationController::popTop(bool animated, bool popBarItem) {
  const auto& stack = childViewControllers();
  if (stack.size() < 2) return nullptr;
  if (!transitionAllowed("pop")) return nullptr;
  wireBar();
  auto keepSelf = shared_from_this();
  auto top = stack.back();
  auto below = stack[stack.size() - 2];
  const bool onScreen = isOnScreen();
  {
    TransitionScope scope;
    if (auto v = top->viewIfLoaded()) v->endEditing(true);
    top->setMovingFromParent(true);
    if (onScreen) {
      top->beginAppearanceTransition(false, animated);
      below->beginAppearanceTransition(true, animated);
    }
    // The screen leaves the stack before the bar pops. With three screens and three items, two
    // screens against three items makes shouldPopItem answer true, and after the bar pops,
    // didPopItem sees two against two and pops nothing more.
    top->removeFromParentViewController();
    // The bar asks the rule, which agrees: there are now fewer screens than items.
    if (popBarItem) bar_->popNavigationItem(animated);
    placeTopView();
    if (auto v = top->viewIfLoaded()) v->removeFromSuperview();
  }
  if (onScreen) {
    top->endAppearanceTransition();
    below->endAppearanceTransition();
  }
  top->setMovingFromParent(false);
  return top;
}

void UINavigationController::setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers,
                                                bool animated) {
  if (!transitionAllowed("setViewControllers")) return;
  wireBar();
  auto keepSelf = shared_from_this();
  auto oldStack = childViewControllers();
  auto oldTop = topViewController();
  auto newTop = controllers.empty() ? nullptr : controllers.back();
  const bool onScreen = isOnScreen();
  {
    TransitionScope scope;
    // Appearance callbacks are sent only when the top screen changes; reordering lower screens
    // stays silent.
    if (onScreen && oldTop != newTop) {
      if (oldTop) {
        if (auto v = oldTop->viewIfLoaded()) v->endEditing(true);
        oldTop->beginAppearanceTransition(false, animated);
      }
      if (newTop) newTop->beginAppearanceTransition(true, animated);
    }
    // Screens missing from the new list lose their view from the container and leave the children.
    for (auto& old : oldStack) {
      if (std::find(controllers.begin(), controllers.end(), old) == controllers.end()) {
        if (auto v = old->viewIfLoaded(); v && v->superview() == viewIfLoaded().get()) v->removeFromSuperview();
        old->removeFromParentViewController();
      }
    }
    // Re-add in the new order.
    for (auto& c : controllers) c->removeFromParentViewController();
    // The bar gets the new screens' items in the same order, replacing its stack in one step
    // without asking the delegate.
    std::vector<std::shared_ptr<UINavigationItem>> items;
    for (auto& c : controllers) {
      addChildViewController(c);
      items.push_back(c->navigationItem());
    }
    bar_->setItems(std::move(items), animated);
    placeTopView();
  }
  if (onScreen && oldTop != newTop) {
    if (oldTop) oldTop->endAppearanceTransition();
    if (newTop) newTop->endAppearanceTransition();
  }
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToRootViewControllerAnimated(bool animated) {
  const auto& stack = childViewControllers();
  if (stack.size() < 2) return {};
  return popToViewController(stack.front(), animated);
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToViewController(
    const std::shared_ptr<UIViewController>& controller, bool animated) {
  auto stack = childViewControllers();
  auto it = std::find(stack.begin(), stack.end(), controller);
  // Nothing to pop when the screen is not in the stack or is already the top.
  if (it == stack.end() || it + 1 == stack.end()) return {};
  std::vector<std::shared_ptr<UIViewController>> popped(it + 1, stack.end());
  std::vector<std::shared_ptr<UIViewController>> kept(stack.begin(), it + 1);
  // During another transition setViewControllers would be ignored without telling the caller. So
  // the check is made here: transitionAllowed is called only for its warning, and the answer is
  // empty rather than screens that were never popped.
  if (UIApplication::shared()->transitionDepth > 0) {
    transitionAllowed("popToViewController");
    return {};
  }
  setViewControllers(std::move(kept), animated);
  return popped;
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool animated) {
  (void)animated;
  navigationBarHidden_ = hidden;
  bar_->hidden = hidden;
  // Placing the top view again applies the new top inset; setToolbarHidden does the same for the
  // bottom.
  placeTopView();
}

void UINavigationController::setToolbarHidden(bool hidden, bool animated) {
  (void)animated;
  toolbarHidden_ = hidden;
  toolbar_->hidden = hidden;
  placeTopView();
}

bool UINavigationController::shouldPopItem(UINavigationBar& navigationBar, UINavigationItem& item) {
  (void)item;
  if (navigationBar.items().empty()) return false;
  // A pop done in code has already removed its screen, so the bar may go ahead.
  if (viewControllers().size() < navigationBar.items().size()) return true;
  auto top = topViewController();
  if (auto* validating = dynamic_cast<ValidationDelegate*>(top.get()); validating && !validating->validate()) {
    for (auto& subview : navigationBar.subviews()) {
      // Restores the back button the tap dimmed, since it stays on screen when the pop is refused.
      if (subview->alpha > 0 && subview->alpha < 1) subview->alpha = 1;
    }
    return false;
  }
  auto self = std::static_pointer_cast<UINavigationController>(shared_from_this());
  // Answers false so the bar does not pop by itself; the queued pop removes the screen first and
  // then pops the bar, reaching the rule's second case. The block holds the controller strongly
  // until it runs.
  dispatch::Queue::main()->async([self] { self->popViewControllerAnimated(true); });
  return false;
}

void UINavigationController::didPopItem(UINavigationBar& navigationBar, UINavigationItem& item) {
  (void)item;
  // Covers a bar that popped its item without going through popTop: the leftover screen is popped
  // here, without popping the bar again.
  if (viewControllers().size() > navigationBar.items().size()) popTop(true, false);
}

void UINavigationController::viewWillTransitionToSize(Size size, UIViewControllerTransitionCoordinator& coordinator) {
  UIViewController::viewWillTransitionToSize(size, coordinator);
}

}  // namespace uikit
