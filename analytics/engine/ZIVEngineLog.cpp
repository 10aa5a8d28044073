/*
 * Logs a code on the shared monitor and calls the context-building closure only when
 * isLoggableLevel or isMonitorableLevel accepts the code's level; otherwise the code is logged
 * alone.
 */
#include "analytics/engine/ZIVEngineLog.h"

#include "analytics/config/ZIVLogCode.h"
#include "analytics/config/ZIVMonitor.h"

namespace analytics {

void zivLogDetailed(const ZIVLogCode& code,
                    const std::function<std::vector<ZIVLogContext>()>& contexts) {
  auto& monitor = *ZIVMonitor::shared();
  if (monitor.isLoggableLevel(code.level) || ZIVMonitor::isMonitorableLevel(code.level)) {
    monitor.logWithLevel(code, contexts());
  } else {
    monitor.logWithLevel(code);
  }
}

}  // namespace analytics
