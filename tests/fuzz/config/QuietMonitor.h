#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analytics/config/ZIVMonitor.h"

namespace fuzz_support {

// A monitor that drops every line: the fuzzer's output stays readable, and no input is
// slowed down by formatting messages nobody reads.
class QuietMonitor : public analytics::ZIVMonitor {
 public:
  QuietMonitor() : ZIVMonitor(kDefaultLogLevel, nullptr, 70300, analytics::ZIVMonitorEnvironment{}) {}
  using ZIVMonitor::logWithLevel;
  void logWithLevel(int64_t, int64_t, const std::optional<std::string>&, std::vector<analytics::ZIVLogContext>) override {}
};

}  // namespace fuzz_support
