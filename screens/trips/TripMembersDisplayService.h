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

  // Shows the members of `trip`; with an `expense`, the members screen picks them for it.
  //
  // The members screen is not built yet: for now nothing is presented.
  static void showTripMembers(uikit::UIViewController& presenter, Trip* trip, Expense* expense,
                              std::shared_ptr<coredata::ManagedObjectContext> context);
};

}  // namespace tallify
