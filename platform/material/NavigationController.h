#pragma once

#include <memory>

#include "platform/material/NavigationBar.h"
#include "platform/uikit/UINavigationController.h"

namespace material {

// The kit's navigation controller: a UINavigationController with the kit's NavigationBar
// (unless given another bar) and a prepare() hook run once when the view loads.
class NavigationController : public uikit::UINavigationController {
  UIKIT_CONTROLLER_CLASS(NavigationController, uikit::UINavigationController)

 public:
  explicit NavigationController(std::shared_ptr<uikit::UIViewController> rootViewController);
  NavigationController(std::shared_ptr<uikit::UIViewController> rootViewController,
                       std::shared_ptr<uikit::UINavigationBar> bar);

  // Switches the kit's transitions on or off. Visual only.
  bool isMotionEnabled = false;

  void viewDidLoad() override;
  virtual void prepare() {}
};

}  // namespace material
