#include "app/ShownScreens.h"

namespace tallify {

namespace {

using uikit::UIViewController;

// The controllers presented one over another from `root`, the root first.
std::vector<std::shared_ptr<UIViewController>> presentedChain(const std::shared_ptr<UIViewController>& root) {
  std::vector<std::shared_ptr<UIViewController>> chain;
  for (auto c = root; c; c = c->presentedViewController()) chain.push_back(c);
  return chain;
}

// Every navigation controller at or below `controller` among its children.
void collectNavigations(const std::shared_ptr<UIViewController>& controller,
                        std::vector<std::shared_ptr<uikit::UINavigationController>>& out) {
  if (auto navigation = std::dynamic_pointer_cast<uikit::UINavigationController>(controller)) out.push_back(navigation);
  for (const auto& child : controller->childViewControllers()) collectNavigations(child, out);
}

}  // namespace

ShownScreens::ShownScreens(uikit::UIWindow& window)
    : window_(std::static_pointer_cast<uikit::UIWindow>(window.shared_from_this())) {
  for (const auto& controller : presentedChain(window.rootViewController())) {
    presented_.push_back(controller);
    std::vector<std::shared_ptr<uikit::UINavigationController>> navigations;
    collectNavigations(controller, navigations);
    for (const auto& navigation : navigations) {
      Stack stack(navigation->viewControllers().begin(), navigation->viewControllers().end());
      stacks_.emplace_back(navigation, std::move(stack));
    }
  }
}

void ShownScreens::closeWhatOpenedSince() {
  auto window = window_.lock();
  if (!window) return;
  // The screens presented since: dismissed from the last one of the chain still shown.
  const auto now = presentedChain(window->rootViewController());
  size_t kept = 0;
  while (kept < now.size() && kept < presented_.size() && presented_[kept].lock() == now[kept]) ++kept;
  if (kept > 0 && kept < now.size()) now[kept - 1]->dismissViewControllerAnimated(false);
  // The screens pushed since: popped back to the top each stack had, when that stack still
  // holds every screen it had then, in the same order.
  for (const auto& [weakNavigation, stack] : stacks_) {
    auto navigation = weakNavigation.lock();
    if (!navigation || stack.empty()) continue;
    const auto& current = navigation->viewControllers();
    if (current.size() <= stack.size()) continue;
    bool same = true;
    for (size_t i = 0; i < stack.size() && same; ++i) same = stack[i].lock() == current[i];
    if (!same) continue;
    auto top = current[stack.size() - 1];
    navigation->popToViewController(top, false);
  }
}

}  // namespace tallify
