#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analytics/config/ZIVLogCode.h"
#include "analytics/config/ZIVLogContext.h"
#include "analytics/config/ZIVMonitor.h"

namespace analytics {

// Where every message of the experiments subsystem is logged: the library's monitor,
// unchanged (level, code, message, contexts). Thread-safe.
class ZEXMonitor {
 public:
  // Over `monitor`; with none, over the process's monitor as it is at each call.
  explicit ZEXMonitor(std::shared_ptr<ZIVMonitor> monitor = nullptr) : monitor_(std::move(monitor)) {}

  // The subsystem's one monitor, over the process's.
  static ZEXMonitor& shared();

  void logWithLevel(int64_t level, int64_t messageCode, const std::string& message,
                    std::vector<ZIVLogContext> contexts = {});
  // The same, for a named line of ZIVLogCodes.h.
  void logWithLevel(const ZIVLogCode& line, std::vector<ZIVLogContext> contexts = {}) {
    logWithLevel(line.level, line.code, line.text, std::move(contexts));
  }

  // Whether a message of `level` would be printed or recorded at all: callers skip
  // building costly contexts (a snapshot's description) for one that would not.
  bool isLogged(int64_t level);
  void clearMonitoringData();

 private:
  ZIVMonitor& monitor();
  const std::shared_ptr<ZIVMonitor> monitor_;
};

// The process's experiments monitor, for the many places that log through it.
inline ZEXMonitor& experimentsMonitor() { return ZEXMonitor::shared(); }

}  // namespace analytics
