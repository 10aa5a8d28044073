#pragma once

#include <memory>

#include "platform/coredata/ManagedObjectContext.h"

namespace uikit {
class UIViewController;
}

namespace tallify {

class Expense;
class Trip;

// Opens the list of trip members who may join an expense.
class ParticipantsDisplayService {
 public:
  ParticipantsDisplayService() = delete;

  static constexpr const char* kStoryboardName = "Expense";
  static constexpr const char* kSceneIdentifier = "SelectParticipantsController";

  // Pushes the scene "SelectParticipantsController" of "Expense" (multiple selection,
  // reporting to the presenter when it adopts SelectTripMembersViewControllerDelegate)
  // inside the add-member menu titled "PARTICIPANTS_TITLE" onto the presenter's navigation
  // controller. Nothing without a navigation controller or the scene.
  static void showSelectParticipants(uikit::UIViewController& presenter, Trip* trip, Expense* expense,
                                     std::shared_ptr<coredata::ManagedObjectContext> context);
};

}  // namespace tallify
