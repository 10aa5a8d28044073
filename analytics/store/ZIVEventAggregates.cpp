/*
 * Creates per-event-name counter records only after the name passes the validator and all three
 * counts are non-negative, then advances each counter through one shared helper. That helper wraps
 * the counter to zero at the int32 maximum and logs a code particular to that counter. The
 * sampling fields keep their in-class defaults until a setter changes them.
 */
#include "analytics/store/ZIVEventAggregates.h"

#include <limits>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/store/ZIVDataTypeValidator.h"
#include "analytics/store/ZIVStoreLog.h"

namespace analytics {
namespace {

// Compares before adding, so the signed increment never overflows: 2147483646 becomes 2147483647,
// and the next call yields 0 and logs the code.
void incrementWrapping(int32_t& count, const ZIVLogCode& code) {
  if (count == std::numeric_limits<int32_t>::max()) {
    count = 0;
    zivLog(code);
    return;
  }
  ++count;
}

}  // namespace

std::optional<ZIVEventAggregates> ZIVEventAggregates::initWithName(std::string_view name, int32_t lifetimeCount,
                                                                   int32_t currentBundleCount,
                                                                   int32_t currentSessionCount,
                                                                   double lastFireTimestamp) {
  if (!ZIVDataTypeValidator::isValidInternalEventName(name)) return std::nullopt;
  if (lifetimeCount < 0 || currentBundleCount < 0 || currentSessionCount < 0) {
    zivLog(kZIVFailedCreateEventAggregates);
    return std::nullopt;
  }
  return ZIVEventAggregates(std::string(name), lifetimeCount, currentBundleCount, currentSessionCount,
                            lastFireTimestamp);
}

void ZIVEventAggregates::incrementLifetimeCount() {
  incrementWrapping(lifetimeCount_, kZIVLifetimeCountOverflowLifetime);
}

void ZIVEventAggregates::incrementCurrentBundleCount() {
  incrementWrapping(currentBundleCount_, kZIVBundleCountOverflowBundle);
}

void ZIVEventAggregates::incrementCurrentSessionCount() {
  incrementWrapping(currentSessionCount_, kZIVSessionCountOverflowSession);
}

}  // namespace analytics
