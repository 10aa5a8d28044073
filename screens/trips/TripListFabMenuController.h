#pragma once

#include <memory>

#include "platform/material/Button.h"
#include "platform/material/TransitionController.h"
#include "platform/uikit/Geometry.h"

namespace tallify {

// The trip list's frame inside the navigation controller: the floating round add-trip
// button over the list's bottom-right corner, and the navigation item (title "Tallify",
// the subtitle "TRIP_LIST_TITLE_DETAILS", a settings button on the right, nothing on the
// left). The root is the trip list.
class TripListFabMenuController : public material::TransitionController {
  TALLIFY_CONTROLLER_CLASS(TripListFabMenuController, material::TransitionController)

 public:
  explicit TripListFabMenuController(std::shared_ptr<uikit::UIViewController> rootViewController)
      : material::TransitionController(std::move(rootViewController)) {}

  static constexpr const char* kTitle = "Tallify";
  static constexpr const char* kSettingsSegue = "settings";

  uikit::Size fabMenuSize{56, 56};
  double bottomInset = 24;
  double rightInset = 24;
  std::shared_ptr<material::FABButton> fabButton;
  std::shared_ptr<material::IconButton> configButton;

  // Fills the navigation item and places the add button (once, when the view loads).
  void prepare() override;

  // The add button: the trip editor for a new trip, presented by the list, which hears its
  // outcome.
  void handleAddNewEventWithButton(uikit::UIControl& button);
  // The settings button: the list performs the segue "settings".
  void settings();
};

}  // namespace tallify
