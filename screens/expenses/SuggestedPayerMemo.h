#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/coredata/ContextState.h"
#include "platform/coredata/ObjectID.h"

namespace tallify {

class Trip;

// What the expense editor's payers header suggests for a trip: the name of the party
// furthest behind (suggestedPayer) while that party is behind at all. Finding it is a
// balance pass over the whole trip, so it is made once per state of the trip's context
// (its change count), with one ExpenseTotalsCache, and kept until the context changes:
// laying the editor out, typing in it and opening it again cost nothing, while an unsaved
// edit, an undo or a save of another screen is seen at the next call. The trip is known by
// its ID and its context, so the answer outlives the objects (a trip let go and read again
// is the same trip). Main thread only.
class SuggestedPayerMemo {
 public:
  // The party's name (empty when it has none), or nothing when every party is settled or
  // there is no trip.
  std::optional<std::string> suggestedPayerName(const Trip* trip);

 private:
  coredata::ContextState state_;
  coredata::ObjectID trip_;
  std::optional<std::string> name_;
};

}  // namespace tallify
