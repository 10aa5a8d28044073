#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "analytics/proto/AudienceMessages.h"

namespace analytics {

// A time in seconds as the whole seconds messages carry: truncated toward zero, beyond
// the int64 range the nearest limit, NaN 0. "The same whole second" compares these.
int64_t wholeSeconds(double seconds);

// The times at which one audience's sequence filters answered YES during a bundling pass:
// per filter ID a flat list of times (seconds since 1970) in the order added. Used only on
// the engine's worker queue. Value type.
class ZIVSequenceTimestampsCache {
 public:
  // Nothing for no audience ID.
  static std::optional<ZIVSequenceTimestampsCache> initWithAudienceID(std::optional<int32_t> audienceID);

  int32_t audienceID() const { return audienceID_; }

  // A copy of the filter's times; nothing for no ID or a filter without a list.
  std::optional<std::vector<double>> sequenceTimestampsForFilterID(std::optional<int32_t> filterID) const;

  // An event filter's YES at `time`: appended, unless the last time falls in the same
  // whole second. A time before the last one is logged (5/kZIVAddingSequenceTimestampLessThanLast) and still taken. No ID:
  // nothing happens.
  void addEventFilterTimestamp(double time, std::optional<int32_t> filterID);
  // A property filter's YES at `time`: the list then holds `time` alone. A time before
  // the last one is logged (5/kZIVSettingSequenceTimestampLessThanLast). No ID: nothing happens.
  void setUserPropertyTimestamp(double time, std::optional<int32_t> filterID);

  // One message per filter, in ascending filter ID, each with its times sorted ascending
  // as whole seconds (a filter whose list is empty still gets an entry, without times).
  std::vector<std::unique_ptr<ZIVPBSequenceFilterResultTimestamp>> sequenceFilterResultTimestamps() const;
  // The same entries as filter ID and times.
  std::vector<std::pair<int32_t, std::vector<int64_t>>> sequenceFilterResultSeconds() const;

 private:
  explicit ZIVSequenceTimestampsCache(int32_t audienceID) : audienceID_(audienceID) {}

  int32_t audienceID_;
  std::map<int32_t, std::vector<double>> times_;
};

}  // namespace analytics
