#pragma once

#include <memory>

#include "platform/material/FABMenu.h"
#include "platform/material/TransitionController.h"

namespace material {

enum class FABMenuBacking { none, fade, blur };

// A transition controller with a floating menu over its root; it is the menu's delegate.
// Subclasses fill fabMenu() in prepare() (after calling the base) and may override the
// delegate calls.
class FABMenuController : public TransitionController, public FABMenuDelegate {
  UIKIT_CONTROLLER_CLASS(FABMenuController, TransitionController)

 public:
  explicit FABMenuController(std::shared_ptr<uikit::UIViewController> rootViewController);

  const std::shared_ptr<FABMenu>& fabMenu() const { return fabMenu_; }
  FABMenuBacking fabMenuBacking = FABMenuBacking::blur;

  void prepare() override;

 private:
  std::shared_ptr<FABMenu> fabMenu_;
};

}  // namespace material
