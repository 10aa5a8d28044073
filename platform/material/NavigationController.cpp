/*
 * Builds a navigation controller whose bar defaults to the kit's NavigationBar, even when given a
 * null bar. It runs prepare() right after the base viewDidLoad, so subclasses set up on a loaded
 * view.
 */
#include "platform/material/NavigationController.h"

namespace material {

NavigationController::NavigationController(std::shared_ptr<uikit::UIViewController> rootViewController)
    : NavigationController(std::move(rootViewController), uikit::make<NavigationBar>()) {}

NavigationController::NavigationController(std::shared_ptr<uikit::UIViewController> rootViewController,
                                           std::shared_ptr<uikit::UINavigationBar> bar)
    : uikit::UINavigationController(std::move(rootViewController), bar ? std::move(bar) : uikit::make<NavigationBar>()) {}

void NavigationController::viewDidLoad() {
  uikit::UINavigationController::viewDidLoad();
  prepare();
}

}  // namespace material
