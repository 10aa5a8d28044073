/*
 * Lays out a transition controller with a toolbar across the top of its view, kTopBarHeight tall,
 * and shrinks the container to the height left below it. The frames use the view's size at the
 * time prepare() runs, after the base preparation.
 */
#include "platform/material/ToolbarController.h"

#include "platform/uikit/UIScreen.h"

namespace material {

ToolbarController::ToolbarController(std::shared_ptr<uikit::UIViewController> rootViewController)
    : TransitionController(std::move(rootViewController)), toolbar_(uikit::make<Toolbar>()) {}

void ToolbarController::prepare() {
  TransitionController::prepare();
  auto v = view();
  toolbar_->frame = uikit::Rect::make(0, 0, v->frame.width(), uikit::UIScreen::kTopBarHeight);
  v->addSubview(toolbar_);
  container()->frame = uikit::Rect::make(0, uikit::UIScreen::kTopBarHeight, v->frame.width(),
                                         v->frame.height() - uikit::UIScreen::kTopBarHeight);
}

}  // namespace material
