#include "analytics/engine/ZIVEngineLog.h"

#include "analytics/config/ZIVMonitor.h"

namespace analytics {

void zivLogDetailed(int64_t level, int64_t code, const std::string& message,
                    const std::function<std::vector<ZIVLogContext>()>& contexts) {
  auto& monitor = *ZIVMonitor::shared();
  if (monitor.isLoggableLevel(level) || ZIVMonitor::isMonitorableLevel(level)) {
    monitor.logWithLevel(level, code, message, contexts());
  } else {
    monitor.logWithLevel(level, code, message);
  }
}

}  // namespace analytics
