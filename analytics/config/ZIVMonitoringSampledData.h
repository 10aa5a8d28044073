#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/Date.h"
#include "platform/foundation/PropertyList.h"

namespace analytics {

// The health record: between two uploads, one sampled monitorable message and the number
// of such messages seen. A reservoir sample of size one: each message of a period is the
// one kept with the same chance, whatever their number. When the sampling period has
// passed the record becomes a short monitoring parameter for the next upload and starts
// again.
//
// The entry is a four-element array, stored as it is in the monitor's preference suite:
//   [context (string, may be empty), population (integer >= 1), key (string),
//    creation time (date)]
//
// Time comes from foundation::Clock, draws from security::RandomSource. Not thread-safe:
// the monitor touches it only on its queue.
class ZIVMonitoringSampledData {
 public:
  // The population stops growing here instead of wrapping around; a record this full
  // keeps each later message with a chance of 1 in kMaximumPopulation.
  static constexpr int32_t kMaximumPopulation = 2147483647;

  // Starts from `array` when isValidUserDefaultsArrayEntry accepts it, else empty.
  explicit ZIVMonitoringSampledData(
      const std::optional<foundation::PlistValue>& array = std::nullopt);

  // True only for an array of exactly four elements: string, number, string, date.
  static bool isValidUserDefaultsArrayEntry(const foundation::PlistValue& array);

  // [context, population, key, timestamp].
  static foundation::PlistValue::Array sampledDataEntryWithKey(const std::string& key,
                                                               foundation::Date timestamp,
                                                               const std::string& context,
                                                               int32_t population);

  // Counts a message. Without an entry: [context, 1, key, now]. With one: the population
  // grows by one and, with a chance of 1 in the new population, key and context are
  // replaced by these; the creation time stays.
  void insertOrUpdateSampledDataWithKey(const std::string& key, const std::string& encodedContext);

  // The monitoring parameter when one is due, else nothing:
  // - an entry created strictly before now - period: "<population>:<key>:<context>", or
  //   "<population>:<key>" for an empty context; the entry is dropped;
  // - no entry, a last sampling time above 0 and more than `period` seconds away from now
  //   (either way): "0:".
  std::optional<std::string> monitoringDataForDispatchWithSamplePeriod(double period,
                                                                       double lastSampledTimestamp);

  // The parameter text for an entry.
  static std::string monitoringURLParamWithKey(const std::string& key, int32_t population,
                                               const std::string& context);

  // A copy of the entry, or nothing.
  std::optional<foundation::PlistValue::Array> sampledData() const { return sampledData_; }

 private:
  std::optional<foundation::PlistValue::Array> sampledData_;
};

}  // namespace analytics
