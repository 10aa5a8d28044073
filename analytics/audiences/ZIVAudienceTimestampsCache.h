#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "analytics/audiences/ZIVResultDataWire.h"
#include "analytics/audiences/ZIVSequenceTimestampsCache.h"
#include "analytics/engine/ZIVAudienceEvaluating.h"
#include "analytics/proto/AudienceMessages.h"
#include "analytics/store/ZIVAudienceFilter.h"

namespace analytics::audiences {

// The times at which filters answered YES during one bundling pass, per audience: the
// latest time of each dynamic or session-scoped filter, and the list of times of each
// sequence filter. The pass makes one cache and hands it to every evaluation; the audience
// manager loads an audience's stored times before it records new ones and writes the
// audience's times from here into every result it updates. Times are seconds since 1970
// as doubles, kept in flat per-filter arrays. Used only on the engine's worker queue.
//
// It is the bundler's cache (analytics::ZIVAudienceTimestampsCache, the seam's type of the
// same name, which the engine cannot see past): the audience component hands these out
// and receives them back on every call of one pass.
class ZIVAudienceTimestampsCache final : public analytics::ZIVAudienceTimestampsCache {
 public:
  ZIVAudienceTimestampsCache() = default;

  // Loads the times stored in `result` (an audience's stored results; none: nothing
  // stored) for `audienceID`, each part at most once per cache, so times recorded during
  // the pass are never overwritten: the dynamic times whole (a later entry of one filter
  // replaces an earlier one), and of each sequence filter only its last stored time.
  // Bytes that do not decode load nothing, and the audience counts as loaded.
  void populateCachedTimestamps(const ZIVFilterResult* result, int32_t audienceID);
  // The same from the stored current results already decoded (null: nothing stored, or
  // bytes that did not decode).
  void populateCachedTimestampsFromResultData(const ZIVPBResultData* current, int32_t audienceID);
  void populateCachedTimestampsFromContent(const ZIVResultDataContent* current, int32_t audienceID);
  // Whether both parts of the audience's stored times are loaded (loading again does nothing).
  bool hasLoadedAudienceID(int32_t audienceID) const {
    return dynamicTimes_.contains(audienceID) && sequenceTimes_.contains(audienceID);
  }

  // Records that `filter` answered YES at `time`: a sequence filter appends (event
  // filters) or replaces (property filters) its list; a dynamic or session-scoped filter
  // keeps the later of its time and `time` (an earlier or equal time logs 5/kZIVCandidateEvaluationTimestampEarlier), and
  // only once its audience was loaded; any other filter records nothing.
  void addEvaluationTimestamp(double time, const ZIVAudienceFilter& filter);

  // The audience's dynamic times, one message per filter in ascending filter ID with the
  // time as whole seconds; empty when there is none.
  std::vector<std::unique_ptr<ZIVPBDynamicFilterResultTimestamp>> dynamicTimestampsForAudienceID(
      int32_t audienceID) const;
  // The audience's sequence times (see ZIVSequenceTimestampsCache), nothing when the
  // audience has no sequence entry.
  std::optional<std::vector<std::unique_ptr<ZIVPBSequenceFilterResultTimestamp>>> sequenceTimestampsForAudienceID(
      int32_t audienceID) const;

  // Both kinds of the audience's times as a result carries them (the two calls above),
  // written into `content`'s time lists.
  void writeTimesForAudienceID(int32_t audienceID, ZIVResultDataContent& content) const;

  // The audience's sequence entry, or null.
  const ZIVSequenceTimestampsCache* sequenceCacheForAudienceID(int32_t audienceID) const;

 private:
  std::map<int32_t, std::map<int32_t, double>> dynamicTimes_;
  std::map<int32_t, ZIVSequenceTimestampsCache> sequenceTimes_;
};

}  // namespace analytics::audiences
