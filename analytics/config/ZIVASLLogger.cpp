/*
 * Turns a monitor line into one call of the logging library, translating the monitor level and
 * formatting the numeric code.
 */
#include "analytics/config/ZIVASLLogger.h"

#include <cstdio>

#include "platform/vorareutilities/ZUZLogger.h"

namespace analytics {

void ZIVASLLogger::logMessage(const std::string& message, const std::string& logTag,
                              int64_t messageCode, int64_t level) const {
  vorare::ZUZLogBasic(static_cast<int>(ZUZLoggerLevelFromLogLevel(level)), logTag, level == 7,
                      messageCodeText(messageCode), vorare::ZUZEscapeFormat(message));
}

int64_t ZIVASLLogger::ZUZLoggerLevelFromLogLevel(int64_t level) {
  if (level >= 0 && level <= 2) return vorare::kZUZLoggerLevelError;
  if (level >= 3 && level <= 5) return vorare::kZUZLoggerLevelWarning;
  if (level == 6) return vorare::kZUZLoggerLevelNotice;
  if (level == 7 || level == 8) return vorare::kZUZLoggerLevelDebug;
  return vorare::kZUZLoggerLevelWarning;
}

std::string ZIVASLLogger::messageCodeText(int64_t messageCode) {
  char text[32];
  // The buffer fits "I-ACS" plus any int64 with its sign. Codes wider than six digits print in
  // full, and 7 gives "I-ACS000007".
  std::snprintf(text, sizeof text, "I-ACS%06lld", static_cast<long long>(messageCode));
  return text;
}

}  // namespace analytics
