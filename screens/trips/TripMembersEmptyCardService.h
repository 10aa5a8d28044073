#pragma once

#include <memory>

#include "screens/trips/TripListEmptyCardService.h"

namespace tallify {

// Builds the card that fills the trip members screen while the trip has no member: the
// trip list's card with the title "TRIP_MEMBERS_TITLE" and the text "TRIP_MEMBERS_SUBTITLE".
class TripMembersEmptyCardService : public TripListEmptyCardService {
 public:
  TripMembersEmptyCardService() : TripListEmptyCardService("TRIP_MEMBERS_TITLE", "TRIP_MEMBERS_SUBTITLE") {}
  std::shared_ptr<material::Card> makeEmptyCard() { return build(); }
};

}  // namespace tallify
