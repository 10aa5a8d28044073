#pragma once

#include "platform/material/NavigationController.h"

namespace tallify {

// The navigation controller around the add-payer flow; it only styles its bar in the
// theme's colours (no shadow, a light divider, white tint).
class PayersNavigationController : public material::NavigationController {
  TALLIFY_CONTROLLER_CLASS(PayersNavigationController, material::NavigationController)

 public:
  using material::NavigationController::NavigationController;
  void prepare() override;
};

}  // namespace tallify
