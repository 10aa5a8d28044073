#include "screens/trips/TripMembersDisplayService.h"

namespace tallify {

void TripMembersDisplayService::showTripMembers(uikit::UIViewController& presenter, Trip* trip, Expense* expense,
                                                std::shared_ptr<coredata::ManagedObjectContext> context) {
  (void)presenter, (void)trip, (void)expense, (void)context;
}

}  // namespace tallify
