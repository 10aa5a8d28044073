/*
 * Forwards every log call of the experiments subsystem to a monitor chosen at each call: the one
 * given at construction, or else the process's shared monitor.
 */
#include "analytics/experiments/ZEXMonitor.h"

namespace analytics {

ZEXMonitor& ZEXMonitor::shared() {
  static ZEXMonitor monitor;
  return monitor;
}

ZIVMonitor& ZEXMonitor::monitor() { return monitor_ ? *monitor_ : *ZIVMonitor::shared(); }

void ZEXMonitor::logWithLevel(int64_t level, int64_t messageCode, const std::string& message,
                              std::vector<ZIVLogContext> contexts) {
  monitor().logWithLevel(level, messageCode, message, std::move(contexts));
}

bool ZEXMonitor::isLogged(int64_t level) {
  ZIVMonitor& target = monitor();
  // Levels 8 and above count only while verbose logging is on. Any other level counts if the
  // monitor either prints it or records it.
  if (level >= 8 && !target.isVerboseLoggingEnabled()) return false;
  return target.isLoggableLevel(level) || ZIVMonitor::isMonitorableLevel(level);
}

void ZEXMonitor::clearMonitoringData() { monitor().clearMonitoringData(); }

}  // namespace analytics
