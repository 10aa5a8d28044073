#pragma once

#include <memory>

#include "platform/material/NavigationController.h"

namespace tallify {

// The navigation controller at the root of the window: the trip list's frame at the
// bottom of its stack, the per-trip and settings screens pushed onto it. It colours the
// bar in the theme (background and divider) with white tint and no shadow.
class TripListRootController : public material::NavigationController {
  TALLIFY_CONTROLLER_CLASS(TripListRootController, material::NavigationController)

 public:
  explicit TripListRootController(std::shared_ptr<uikit::UIViewController> rootViewController)
      : material::NavigationController(std::move(rootViewController)) {}
  TripListRootController(std::shared_ptr<uikit::UIViewController> rootViewController,
                         std::shared_ptr<uikit::UINavigationBar> navigationBar)
      : material::NavigationController(std::move(rootViewController), std::move(navigationBar)) {}

  void prepare() override;
};

}  // namespace tallify
