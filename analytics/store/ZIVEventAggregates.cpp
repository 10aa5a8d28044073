#include "analytics/store/ZIVEventAggregates.h"

#include <limits>

#include "analytics/store/ZIVDataTypeValidator.h"
#include "analytics/store/ZIVStoreLog.h"

namespace analytics {
namespace {

void incrementWrapping(int32_t& count, int64_t code, const char* message) {
  if (count == std::numeric_limits<int32_t>::max()) {
    count = 0;
    zivLog(5, code, message);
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
    zivLog(5, 17000, "Failed to create event aggregates object. Received negative count.");
    return std::nullopt;
  }
  return ZIVEventAggregates(std::string(name), lifetimeCount, currentBundleCount, currentSessionCount,
                            lastFireTimestamp);
}

void ZIVEventAggregates::incrementLifetimeCount() {
  incrementWrapping(lifetimeCount_, 17001, "Lifetime count overflow. Lifetime count reset to 0.");
}

void ZIVEventAggregates::incrementCurrentBundleCount() {
  incrementWrapping(currentBundleCount_, 17002, "Bundle count overflow. Bundle count reset to 0.");
}

void ZIVEventAggregates::incrementCurrentSessionCount() {
  incrementWrapping(currentSessionCount_, 17003, "Session count overflow. Session count reset to 0.");
}

}  // namespace analytics
