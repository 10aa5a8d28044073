#pragma once

#include <any>
#include <memory>

#include "platform/material/Button.h"
#include "platform/material/ToolbarController.h"
#include "screens/trips/ReloadDataEventsDelegate.h"

namespace tallify {

// The report tab's container: the kit's toolbar above the report. Titles its tab item
// "REPORT_TAB_TITLE" and passes reloadData on to its children that adopt the protocol.
class ReportsNavigationController : public material::ToolbarController, public ReloadDataEventsDelegate {
 public:
  explicit ReportsNavigationController(std::shared_ptr<uikit::UIViewController> rootViewController)
      : material::ToolbarController(std::move(rootViewController)) {}

  // Made by the report screen when it is built; empty until then.
  std::shared_ptr<material::IconButton> emailButton;
  std::shared_ptr<material::IconButton> currenciesButton;
  std::shared_ptr<material::IconButton> suggestedTransactionsButton;

  void prepare() override;
  void reloadData(const std::any& sender = {}) override;
};

}  // namespace tallify
