#pragma once

#include <memory>

#include "screens/trips/TripListEmptyCardService.h"

namespace tallify {

// Builds the card shown in the participant list when every trip member already takes
// part: the trip list's card with the title "PARTICIPANTS_EMPTY_TITLE" and the text
// "PARTICIPANTS_EMPTY_DETAILS".
class ParticipantsEmptyDisplayService : public TripListEmptyCardService {
 public:
  ParticipantsEmptyDisplayService()
      : TripListEmptyCardService("PARTICIPANTS_EMPTY_TITLE", "PARTICIPANTS_EMPTY_DETAILS") {}
  std::shared_ptr<material::Card> makeEmptyCard() { return build(); }
};

}  // namespace tallify
