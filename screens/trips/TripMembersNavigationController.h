#pragma once

#include <memory>

#include "platform/material/NavigationController.h"

namespace tallify {

// The navigation controller the trip members screen is shown in.
class TripMembersNavigationController : public material::NavigationController {
  TALLIFY_CONTROLLER_CLASS(TripMembersNavigationController, material::NavigationController)

 public:
  using material::NavigationController::NavigationController;
};

}  // namespace tallify
