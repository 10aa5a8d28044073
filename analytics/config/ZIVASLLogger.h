#pragma once

#include <cstdint>
#include <string>

namespace analytics {

// The monitor's console sink: hands monitor lines to the logging library.
class ZIVASLLogger {
 public:
  // Logs `message` with `logTag` as the service and the code written "I-ACS%06ld". The
  // message is passed as the library's format with every "%" doubled, so it prints
  // literally. `level` is a monitor level (0-8), mapped by ZUZLoggerLevelFromLogLevel;
  // level 7 lines are forced (printed whatever the library's level).
  void logMessage(const std::string& message, const std::string& logTag, int64_t messageCode,
                  int64_t level) const;

  // The logging library's level for a monitor level: 3 for 0-2, 4 for 3-5, 5 for 6, 7 for
  // 7 and 8, and 4 for anything else.
  static int64_t ZUZLoggerLevelFromLogLevel(int64_t level);

  // "I-ACS" and the code in six digits with leading zeros ("I-ACS024000").
  static std::string messageCodeText(int64_t messageCode);
};

}  // namespace analytics
