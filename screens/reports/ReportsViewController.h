#pragma once

#include <any>
#include <memory>

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIViewController.h"
#include "screens/trips/ExpenseListService.h"
#include "screens/trips/ReloadDataEventsDelegate.h"

namespace tallify {

class Trip;

// The report tab of a trip's screen. Until the report screen is built it only says that
// the report is not available yet ("REPORT_NOT_AVAILABLE") and titles itself with the
// trip's name when told to reload.
class ReportsViewController : public uikit::UIViewController, public TripScreen, public ReloadDataEventsDelegate {
 public:
  std::weak_ptr<Trip> trip;
  std::shared_ptr<uikit::UILabel> messageLabel;

  void setTrip(std::weak_ptr<Trip> t) override { trip = std::move(t); }
  void viewDidLoad() override;
  // Titles the navigation item with the trip's name when the trip is there.
  void reloadData(const std::any& sender = {}) override;
};

}  // namespace tallify
