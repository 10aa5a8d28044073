/*
 * Keeps one reservoir-sampled monitoring entry and turns it into an upload parameter once its
 * period has passed. The constructor takes a stored array only after isValidUserDefaultsArrayEntry
 * has checked its shape. insertOrUpdateSampledDataWithKey then creates that array or updates it in
 * place. monitoringDataForDispatchWithSamplePeriod reads it, formats it with
 * monitoringURLParamWithKey and clears it. Slots are addressed through the Index enum, and
 * populationOf reads the count slot defensively, since a stored record may hold any kind of
 * number.
 */
#include "analytics/config/ZIVMonitoringSampledData.h"

#include <cmath>

#include "platform/base/Clock.h"
#include "platform/security/RandomSource.h"

namespace analytics {

namespace {

using foundation::PlistValue;

// Slot positions inside the four-element entry; sampledDataEntryWithKey builds the array in this
// same order.
enum Index { kContext = 0, kPopulation = 1, kKey = 2, kTimestamp = 3 };

// The population as a 32-bit integer, the way a stored number reads as one: reals
// truncate, and values outside the range clamp so a damaged record still counts sanely.
int32_t populationOf(const PlistValue& value) {
  double number = 0;
  if (auto integer = value.asInteger()) {
    number = static_cast<double>(*integer);
  } else if (auto real = value.asReal()) {
    // NaN becomes 0 and other reals truncate toward zero: 3.9 gives 3, and -2.5 gives -2, which
    // the check below turns into 0.
    number = std::isnan(*real) ? 0 : std::trunc(*real);
  } else if (auto boolean = value.asBool()) {
    number = *boolean ? 1 : 0;
  } else if (value.asUnsignedInteger()) {
    // A value readable only as unsigned is counted as a full record, at the maximum population.
    number = ZIVMonitoringSampledData::kMaximumPopulation;
  }
  // Clamping happens on the double, so a stored 1e12 becomes kMaximumPopulation before the int32
  // cast instead of overflowing it.
  if (number < 0) return 0;
  if (number > ZIVMonitoringSampledData::kMaximumPopulation) {
    return ZIVMonitoringSampledData::kMaximumPopulation;
  }
  return static_cast<int32_t>(number);
}

}  // namespace

ZIVMonitoringSampledData::ZIVMonitoringSampledData(const std::optional<PlistValue>& array) {
  // A rejected or absent array leaves the record empty, so the first message starts a fresh entry.
  if (array && isValidUserDefaultsArrayEntry(*array)) sampledData_ = *array->asArray();
}

bool ZIVMonitoringSampledData::isValidUserDefaultsArrayEntry(const PlistValue& array) {
  const auto* elements = array.asArray();
  // Only kinds are checked, not values: a zero or negative population passes here, populationOf
  // reads it as 0, and the next update raises it to 1.
  return elements && elements->size() == 4 && (*elements)[kContext].asString() &&
         (*elements)[kPopulation].isNumber() && (*elements)[kKey].asString() &&
         (*elements)[kTimestamp].asDate();
}

PlistValue::Array ZIVMonitoringSampledData::sampledDataEntryWithKey(const std::string& key,
                                                                    foundation::Date timestamp,
                                                                    const std::string& context,
                                                                    int32_t population) {
  return {PlistValue(context), PlistValue(population), PlistValue(key), PlistValue(timestamp)};
}

void ZIVMonitoringSampledData::insertOrUpdateSampledDataWithKey(const std::string& key,
                                                                const std::string& encodedContext) {
  // A missing entry, or one of the wrong length, is replaced wholesale with population 1 and the
  // current time as its creation time.
  if (!sampledData_ || sampledData_->size() != 4) {
    sampledData_ =
        sampledDataEntryWithKey(key, foundation::Clock::current()->now(), encodedContext, 1);
    return;
  }
  auto& entry = *sampledData_;
  int32_t population = populationOf(entry[kPopulation]);
  // Saturates at kMaximumPopulation, so a full record keeps counting without overflow.
  if (population < kMaximumPopulation) ++population;
  entry[kPopulation] = PlistValue(population);
  // Reservoir step: the new message replaces the kept one with a chance of 1 in population. For
  // example, the third message draws from 0..2 and wins only on 0, and the first message survives
  // with 1 × 1/2 × 2/3 = 1/3, so each of the three is kept with chance 1/3.
  if (security::randomUniform(static_cast<uint32_t>(population)) == 0) {
    entry[kKey] = PlistValue(key);
    entry[kContext] = PlistValue(encodedContext);
  }
}

std::optional<std::string> ZIVMonitoringSampledData::monitoringDataForDispatchWithSamplePeriod(
    double period, double lastSampledTimestamp) {
  double now = foundation::Clock::current()->now().timeIntervalSince1970();
  // With no entry, nothing was sampled in this period, yet once the last sampling time is more
  // than a period away a "0:" parameter is still returned.
  if (!sampledData_ || sampledData_->size() != 4) {
    if (lastSampledTimestamp > 0 && std::fabs(now - lastSampledTimestamp) > period) return "0:";
    return std::nullopt;
  }
  const auto& entry = *sampledData_;
  auto created = entry[kTimestamp].asDate();
  // Due only when created strictly before now - period: with period 3600, an entry made 3601 s ago
  // is due and one made exactly 3600 s ago is not. A non-date slot gives nothing.
  if (!created || !(created->timeIntervalSince1970() < now - period)) return std::nullopt;
  // Key or context slots that are not strings turn into empty strings instead of failing; an empty
  // context drops the trailing segment.
  std::string parameter = monitoringURLParamWithKey(
      entry[kKey].asString() ? *entry[kKey].asString() : "", populationOf(entry[kPopulation]),
      entry[kContext].asString() ? *entry[kContext].asString() : "");
  // Cleared only after formatting, so the next message after a dispatch starts a new entry with
  // population 1 and a fresh creation time.
  sampledData_.reset();
  return parameter;
}

std::string ZIVMonitoringSampledData::monitoringURLParamWithKey(const std::string& key,
                                                                int32_t population,
                                                                const std::string& context) {
  std::string parameter = std::to_string(population) + ":" + key;
  if (!context.empty()) parameter += ":" + context;
  return parameter;
}

}  // namespace analytics
