/*
 * Holds one root controller as a child and shows its view filling a container view made in
 * prepare(), and transition() swaps that root for another controller. The constructor adopts the
 * root as a child, viewDidLoad runs prepare() once, and placeRootView empties the container and
 * adds the current root's view at the container's bounds, so it has to follow every change of
 * root_. Appearance calls for the old and new roots are made around the swap only when this
 * controller is on screen.
 */
#include "platform/material/TransitionController.h"

namespace material {

TransitionController::TransitionController(std::shared_ptr<uikit::UIViewController> rootViewController)
    : root_(std::move(rootViewController)) {
  if (root_) addChildViewController(root_);
}

std::vector<std::shared_ptr<uikit::UIViewController>> TransitionController::childrenForAppearance() const {
  if (root_) return {root_};
  return {};
}

const std::shared_ptr<Button>& TransitionController::tabItem() {
  if (!tabItem_) tabItem_ = uikit::make<Button>();
  return tabItem_;
}

void TransitionController::viewDidLoad() {
  uikit::UIViewController::viewDidLoad();
  prepare();
}

void TransitionController::prepare() {
  auto v = view();
  container_ = std::make_shared<uikit::UIView>(v->bounds());
  // Index 0 puts the container beneath any views a subclass adds afterwards in its own prepare().
  v->insertSubview(container_, 0);
  placeRootView();
}

void TransitionController::placeRootView() {
  if (!container_) return;
  while (!container_->subviews().empty()) container_->subviews().back()->removeFromSuperview();
  if (root_) {
    auto rv = root_->view();
    rv->frame = container_->bounds();
    container_->addSubview(rv);
  }
}

void TransitionController::transition(std::shared_ptr<uikit::UIViewController> to, std::function<void(bool)> completion) {
  if (!to || to == root_ || !transitionAllowed("transition")) {
    if (completion) completion(false);
    return;
  }
  // Holds this controller alive while `to` becomes a child and the old root is removed.
  auto keep = shared_from_this();
  auto old = root_;
  const bool onScreen = isOnScreen();
  {
    TransitionScope scope;
    addChildViewController(to);
    to->view();
    if (onScreen) {
      if (old) old->beginAppearanceTransition(false, true);
      to->beginAppearanceTransition(true, true);
    }
    root_ = to;
    placeRootView();
    if (old) old->removeFromParentViewController();
  }
  if (onScreen) {
    if (old) old->endAppearanceTransition();
    to->endAppearanceTransition();
  }
  if (completion) completion(true);
}

}  // namespace material
