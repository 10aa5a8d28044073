#include "screens/expenses/ParticipantsDisplayService.h"

namespace tallify {

void ParticipantsDisplayService::showSelectParticipants(uikit::UIViewController& presenter, Trip* trip,
                                                        Expense* expense,
                                                        std::shared_ptr<coredata::ManagedObjectContext> context) {
  (void)presenter, (void)trip, (void)expense, (void)context;
}

}  // namespace tallify
