#pragma once

namespace tallify {

class CoreDataTableViewController;
class Trip;

// Opens a trip's own screen (its expenses and report) over the trip list.
class ExpenseListService {
 public:
  ExpenseListService() = delete;

  // Suspends `listController`'s change tracking at once, so the list ignores its reports
  // while the trip's screen is in front (the list reloads when it reappears), then pushes
  // the trip's screen onto the list's navigation controller.
  //
  // The per-trip screen is not built yet: for now only the suspension happens and nothing
  // is shown.
  static void openTrip(CoreDataTableViewController& listController, Trip* trip);
};

}  // namespace tallify
