#pragma once

#include <any>
#include <memory>

#include "platform/coredata/HeldObject.h"
#include "platform/material/Button.h"
#include "platform/material/TransitionController.h"
#include "platform/uikit/Geometry.h"
#include "screens/trips/ReloadDataEventsDelegate.h"

namespace tallify {

class Trip;

// The expense tab of a trip's screen: the expense list with the orange add button floating
// in its bottom-right corner. The button opens the expense editor for a new expense.
class ExpenseListButtonController : public material::TransitionController, public ReloadDataEventsDelegate {
  TALLIFY_CONTROLLER_CLASS(ExpenseListButtonController, material::TransitionController)

 public:
  explicit ExpenseListButtonController(std::shared_ptr<uikit::UIViewController> rootViewController)
      : material::TransitionController(std::move(rootViewController)) {}

  uikit::Size fabMenuSize{56, 56};
  double bottomInset = 24;
  double rightInset = 24;
  std::shared_ptr<material::FABButton> fabButton;
  coredata::HeldObject<Trip> trip;

  // Makes the add button (white plus on orange) in its corner, then titles the tab item
  // "EXPENSES_LIST_TAB_TITLE" in white.
  void prepare() override;
  // When the first child is the expense list: the editor for a new expense of `trip`.
  void handleAddNewEventWithButton(uikit::UIControl& sender);
  // Passes the call on to every child that adopts the protocol.
  void reloadData(const std::any& sender = {}) override;
};

}  // namespace tallify
