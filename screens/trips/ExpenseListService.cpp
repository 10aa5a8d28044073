#include "screens/trips/ExpenseListService.h"

#include "screens/trips/CoreDataTableViewController.h"

namespace tallify {

void ExpenseListService::openTrip(CoreDataTableViewController& listController, Trip* trip) {
  (void)trip;
  listController.setSuspendAutomaticTrackingOfChangesInManagedObjectContext(true);
}

}  // namespace tallify
