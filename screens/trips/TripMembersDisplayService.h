#pragma once

#include <memory>

#include "platform/coredata/ManagedObjectContext.h"

namespace uikit {
class UIViewController;
}

namespace tallify {

class Expense;
class Trip;

// Opens the members screen of a trip (modally, over `presenter`). Its changes go to
// `context` and belong to whatever undo group the presenter has open.
class TripMembersDisplayService {
 public:
  TripMembersDisplayService() = delete;

  // Shows the members of `trip` (the scene "TripMembers" of "TripMembers" inside the
  // add-member menu and a navigation controller); with an `expense`, the menu's Done makes
  // every trip member a participant of it. A presenter that adopts ReloadDataEventsDelegate
  // reloads once the presentation has finished and hears the menu's reloads. Nothing when
  // the scene is not registered.
  static void showTripMembers(uikit::UIViewController& presenter, Trip* trip, Expense* expense,
                              std::shared_ptr<coredata::ManagedObjectContext> context);
};

}  // namespace tallify
