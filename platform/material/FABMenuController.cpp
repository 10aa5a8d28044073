/*
 * Builds a transition controller that carries a floating menu; once prepared, it makes itself the
 * menu's delegate and puts the menu over its view.
 */
#include "platform/material/FABMenuController.h"

namespace material {

FABMenuController::FABMenuController(std::shared_ptr<uikit::UIViewController> rootViewController)
    : TransitionController(std::move(rootViewController)), fabMenu_(uikit::make<FABMenu>()) {}

void FABMenuController::prepare() {
  TransitionController::prepare();
  fabMenu_->delegate = uikit::weakAs<FABMenuDelegate>(this);
  view()->addSubview(fabMenu_);
}

}  // namespace material
