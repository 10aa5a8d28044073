/*
 * Keeps each audience's filter answers as status and result bit words in one stored row per
 * audience, and runs the passes that update them. An evaluation reads every filter stored under
 * one event or property name and reads each audience's row lazily through AudienceResults. It asks
 * a filter only when shouldEvaluateFilter allows, records the bit its per-kind rule picks, and
 * notes YES times in the timestamps cache. It then writes all changed rows in one call, and
 * savedBits_ keeps the bytes and bits last written so an identical row is not decoded again.
 * Configuration prunes stale results and refills both filter tables with internally named filters;
 * bundling turns each answered row into a leaf and moves its current results into previous; a
 * session start clears session-scoped bits.
 */
#include "analytics/audiences/ZIVAudience.h"

#include <algorithm>
#include <functional>
#include <map>
#include <span>
#include <variant>

#include "analytics/audiences/ZIVAudienceDefinition.h"
#include "analytics/audiences/ZIVAudienceLog.h"
#include "analytics/audiences/ZIVFilterEvaluation.h"
#include "analytics/audiences/ZIVMessageItems.h"
#include "analytics/audiences/ZIVResultDataWire.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVRemoteConfig.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/FilterResultBits.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/store/ZIVDisplayNames.h"
#include "analytics/names/ZIVNameTables.h"

namespace analytics {

namespace {

using TimestampsCache = audiences::ZIVAudienceTimestampsCache;

// Both bounds are inclusive: IDs from 0 to kMaxFilterID pass. Passes and clearBits skip any other
// ID before touching bits or the database.
bool validFilterID(int32_t filterID) { return filterID >= 0 && filterID <= FilterResultBits::kMaxFilterID; }

std::unique_ptr<ZIVPBResultData> decodeResultData(const std::vector<uint8_t>& bytes) {
  return ZIVPBResultData::fromBuffer(bytes);
}

// A message that fails to serialise becomes empty bytes, and readers here treat empty current
// results as no stored result.
std::vector<uint8_t> encode(const NanoMessageBase& message) { return message.protoBuffer().value_or(std::vector<uint8_t>{}); }

// A database read or write failed when it answered nothing/false together with an error.
bool failed(const foundation::Error& error) { return !error.domain.empty(); }

// Whether `bits`, decoded from an audience's stored current results (`data`, null when they
// did not decode), hold YES for the filter. Bits without status or result words log 2/kZIVAudienceFilterResultNonNil
// and answer NO.
bool isTrueInStoredBits(int32_t audienceID, const ZIVPBResultData* data, const FilterResultBits& bits,
                        int32_t filterID) {
  // Either word list being empty means the stored answers are incomplete. `data` is used only to
  // describe the row in the log line.
  if (bits.status().empty() || bits.results().empty()) {
    audienceLog(kZIVAudienceFilterResultNonNil, {audienceID, describeMessage(data)});
    return false;
  }
  // Only an explicit true counts: an empty optional and a stored false both answer NO.
  return bits.result(filterID) == std::optional<bool>(true);
}

// An audience's result to store: `bits` with all the audience's times held in `cache`.
ZIVFilterResult encodedResult(int32_t audienceID, const FilterResultBits& bits, std::vector<uint8_t> previous,
                              const TimestampsCache& cache) {
  // The timestamp lists start empty and the cache fills in every time it holds for this audience,
  // so the row carries all of them and not only those touched by the latest answer.
  audiences::ZIVResultDataContent content{bits.status(), bits.results(), {}, {}};
  cache.writeTimesForAudienceID(audienceID, content);
  // Previous results pass through unchanged; only bundling moves current results into previous.
  return ZIVFilterResult::initWithAudienceID(audienceID, audiences::encodeResultDataContent(content),
                                             std::move(previous));
}

using SavedBits = std::map<int32_t, ZIVAudience::SavedBits>;

// One audience's results during an evaluation pass: the stored row as read, its current
// results read at most once (not at all when they are bytes this component saved), and
// the answers recorded since.
class AudienceResults {
 public:
  // With no row, or a row with empty current results, bits_ stays empty and the audience counts as
  // having no answers yet.
  AudienceResults(std::optional<ZIVFilterResult> row, const SavedBits& saved) : stored_(std::move(row)) {
    if (!stored_ || stored_->currentResults().empty()) return;
    // The saved bits are reused only when the row's bytes equal the exact bytes this component
    // last wrote. Anything that rewrote the row since makes the bytes differ and forces a fresh
    // decode.
    if (auto known = saved.find(stored_->audienceID());
        known != saved.end() && known->second.bytes == stored_->currentResults()) {
      bits_ = known->second.bits;
      return;
    }
    // A row that does not decode leaves bits_ empty, which isTrue then reports through the NonNil
    // log as NO.
    if (const auto* content = storedContent()) bits_ = FilterResultBits(content->status, content->results);
  }

  // As isFilterResultTrueForFilterID answers for the result stored so far.
  bool isTrue(int32_t filterID) {
    // Once an answer has been recorded in this pass, the in-memory bits decide alone, without
    // logging or looking at the stored row.
    if (updated_) return bits_.result(filterID) == std::optional<bool>(true);
    if (!stored_ || stored_->currentResults().empty()) return false;
    // The message is handed over only when the bits are incomplete, so a well-formed row is never
    // decoded as a message just for a log line.
    const bool complete = !bits_.status().empty() && !bits_.results().empty();
    return isTrueInStoredBits(stored_->audienceID(), complete ? nullptr : storedMessage(), bits_, filterID);
  }

  // The stored current results as read (null: no row, no current results, or bytes that
  // do not decode): straight from the bytes when they are the encoder's own form, else
  // through the message.
  const audiences::ZIVResultDataContent* storedContent() {
    // read_ is set even when nothing could be read, so a missing or undecodable row is not tried
    // again on each call.
    if (!read_ && stored_ && !stored_->currentResults().empty()) {
      content_ = audiences::readResultDataContent(stored_->currentResults());
      // The fallback goes through storedMessage, so a row already decoded as a message for logging
      // is not decoded twice.
      if (!content_) {
        if (const auto* data = storedMessage()) content_ = audiences::resultDataContentOf(*data);
      }
    }
    read_ = true;
    return content_ ? &*content_ : nullptr;
  }

  // The stored current results decoded as a message, at most once (null as above).
  const ZIVPBResultData* storedMessage() {
    // decoded_ also remembers a failed decode, so a null answer is cached like a real one.
    if (!decoded_ && stored_ && !stored_->currentResults().empty()) data_ = decodeResultData(stored_->currentResults());
    decoded_ = true;
    return data_.get();
  }

  // False (nothing recorded) for a filter ID the bits cannot hold.
  bool record(int32_t filterID, bool answer) {
    // updated_ flips only on a successful record, so an ID the bits cannot hold never marks the
    // audience as changed or causes a save.
    if (!bits_.record(filterID, answer)) return false;
    updated_ = true;
    return true;
  }

  bool updated() const { return updated_; }
  const FilterResultBits& bits() const { return bits_; }
  // An audience with no row starts with empty previous results, which bundling later reports as a
  // new audience.
  std::vector<uint8_t> previousResults() const { return stored_ ? stored_->previousResults() : std::vector<uint8_t>{}; }

 private:
  std::optional<ZIVFilterResult> stored_;
  // content_/read_ and data_/decoded_ are separate lazy caches: the content can come straight from
  // the bytes without any message decode.
  std::optional<audiences::ZIVResultDataContent> content_;
  bool read_ = false;
  std::unique_ptr<ZIVPBResultData> data_;
  bool decoded_ = false;
  // Starts from the stored or saved bits and absorbs each recorded answer; save() encodes exactly
  // these bits.
  FilterResultBits bits_;
  bool updated_ = false;
};

// A stored filter as one pass read it, with its prepared form when the component's cache
// already kept one for its bytes (its flags then come from that decode, not a new one).
template <class Filter, class Prepared>
struct ReadFilter {
  Filter filter;
  // Null when the cache kept no prepared form for these bytes; evaluation then goes through the
  // cache's evaluate call on the stored filter.
  std::shared_ptr<const Prepared> prepared;
};
using ReadEventFilter = ReadFilter<ZIVEventFilter, ZIVPreparedEventFilter>;
using ReadPropertyFilter = ReadFilter<ZIVPropertyFilter, ZIVPreparedPropertyFilter>;

// The rows of one name, each made a filter record with its flags: those of the filter
// `preparedFilters` keeps for its bytes, else of the stored message decoded whole.
template <class Read, class Prepared>
bool readFilters(ZIVDatabase& database,
                 bool (ZIVDatabase::*readRows)(const std::string&, const ZIVDatabase::AudienceFilterRowReader&,
                                               foundation::Error*),
                 const ZIVPreparedFilterCache& preparedFilters,
                 std::shared_ptr<const Prepared> (ZIVPreparedFilterCache::*kept)(std::span<const uint8_t>) const,
                 ZIVAudienceFilterFlags (*flagsFromData)(std::span<const uint8_t>), const std::string& name,
                 std::vector<Read>& out, foundation::Error* error) {
  // Member pointers let one body serve event and property filters. Rows are appended to `out`,
  // which is not cleared, and a false return carries the database's error.
  return (database.*readRows)(
      name,
      [&](const ZIVDatabase::AudienceFilterRow& row) {
        auto prepared = (preparedFilters.*kept)(row.data);
        const ZIVAudienceFilterFlags flags = prepared ? prepared->flags : flagsFromData(row.data);
        // The row supplies the audience ID, the filter ID and a copy of the bytes; the name passed
        // in becomes the filter's name.
        out.push_back({decltype(Read::filter)::initWithAudienceID(row.audienceID, row.filterID, name,
                                                                  {row.data.begin(), row.data.end()}, flags),
                       std::move(prepared)});
      },
      error);
}

// One evaluation pass over the filters of one name: each audience's stored result read
// and decoded at most once, the answers recorded in its bits, and each changed result
// encoded once when saved. An audience's times change only right before one of its
// answers is recorded, so the times at the end are those of its last answer.
template <class Read>
struct FilterPass {
  using Filter = decltype(Read::filter);
  ZIVDatabase& database;
  TimestampsCache& cache;
  SavedBits& saved;
  double timestamp;
  // An empty result means the filter gave no answer: it is skipped, and the stored bit and the
  // times stay as they are.
  std::function<std::optional<bool>(const Read&)> answerOf;
  // Maps (answer, stored YES) to the bit to record. Events OR the two, so a NO never clears a YES;
  // properties use shouldTakeNewPropertyResult.
  std::function<bool(const Filter&, bool answer, bool current)> take;
  // One entry per audience met in this pass, added in filter order; std::map makes save() visit
  // audiences in ascending ID.
  std::map<int32_t, AudienceResults> audiences;

  // False after `readFailure` is logged by the caller (error filled).
  bool run(const std::vector<Read>& filters, foundation::Error* error) {
    for (const auto& read : filters) {
      const Filter& filter = read.filter;
      // Invalid IDs are skipped before any read, so they never cost a result query.
      if (!validFilterID(filter.filterID())) continue;
      const int32_t audienceID = filter.audienceID();
      auto found = audiences.find(audienceID);
      if (found == audiences.end()) {
        foundation::Error readError;
        // Read once per audience per pass; later filters of the same audience reuse the entry and
        // see the answers already recorded in it.
        auto row = database.filterResultForAudienceID(audienceID, &readError);
        // A missing row with no error is an audience with no stored result and gets an empty
        // entry. Only a missing row with an error stops the pass, and nothing from it is saved.
        if (!row && failed(readError)) {
          *error = readError;
          return false;
        }
        found = audiences.emplace(audienceID, AudienceResults(std::move(row), saved)).first;
      }
      AudienceResults& results = found->second;
      const bool current = results.isTrue(filter.filterID());
      // Example: a stored YES on a filter that is neither dynamic, sequence nor session-scoped is
      // skipped unevaluated, whereas a stored NO or an absent answer is always evaluated.
      if (!ZIVAudience::shouldEvaluateFilter(filter, current)) continue;
      auto answer = answerOf(read);
      if (!answer) continue;
      // Its first call for the audience in a pass comes before any answer is recorded:
      // the stored times are those of the row as read.
      if (!cache.hasLoadedAudienceID(audienceID)) {
        cache.populateCachedTimestampsFromContent(results.storedContent(), audienceID);
      }
      // Only a YES adds a time; a NO leaves the audience's times as loaded.
      if (*answer) cache.addEvaluationTimestamp(timestamp, filter);
      (void)results.record(filter.filterID(), take(filter, *answer, current));
    }
    return true;
  }

  // When this is false the caller skips save(), so a pass that recorded nothing makes no write.
  bool changedAny() const {
    return std::any_of(audiences.begin(), audiences.end(), [](const auto& entry) { return entry.second.updated(); });
  }

  // Saves every changed result with one write, and remembers their bits.
  bool save(foundation::Error* error) {
    std::vector<ZIVFilterResult> out;
    for (const auto& [audienceID, results] : audiences) {
      // Each changed audience is encoded once here, taking its times from the shared cache as they
      // stand at the end of the pass.
      if (results.updated()) out.push_back(encodedResult(audienceID, results.bits(), results.previousResults(), cache));
    }
    // All changed rows go in one updateFilterResults call. On failure savedBits_ is untouched, so
    // later passes decode those rows afresh.
    if (!database.updateFilterResults(out, error)) return false;
    // Remembers exactly the bytes written, so the next pass that finds these bytes reuses the
    // bits; insert_or_assign replaces an older entry for the audience.
    for (auto& result : out) {
      saved.insert_or_assign(result.audienceID(),
                             ZIVAudience::SavedBits{result.currentResults(), audiences.at(result.audienceID()).bits()});
    }
    return true;
  }
};

// A copy of `filter`'s message with public names made internal.
std::unique_ptr<ZIVPBEventFilter> internalEventFilter(const ZIVPBEventFilter& filter) {
  auto copy = ZIVPBEventFilter::fromInfo(filter.messageInfo());
  if (auto name = NanoGetString(copy.get(), event_filter_slot::kEventName)) {
    // A name with no internal counterpart is left as it is.
    if (auto internal = publicToInternalEventNames().internalNameFor(*name)) {
      NanoSetString(copy.get(), event_filter_slot::kEventName, *internal);
    }
  }
  // Parameter items are renamed one by one and written back only when at least one changed, so an
  // unchanged list is not rewritten.
  auto parameters = messageItems<ZIVPBFilter>(copy.get(), event_filter_slot::kFilters);
  bool changed = false;
  for (auto& parameter : parameters) {
    auto name = NanoGetString(parameter.get(), filter_slot::kParamName);
    if (!name) continue;
    if (auto internal = publicToInternalParameterNames().internalNameFor(*name)) {
      NanoSetString(parameter.get(), filter_slot::kParamName, *internal);
      changed = true;
    }
  }
  if (changed) setMessageItems(*copy, event_filter_slot::kFilters, std::move(parameters));
  return copy;
}

std::unique_ptr<ZIVPBPropertyFilter> internalPropertyFilter(const ZIVPBPropertyFilter& filter) {
  auto copy = ZIVPBPropertyFilter::fromInfo(filter.messageInfo());
  // Only the property name is mapped here.
  if (auto name = NanoGetString(copy.get(), property_filter_slot::kPropertyName)) {
    if (auto internal = publicToInternalUserPropertyNames().internalNameFor(*name)) {
      NanoSetString(copy.get(), property_filter_slot::kPropertyName, *internal);
    }
  }
  return copy;
}

// Clears the bits of `filterIDs` in `words` (IDs whose word lies beyond them have none).
void clearBits(std::vector<uint64_t>& words, const std::vector<int32_t>& filterIDs) {
  for (int32_t filterID : filterIDs) {
    if (!validFilterID(filterID)) continue;
    // Example: filter ID 70 lives in word 1, bit 6; if only one word is stored it is left alone.
    const size_t word = static_cast<size_t>(filterID) / 64;
    if (word < words.size()) words[word] &= ~(uint64_t{1} << (filterID % 64));
  }
}

}  // namespace

std::unique_ptr<ZIVAudience> ZIVAudience::initWithDatabase(std::shared_ptr<ZIVDatabase> database) {
  // A null database gives no component, which the install factory turns into no evaluator.
  if (!database) return nullptr;
  return std::unique_ptr<ZIVAudience>(new ZIVAudience(std::move(database)));
}

// --- Rules.

bool ZIVAudience::isFilterResultTrueForFilterID(const ZIVFilterResult* result, int32_t filterID) {
  // No row, or empty current results, answers NO without logging; only a row whose bytes do not
  // yield both word lists is logged.
  if (!result || result->currentResults().empty()) return false;
  auto data = decodeResultData(result->currentResults());
  // A row that does not decode yields empty bits, and so the NonNil log and NO.
  auto bits = data ? FilterResultBits::fromResultData(*data) : FilterResultBits();
  return isTrueInStoredBits(result->audienceID(), data.get(), bits, filterID);
}

std::optional<ZIVFilterResult> ZIVAudience::updatedFilterResultWithFilterID(int32_t filterID, int32_t audienceID,
                                                                            const ZIVFilterResult* current,
                                                                            bool answer,
                                                                            const TimestampsCache& cache) {
  FilterResultBits bits;
  // A missing or undecodable row starts from empty bits, so the result then holds only this one
  // answer.
  if (current && !current->currentResults().empty()) {
    if (auto data = decodeResultData(current->currentResults())) bits = FilterResultBits::fromResultData(*data);
  }
  // record refuses IDs the bit sets cannot hold, and the caller then gets nothing, not an
  // unchanged row.
  if (!bits.record(filterID, answer)) return std::nullopt;
  return encodedResult(audienceID, bits, current ? current->previousResults() : std::vector<uint8_t>{}, cache);
}

bool ZIVAudience::shouldEvaluateFilter(const ZIVAudienceFilter& filter, bool current) {
  // Example: current=true on a filter whose three flags are all false returns false, so that YES
  // stands without another evaluation.
  return !current || filter.isDynamic() || filter.isSequence() || filter.isSessionScoped();
}

bool ZIVAudience::shouldTakeNewPropertyResult(const ZIVAudienceFilter& filter, bool answer, bool current) {
  // Example outcomes: answer YES stores YES; a NO on a dynamic, non-session-scoped filter stores
  // NO; any other NO returns `current`, so a stored YES survives it.
  if (answer || (filter.isDynamic() && !filter.isSessionScoped())) return answer;
  return current;
}

std::shared_ptr<ZIVUserAttribute> ZIVAudience::userAttributeFromNanoUserAttribute(const ZIVPBUserAttribute& property) {
  namespace slot = user_attribute_slot;
  ZIVValuePtr value;
  // The value kinds are tried in the order string, double, int64, and the first one present wins.
  if (auto text = NanoGetString(&property, slot::kStringValue)) {
    value = ZIVValue::initWithString(*text);
  } else if (NanoHasField(&property, slot::kDoubleValue)) {
    value = ZIVValue::initWithDouble(NanoGetDouble(&property, slot::kDoubleValue));
  } else if (NanoHasField(&property, slot::kIntValue)) {
    value = ZIVValue::initWithInt64(NanoGetInt64(&property, slot::kIntValue));
  }
  auto name = NanoGetString(&property, slot::kName);
  if (!value || !name) return nullptr;
  // The set timestamp is stored in milliseconds; dividing by 1000 gives seconds, e.g. 1500 becomes
  // 1.5.
  const double setTime = static_cast<double>(NanoGetInt64(&property, slot::kSetTimestamp)) / 1000.0;
  return ZIVUserAttribute::initWithOrigin("", *name, std::move(value), setTime);
}

// An empty vector counts as no bit set, so a row without status words is treated as having no
// answers.
bool ZIVAudience::hasAnyBitSet(const std::vector<uint64_t>& words) {
  for (uint64_t word : words) {
    if (word != 0) return true;
  }
  return false;
}

// --- Evaluation.

bool ZIVAudience::evaluateFiltersForEvent(const ZIVEvent& event, const ZIVEventAggregates& aggregates,
                                          TimestampsCache* cache) {
  // An event without parameters is evaluated against a static empty set, which outlives the call.
  static const ZIVParameters kNoParameters;
  const ZIVParameters& parameters = event.parameters() ? *event.parameters() : kNoParameters;
  return evaluateFiltersForEventName(event.name(), parameters, aggregates, event.timestamp(), cache);
}

bool ZIVAudience::evaluateFiltersForEventName(const std::string& name, const ZIVParameters& parameters,
                                              const ZIVEventAggregates& aggregates, double timestamp,
                                              TimestampsCache* cache) {
  // Used only when the caller passes no cache; it lives for this call alone, so its times reach
  // only this call's save.
  TimestampsCache ownCache;
  foundation::Error error;
  std::vector<ReadEventFilter> filters;
  if (!readFilters(*database_, &ZIVDatabase::readEventFilterRows, preparedFilters_,
                   &ZIVPreparedFilterCache::keptEventFilter, eventFilterFlagsFromData, name, filters, &error)) {
    audienceLog(kZIVUnableQueryEventFilters, {displayEventName(name), error});
    return false;
  }
  // Event filters use their kept prepared form when there is one, else the cache's
  // evaluateEventFilter. The recorded bit is answer OR stored YES.
  FilterPass<ReadEventFilter> pass{
      *database_, cache ? *cache : ownCache, savedBits_, timestamp,
      [&](const ReadEventFilter& read) {
        if (read.prepared) {
          return evaluatePreparedEventFilter(*read.prepared, read.filter.eventName(), parameters, &aggregates);
        }
        return preparedFilters_.evaluateEventFilter(read.filter, parameters, &aggregates);
      },
      [](const ZIVEventFilter&, bool answer, bool current) { return answer || current; },
      {}};
  // A failed result read stops before any save, so answers recorded earlier in this pass are
  // dropped.
  if (!pass.run(filters, &error)) {
    audienceLog(kZIVUnableQueryFilterResult, {displayEventName(name), error});
    return false;
  }
  if (!pass.changedAny()) return true;
  if (!pass.save(&error)) {
    audienceLog(kZIVUnableSaveUpdatedAudience, {displayEventName(name), error});
    return false;
  }
  return true;
}

bool ZIVAudience::evaluateFiltersForUserProperty(const ZIVUserAttribute& attribute, TimestampsCache* cache,
                                                 double evaluationTimestamp) {
  TimestampsCache ownCache;
  foundation::Error error;
  std::vector<ReadPropertyFilter> filters;
  if (!readFilters(*database_, &ZIVDatabase::readPropertyFilterRows, preparedFilters_,
                   &ZIVPreparedFilterCache::keptPropertyFilter, propertyFilterFlagsFromData, attribute.name(), filters,
                   &error)) {
    audienceLog(kZIVUnableQueryPropertyFilters, {displayUserPropertyName(attribute.name()), error});
    return false;
  }
  // Same pass shape as for events, but at the property's evaluation time and with
  // shouldTakeNewPropertyResult deciding the recorded bit.
  FilterPass<ReadPropertyFilter> pass{
      *database_, cache ? *cache : ownCache, savedBits_, evaluationTimestamp,
      [&](const ReadPropertyFilter& read) {
        if (read.prepared) return evaluatePreparedPropertyFilter(*read.prepared, &attribute);
        return preparedFilters_.evaluatePropertyFilter(read.filter, &attribute);
      },
      [](const ZIVPropertyFilter& filter, bool answer, bool current) {
        return shouldTakeNewPropertyResult(filter, answer, current);
      },
      {}};
  if (!pass.run(filters, &error)) {
    audienceLog(kZIVUnableQueryFilterResultAudience, {displayUserPropertyName(attribute.name()), error});
    return false;
  }
  if (!pass.changedAny()) return true;
  if (!pass.save(&error)) {
    audienceLog(kZIVUnableSaveUpdatedAudienceFilter, {displayUserPropertyName(attribute.name()), error});
    return false;
  }
  return true;
}

bool ZIVAudience::evaluateFiltersForNanoUserProperty(const ZIVPBUserAttribute& property, TimestampsCache* cache,
                                                     std::optional<double> evaluationTime) {
  auto attribute = userAttributeFromNanoUserAttribute(property);
  // A property that cannot be converted counts as handled: returning true keeps the bundle going.
  if (!attribute) {
    audienceLog(kZIVCouldNotConvertUser, {describeMessage(&property)});
    return true;
  }
  // With no explicit time, the property's own set time is used; e.g. a set time of 1500 ms
  // evaluates at 1.5 s.
  return evaluateFiltersForUserProperty(*attribute, cache, evaluationTime.value_or(attribute->lastSetTimestamp()));
}

// --- Configuration.

bool ZIVAudience::updateAudiences(const std::vector<std::unique_ptr<ZIVPBAudience>>& audiences) {
  // Both caches are dropped first, even when the configuration is then refused, so prepared
  // filters and saved bits never carry over between configurations.
  preparedFilters_.clear();
  savedBits_.clear();
  auto config = ZIVRemoteConfig::current();
  const int32_t maxAudiences = config->maxAudienceCount();
  // A negative maximum counts as zero, refusing any non-empty list. Example: 5 audiences with a
  // maximum of 4 logs 5 and returns true without touching the database.
  if (audiences.size() > static_cast<size_t>(std::max(maxAudiences, 0))) {
    audienceLog(kZIVConfigurationContainsTooMany, {static_cast<int64_t>(audiences.size())});
    return true;
  }
  // Grows as definitions pass, so each validation sees the audience IDs accepted before it.
  std::set<int32_t> accepted;
  std::vector<ZIVEventFilter> eventFilters;
  std::vector<ZIVPropertyFilter> propertyFilters;
  for (const auto& audience : audiences) {
    // Null entries are skipped without a log line.
    if (!audience) continue;
    foundation::Error error;
    if (!validateAudienceDefinition(*audience, accepted, &error)) {
      audienceLog(kZIVAudienceDefinitionInvalidAudience, {describeMessage(audience.get()), error});
      continue;
    }
    const int32_t audienceID = NanoGetInt32(audience.get(), audience_slot::kAudienceID);
    accepted.insert(audienceID);
    for (const auto& filter : messageItems<ZIVPBEventFilter>(audience.get(), audience_slot::kEventFilters)) {
      namespace slot = event_filter_slot;
      // Filters are stored with internal names and the re-encoded bytes of the renamed copy, so
      // evaluation by name uses internal names.
      auto internal = internalEventFilter(*filter);
      eventFilters.push_back(ZIVEventFilter::initWithAudienceID(
          audienceID, NanoGetInt32(internal.get(), slot::kFilterID),
          NanoGetString(internal.get(), slot::kEventName).value_or(""), encode(*internal),
          NanoGetBool(internal.get(), slot::kSessionScoped), NanoGetBool(internal.get(), slot::kDynamic),
          NanoGetBool(internal.get(), slot::kSequence)));
    }
    for (const auto& filter : messageItems<ZIVPBPropertyFilter>(audience.get(), audience_slot::kPropertyFilters)) {
      namespace slot = property_filter_slot;
      auto internal = internalPropertyFilter(*filter);
      propertyFilters.push_back(ZIVPropertyFilter::initWithAudienceID(
          audienceID, NanoGetInt32(internal.get(), slot::kFilterID),
          NanoGetString(internal.get(), slot::kPropertyName).value_or(""), encode(*internal),
          NanoGetBool(internal.get(), slot::kSessionScoped), NanoGetBool(internal.get(), slot::kDynamic),
          NanoGetBool(internal.get(), slot::kSequence)));
    }
  }
  // Runs before the stored filters are deleted, so audiences stored now still count as current;
  // results of audiences that stay are kept.
  if (!maybeDeleteStaleFilterResults(accepted)) return false;
  foundation::Error error;
  // Both filter tables are emptied even when the new configuration has no filters, so an empty
  // list removes every stored filter.
  if (!database_->deleteAllEventFilters(&error)) {
    audienceLog(kZIVUnableDeleteExistingAudience, {error});
    return false;
  }
  if (!database_->deleteAllPropertyFilters(&error)) {
    audienceLog(kZIVUnableDeleteExistingAudienceUser, {error});
    return false;
  }
  // The write is skipped for an empty list.
  if (!eventFilters.empty() && !database_->updateEventFilters(eventFilters, &error)) {
    audienceLog(kZIVUnableSaveAudienceEvent, {error});
    return false;
  }
  if (!propertyFilters.empty() && !database_->updatePropertyFilters(propertyFilters, &error)) {
    audienceLog(kZIVUnableSaveAudienceUser, {error});
    return false;
  }
  return true;
}

bool ZIVAudience::maybeDeleteStaleFilterResults(const std::set<int32_t>& acceptedIDs) {
  foundation::Error error;
  auto results = database_->allFilterResults(&error);
  if (!results) {
    audienceLog(kZIVUnableQueryAudienceFilter, {error});
    return false;
  }
  const int32_t limit = ZIVRemoteConfig::current()->maxFilterResultCount();
  // Example: 120 stored results with a limit of 100 go on to pruning; 100 or fewer return true at
  // once. A negative limit counts as zero.
  if (results->size() <= static_cast<size_t>(std::max(limit, 0))) return true;
  audienceLog(kZIVTooManyAudienceFilter, {static_cast<int64_t>(results->size()), limit});
  auto storedIDs = database_->allAudienceIDs(&error);
  if (!storedIDs) {
    audienceLog(kZIVUnableQueryCurrentAudience, {error});
    return false;
  }
  const std::set<int32_t> current(storedIDs->begin(), storedIDs->end());
  std::vector<ZIVFilterResult> stale;
  for (const auto& [audienceID, result] : *results) {
    // A result is stale only when its audience is neither stored now nor in the new configuration.
    if (!current.contains(audienceID) && !acceptedIDs.contains(audienceID)) stale.push_back(result);
  }
  if (stale.empty()) return true;
  if (!database_->deleteFilterResults(stale, &error)) {
    audienceLog(kZIVUnableDeleteStaleAudience, {error});
    return false;
  }
  return true;
}

// --- Bundling.

std::optional<ZIVAudience::LeafResults> ZIVAudience::resultsForBundling() {
  foundation::Error error;
  auto results = database_->allFilterResults(&error);
  if (!results) {
    audienceLog(kZIVUnableQueryAudienceFilterResults, {error});
    return std::nullopt;
  }
  LeafResults leaves;
  std::vector<ZIVFilterResult> rolled;
  for (const auto& [audienceID, result] : *results) {
    auto current = decodeResultData(result.currentResults());
    if (!current) {
      audienceLog(kZIVCurrentResultDataNil, {audienceID});
      continue;
    }
    // A row without any status bit carries no answers: it gives no leaf and is not rolled over.
    if (!hasAnyBitSet(FilterResultBits::fromResultData(*current).status())) {
      audienceLog(kZIVCurrentResultStatus0, {audienceID});
      continue;
    }
    auto leaf = ZIVPBAudienceLeafFilterResult::create();
    NanoSetInt32(leaf.get(), audience_leaf_filter_result_slot::kAudienceID, audienceID);
    // No previous results means the audience has not been bundled before, so the leaf is marked
    // new and carries no previous message.
    if (result.previousResults().empty()) {
      NanoSetBool(leaf.get(), audience_leaf_filter_result_slot::kNewAudience, true);
    } else {
      NanoSetBool(leaf.get(), audience_leaf_filter_result_slot::kNewAudience, false);
      auto previous = decodeResultData(result.previousResults());
      if (previous && encode(*previous) == encode(*current)) {
        // Unchanged since the last bundle: only the newest time of the first sequence
        // filter needs to travel again.
        auto sequence = messageItems<ZIVPBSequenceFilterResultTimestamp>(
            current.get(), result_data_slot::kSequenceFilterTimestamps);
        if (!sequence.empty()) {
          auto times = NanoGetArray(sequence.front().get(), sequence_filter_result_timestamp_slot::kEvalTimestamps);
          // Example: times [t1, t2, t3] become [t3], and only in the first sequence entry; a list
          // of one time or none is left as it is.
          if (times && times->size() >= 2) {
            std::vector<ArrayItem> last;
            last.push_back(std::move(times->back()));
            NanoSetArray(sequence.front().get(), sequence_filter_result_timestamp_slot::kEvalTimestamps, last);
            setMessageItems(*current, result_data_slot::kSequenceFilterTimestamps, std::move(sequence));
          }
        }
      } else if (previous) {
        // Previous results that do not decode attach no previous message.
        NanoSetMessage(leaf.get(), audience_leaf_filter_result_slot::kPrevious, *previous);
      }
    }
    NanoSetMessage(leaf.get(), audience_leaf_filter_result_slot::kCurrent, *current);
    // The possibly trimmed current message becomes the new current bytes, and the old current
    // bytes become the previous results; those new bytes also stop matching savedBits_, so the
    // next pass decodes the row.
    rolled.push_back(ZIVFilterResult::initWithAudienceID(audienceID, encode(*current), result.currentResults()));
    leaves.push_back(std::move(leaf));
  }
  // All rows roll over in one write; if it fails no leaves are returned, so nothing is bundled
  // whose roll-over was not saved.
  if (!rolled.empty() && !database_->updateFilterResults(rolled, &error)) {
    audienceLog(kZIVAudienceResultsNotSaved, {error});
    return std::nullopt;
  }
  return leaves;
}

bool ZIVAudience::clearEvaluationResultsForSessionScopedFilters() {
  foundation::Error error;
  auto sessionFilters = database_->allSessionScopedFilters(&error);
  if (!sessionFilters) {
    audienceLog(kZIVUnableQueryAllSession, {error});
    return false;
  }
  auto results = database_->allFilterResults(&error);
  if (!results) {
    audienceLog(kZIVUnableQueryAllFilter, {error});
    return false;
  }
  for (const auto& [audienceID, filterIDs] : *sessionFilters) {
    auto stored = results->find(audienceID);
    // An audience without a stored result has nothing to clear.
    if (stored == results->end()) continue;
    const ZIVFilterResult& result = stored->second;
    auto data = decodeResultData(result.currentResults());
    std::vector<uint64_t> status;
    std::vector<uint64_t> words;
    // A row that does not decode leaves `status` empty and so falls to the delete branch below.
    if (data) {
      auto bits = FilterResultBits::fromResultData(*data);
      status = bits.status();
      words = bits.results();
      // Example: clearing session filter 3 from status word 0b1010 leaves 0b0010; had no status
      // bit remained, the row would be deleted.
      clearBits(status, filterIDs);
      clearBits(words, filterIDs);
    }
    if (hasAnyBitSet(status)) {
      // Timestamp entries of the cleared filters are dropped as well; entries of other filters are
      // carried into the new message.
      const std::set<int32_t> cleared(filterIDs.begin(), filterIDs.end());
      auto next = ZIVPBResultData::create();
      FilterResultBits(status, words).writeTo(*next);
      auto dynamic = messageItems<ZIVPBDynamicFilterResultTimestamp>(data.get(), result_data_slot::kDynamicFilterTimestamps);
      std::erase_if(dynamic, [&](const auto& entry) {
        return cleared.contains(NanoGetInt32(entry.get(), dynamic_filter_result_timestamp_slot::kFilterID));
      });
      setMessageItems(*next, result_data_slot::kDynamicFilterTimestamps, std::move(dynamic));
      auto sequence =
          messageItems<ZIVPBSequenceFilterResultTimestamp>(data.get(), result_data_slot::kSequenceFilterTimestamps);
      std::erase_if(sequence, [&](const auto& entry) {
        return cleared.contains(NanoGetInt32(entry.get(), sequence_filter_result_timestamp_slot::kFilterID));
      });
      setMessageItems(*next, result_data_slot::kSequenceFilterTimestamps, std::move(sequence));
      if (!database_->updateFilterResults(
              {ZIVFilterResult::initWithAudienceID(audienceID, encode(*next), result.currentResults())}, &error)) {
        audienceLog(kZIVUnableUpdateFilterResults, {error});
        return false;
      }
    } else if (!database_->deleteFilterResults({result}, &error)) {
      audienceLog(kZIVUnableDeleteFilterResults, {error});
      return false;
    }
  }
  return true;
}

}  // namespace analytics
