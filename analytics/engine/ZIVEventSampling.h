#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "analytics/config/ZIVRemoteConfig.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/UploadMessages.h"
#include "analytics/store/ZIVDatabase.h"
#include "platform/base/Error.h"

namespace analytics {

// Event sampling at bundling: an event name the configuration gives a sampling rate N is
// uploaded about once in N times, each uploaded event saying "_sr" = N so the service can
// scale it up. The first event of a name on each day (in the analytics account's time
// zone, "measurement.account.time_zone_offset_minutes") is never sampled away: it is kept
// with "_efs" = 1. The state lives in each name's aggregates (last bundled time and day,
// last rate, last sampled complex event, last exemption) and is written in the bundling
// transaction, so a failed bundle leaves it as it was.
//
// The roll is a uniform draw from security::randomUniform (the process's RandomSource:
// the kernel's generator, or a scripted one in tests). Worker queue only; the database
// and configuration are the engine's and outlive the object.
class ZIVEventSampling {
 public:
  using Events = std::vector<std::unique_ptr<ZIVPBEvent>>;

  ZIVEventSampling(ZIVDatabase& database, ZIVRemoteConfig& config) : database_(database), config_(config) {}

  // The events kept, in their order, with the sampling parameters added; the names'
  // aggregates carry the new sampling state (only its five fields are written, over the
  // rows as they are now). A nameless event is dropped (2/kZIVDroppingEventSamplingEvent). Nothing, with the
  // error: the aggregates could not be read (1/kZIVUnableQueryAllEvent, 1/kZIVUnableQueryEventAggregates) or written (1/kZIVSampledAggregatesNotUpdated).
  std::optional<Events> sampleEvents(Events events, foundation::Error* error);
  // Sampling is on ("measurement.event_sampling_enabled"), the name has a configured rate,
  // and that rate is above 1 (a configured rate that gives 1 logs 5/kZIVInvalidSamplingRateProvided).
  bool canEventBeSampled(const ZIVPBEvent& event);
  // YES with probability 1/rate: a uniform draw from [0, rate) is 0.
  static bool isEventBundledAfterRoll(int32_t rate);
  // The day number of a time in the account's time zone: trunc((seconds + offset * 60) /
  // 86400).
  int32_t dayNumber(double seconds);

 private:
  ZIVDatabase& database_;
  ZIVRemoteConfig& config_;
};

// Appends "_sr" = rate to the event's parameters unless a parameter of that name is there
// already (4/kZIVEventParameterAlreadyExists "Event parameter already exists. Parameter name").
void addSamplingRateParameter(ZIVPBEvent& event, int32_t rate);
// The same for "_efs" = 1.
void addExemptFromSamplingParameter(ZIVPBEvent& event);
// Whether one of the EventParam messages is named `name`.
bool hasEventParameterNamed(const std::vector<ArrayItem>& parameters, std::string_view name);

}  // namespace analytics
