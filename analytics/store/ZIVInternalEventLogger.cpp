/*
 * Holds one process-wide logger as a shared pointer guarded by a function-local mutex; the pointer
 * is written and read under the lock, but the call itself is made outside it.
 */
#include "analytics/store/ZIVInternalEventLogger.h"

#include <memory>
#include <mutex>

namespace analytics {
namespace {

std::mutex& loggerMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const ZIVInternalEventLogger>& installedLogger() {
  static std::shared_ptr<const ZIVInternalEventLogger> logger;
  return logger;
}

}  // namespace

void setInternalEventLogger(ZIVInternalEventLogger logger) {
  std::lock_guard lock(loggerMutex());
  installedLogger() = logger ? std::make_shared<const ZIVInternalEventLogger>(std::move(logger)) : nullptr;
}

void logInternalEventWithOrigin(const std::string& origin, const std::string& name,
                                const ZIVObjectParameters& parameters) {
  std::shared_ptr<const ZIVInternalEventLogger> logger;
  {
    std::lock_guard lock(loggerMutex());
    // The copy keeps the old function alive through the call if it is replaced meanwhile, and
    // calling unlocked avoids deadlock should the logger log again.
    logger = installedLogger();
  }
  if (logger) (*logger)(origin, name, parameters);
}

}  // namespace analytics
