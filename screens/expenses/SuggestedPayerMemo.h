#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tallify {

class Trip;

// What the expense editor's payers header suggests for a trip: the name of the party
// furthest behind (suggestedPayer) while that party is behind at all. Finding it is a
// balance pass over the whole trip, so it is made once per state of the trip's context
// (its change count), with one ExpenseTotalsCache, and kept until the context changes:
// laying the editor out, typing in it and opening it again cost nothing, while an unsaved
// edit, an undo or a save of another screen is seen at the next call. The trip's list
// keeps one memo and hands it to each editor it opens. Main thread only.
class SuggestedPayerMemo {
 public:
  // The party's name (empty when it has none), or nothing when every party is settled or
  // there is no trip.
  std::optional<std::string> suggestedPayerName(const Trip* trip);

 private:
  std::weak_ptr<const Trip> trip_;
  uint64_t changeCount_ = 0;
  bool known_ = false;
  std::optional<std::string> name_;
};

}  // namespace tallify
