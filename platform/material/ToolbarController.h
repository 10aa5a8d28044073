#pragma once

#include <memory>

#include "platform/material/Toolbar.h"
#include "platform/material/TransitionController.h"

namespace material {

// A transition controller with the kit's Toolbar across its top; the root fills the rest.
class ToolbarController : public TransitionController {
  UIKIT_CONTROLLER_CLASS(ToolbarController, TransitionController)

 public:
  explicit ToolbarController(std::shared_ptr<uikit::UIViewController> rootViewController);

  const std::shared_ptr<Toolbar>& toolbar() const { return toolbar_; }
  void prepare() override;

 private:
  std::shared_ptr<Toolbar> toolbar_;
};

}  // namespace material
