#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "analytics/proto/AudienceMessages.h"

namespace analytics {

// The filter results of one audience as the two bit sets of a ResultData message:
// filter f lives in word f / 64 at bit f % 64 (bit 0 the least significant). "status"
// marks the filters that have a result, "results" those whose result is true.
class FilterResultBits {
 public:
  // Filter IDs from 0 to kMaxFilterID; a set of them never needs more than 16,384 words.
  static constexpr int32_t kMaxFilterID = (1 << 20) - 1;

  FilterResultBits() = default;
  FilterResultBits(std::vector<uint64_t> status, std::vector<uint64_t> results);

  // The words of a ResultData's "status" and "results" slots.
  static FilterResultBits fromResultData(const ZIVPBResultData& data);
  // Writes both bit sets into those slots of `data`, replacing what they held.
  void writeTo(ZIVPBResultData& data) const;

  // Records filter `filterID`'s result, growing both sets as needed. False (and nothing
  // recorded) for an ID outside 0..kMaxFilterID.
  [[nodiscard]] bool record(int32_t filterID, bool result);

  // The filter's result: nullopt when it has none (its status bit is clear, or its word
  // lies beyond the status words), else whether its results bit is set.
  std::optional<bool> result(int32_t filterID) const;

  const std::vector<uint64_t>& status() const { return status_; }
  const std::vector<uint64_t>& results() const { return results_; }

 private:
  std::vector<uint64_t> status_;
  std::vector<uint64_t> results_;
};

}  // namespace analytics
