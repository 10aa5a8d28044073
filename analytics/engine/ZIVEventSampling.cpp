/*
 * Decides at bundling which events of a sampled name are uploaded, and records that choice in each
 * name's aggregates. sampleEvents first reads every name's aggregates into a map keyed by name. It
 * then walks the events in order: canEventBeSampled says whether to sample,
 * isEventBundledAfterRoll rolls, and dayNumber compares the event's day with the name's last
 * bundled day. Kept events gain "_sr" and, for a day's first, "_efs" through addInt64Parameter.
 * Last, the map's sampling fields are copied onto freshly read rows and written back, and any read
 * or write failure ends the call with nothing.
 */
#include "analytics/engine/ZIVEventSampling.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/proto/MessageSlots.h"
#include "platform/security/RandomSource.h"

namespace analytics {
namespace {

constexpr const char* kSamplingRateParameter = "_sr";
constexpr const char* kExemptFromSamplingParameter = "_efs";
constexpr const char* kComplexEventIDParameter = "_eid";

// Parameter arrays hold variants. Only an item holding a message gives a pointer; any other
// alternative gives nullptr, and callers skip it.
const NanoMessageBase* messageOf(const ArrayItem& item) {
  const auto* message = std::get_if<std::unique_ptr<NanoMessageBase>>(&item);
  return message ? message->get() : nullptr;
}

// Reads the whole parameter array, appends to the copy and writes the array back whole; an event
// with no array gets a new one. A name already present leaves the event unchanged, so a second
// call for "_sr" never adds a duplicate.
void addInt64Parameter(ZIVPBEvent& event, const char* name, int64_t value) {
  auto parameters = NanoGetArray<ZIVPBEventParam>(&event, event_slot::kParams);
  if (!parameters) parameters.emplace();
  if (hasEventParameterNamed(*parameters, name)) {
    monitor().logWithLevel(kZIVEventParameterAlreadyExists, name);
    return;
  }
  auto parameter = ZIVPBEventParam::create();
  NanoSetString(parameter.get(), event_param_slot::kName, name);
  NanoSetInt64(parameter.get(), event_param_slot::kIntValue, value);
  parameters->emplace_back(std::unique_ptr<NanoMessageBase>(std::move(parameter)));
  NanoSetArray(&event, event_slot::kParams, *parameters);
}

// The int64 value of the parameter `name`, when it has one.
std::optional<int64_t> int64Parameter(const ZIVPBEvent& event, std::string_view name) {
  // Only the first parameter with the name counts. If it holds no int value the answer is empty,
  // even when a later parameter of the same name has one.
  auto parameters = NanoGetArray<ZIVPBEventParam>(&event, event_slot::kParams);
  if (!parameters) return std::nullopt;
  for (const auto& item : *parameters) {
    const auto* parameter = messageOf(item);
    if (!parameter || NanoGetString(parameter, event_param_slot::kName) != name) continue;
    if (!NanoHasField(parameter, event_param_slot::kIntValue)) return std::nullopt;
    return NanoGetInt64(parameter, event_param_slot::kIntValue);
  }
  return std::nullopt;
}

}  // namespace

void addSamplingRateParameter(ZIVPBEvent& event, int32_t rate) {
  addInt64Parameter(event, kSamplingRateParameter, rate);
}

void addExemptFromSamplingParameter(ZIVPBEvent& event) { addInt64Parameter(event, kExemptFromSamplingParameter, 1); }

bool hasEventParameterNamed(const std::vector<ArrayItem>& parameters, std::string_view name) {
  for (const auto& item : parameters) {
    const auto* parameter = messageOf(item);
    if (parameter && NanoGetString(parameter, event_param_slot::kName) == name) return true;
  }
  return false;
}

bool ZIVEventSampling::isEventBundledAfterRoll(int32_t rate) {
  // The rate is clamped to at least 1. A rate of 0 or below draws from [0, 1), so the event is
  // always kept; with rate 10 the draw is 0 about one time in ten.
  return security::randomUniform(static_cast<uint32_t>(std::max(rate, 1))) == 0;
}

int32_t ZIVEventSampling::dayNumber(double seconds) {
  // Example with an offset of -300 minutes (-18000 s): seconds 90000 gives (90000 - 18000) / 86400
  // = 0.83, truncated to day 0. Because trunc rounds toward zero, times just before the epoch also
  // land on day 0.
  double day = std::trunc((seconds + config_.analyticsAccountTimeZoneOffsetMinutes() * 60.0) / 86400.0);
  // The negated comparison also catches NaN, which fails every comparison, and returns the int32
  // minimum for it and for anything at or below that minimum. Values above the maximum are clamped
  // before the cast, since casting them would be undefined.
  if (!(day > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (day > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(day);
}

bool ZIVEventSampling::canEventBeSampled(const ZIVPBEvent& event) {
  // Checked in order: sampling switched off, or a name with no configured rate, means no sampling
  // and no log. A configured rate of 1 or less is logged as invalid, and the event is likewise not
  // sampled.
  if (!config_.isEventSamplingEnabled()) return false;
  auto name = NanoGetString(&event, event_slot::kName).value_or("");
  if (!config_.eventHasSamplingRate(name)) return false;
  if (config_.samplingRateForEvent(name) > 1) return true;
  monitor().logWithLevel(kZIVInvalidSamplingRateProvided);
  return false;
}

std::optional<ZIVEventSampling::Events> ZIVEventSampling::sampleEvents(Events events, foundation::Error* error) {
  // The error is read into a local so the log gets it even when the caller passes a null error
  // pointer.
  foundation::Error readError;
  auto all = database_.allEventAggregates(&readError);
  if (!all) {
    monitor().logWithLevel(kZIVUnableQueryAllEvent, readError);
    if (error) *error = readError;
    return std::nullopt;
  }
  // Keyed by name so each event finds its row; if two rows share a name, emplace keeps the first.
  // Every later change is made to these in-memory copies, not to the database.
  std::map<std::string, ZIVEventAggregates> byName;
  for (auto& aggregates : *all) byName.emplace(aggregates.name(), std::move(aggregates));

  Events kept;
  for (auto& event : events) {
    const std::string name = NanoGetString(event.get(), event_slot::kName).value_or("");
    // A nameless event is left out of the result entirely, not kept unsampled.
    if (name.empty()) {
      monitor().logWithLevel(kZIVDroppingEventSamplingEvent);
      continue;
    }
    auto found = byName.find(name);
    // A name with no aggregates row can still be sampled, but no state is recorded for it.
    ZIVEventAggregates* aggregates = found == byName.end() ? nullptr : &found->second;
    // Event timestamps are in milliseconds; dividing by 1000 gives the seconds that dayNumber and
    // the last bundled time use.
    const double seconds = static_cast<double>(NanoGetInt64(event.get(), event_slot::kTimestamp)) / 1000.0;
    const int32_t day = dayNumber(seconds);
    auto markBundled = [&] {
      if (!aggregates) return;
      aggregates->setLastBundledTimestamp(seconds);
      aggregates->setLastBundledDay(day);
    };

    // An event that cannot be sampled is kept without "_sr" but still counts as bundled, so it
    // sets the day that later sampled events of its name compare with.
    if (!canEventBeSampled(*event)) {
      markBundled();
      kept.push_back(std::move(event));
      continue;
    }
    const int32_t rate = config_.samplingRateForEvent(name);
    // A won roll keeps the event with "_sr" = rate and clears the remembered complex event ID,
    // since this event is uploaded.
    if (isEventBundledAfterRoll(rate)) {
      markBundled();
      if (aggregates) {
        aggregates->setLastSamplingRate(rate);
        aggregates->setLastSampledComplexEventID(std::nullopt);
      }
      addSamplingRateParameter(*event, rate);
      kept.push_back(std::move(event));
      continue;
    }
    // A stored day of 0 is treated as unknown, and the event's previous timestamp supplies the day
    // instead. Example: previous event yesterday and this one today give different days, so this
    // event is kept as the day's first.
    int32_t lastDay = aggregates ? aggregates->lastBundledDay() : 0;
    if (lastDay == 0) {
      lastDay = dayNumber(static_cast<double>(NanoGetInt64(event.get(), event_slot::kPreviousTimestamp)) / 1000.0);
    }
    // The rate is recorded even for an event that will be dropped, so the row always shows the
    // rate last applied.
    if (aggregates) aggregates->setLastSamplingRate(rate);
    if (lastDay != day) {
      // The name's first event of the day is always uploaded.
      markBundled();
      if (aggregates) aggregates->setLastExemptFromSampling(true);
      addSamplingRateParameter(*event, rate);
      addExemptFromSamplingParameter(*event);
      kept.push_back(std::move(event));
      continue;
    }
    // Only a dropped event reaches here; it is left out of the result. When its "_eid" parameter
    // has an int value, that value is remembered as the last sampled complex event.
    if (auto complexEventID = int64Parameter(*event, kComplexEventIDParameter); complexEventID && aggregates) {
      aggregates->setLastSampledComplexEventID(*complexEventID);
    }
  }

  // Only the sampling state is copied over the rows as they are now: the counts that
  // bundling raised in the same transaction stay.
  for (const auto& [name, sampled] : byName) {
    foundation::Error rowError;
    // Rows are read again rather than written from the map, because bundling may have raised their
    // counts in the same transaction since the first read.
    auto stored = database_.eventAggregatesWithName(name, &rowError);
    if (!stored) {
      // No row and no error domain means the name's row is gone; it is skipped rather than failing
      // the whole sample.
      if (rowError.domain.empty()) continue;
      monitor().logWithLevel(kZIVUnableQueryEventAggregates, name, rowError);
      if (error) *error = rowError;
      return std::nullopt;
    }
    // A zero last bundled time in the map means the name was never marked, so the stored time
    // stays; the other four fields are always overwritten.
    if (sampled.lastBundledTimestamp() != 0) stored->setLastBundledTimestamp(sampled.lastBundledTimestamp());
    stored->setLastSamplingRate(sampled.lastSamplingRate());
    stored->setLastSampledComplexEventID(sampled.lastSampledComplexEventID());
    stored->setLastExemptFromSampling(sampled.lastExemptFromSampling());
    stored->setLastBundledDay(sampled.lastBundledDay());
    // The first failed update ends the call with nothing; rows already updated earlier in this
    // loop are not undone here.
    if (!database_.updateEventAggregates(*stored, &rowError)) {
      monitor().logWithLevel(kZIVSampledAggregatesNotUpdated, rowError);
      if (error) *error = rowError;
      return std::nullopt;
    }
  }
  return kept;
}

}  // namespace analytics
