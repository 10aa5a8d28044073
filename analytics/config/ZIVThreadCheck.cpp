/*
 * Reports background-only work called on the main thread. It logs a warning through the shared
 * monitor and answers false, but it never blocks or aborts the caller.
 */
#include "analytics/config/ZIVThreadCheck.h"

#include <string>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "platform/dispatch/Queue.h"

namespace analytics {

bool checkOnBackgroundThreadWithMethodName(std::string_view methodName) {
  if (!dispatch::isMainThread()) return true;
  std::string name = methodName.empty() ? std::string("<empty method name>") : std::string(methodName);
  ZIVMonitor::shared()->logWithLevel(kZIVMethodShouldExecuteOnBackground.withText("Method " + name + " should execute on background thread"));
  return false;
}

}  // namespace analytics
