#include "analytics/config/ZIVNumericUtil.h"

#include <cerrno>
#include <cstring>

#include "analytics/config/ZIVMonitor.h"
#include "platform/security/RandomSource.h"

namespace analytics {

int64_t ZIVNumericUtil::randomInt64() {
  uint8_t bytes[8] = {};
  if (security::SecRandomCopyBytes(sizeof bytes, bytes) != security::errSecSuccess) {
    std::string reason = std::strerror(errno);
    ZIVMonitor::shared()->logWithLevel(5, 26004, "Unable to generate random integer", reason);
    return 0;
  }
  uint64_t bits = 0;
  for (uint8_t byte : bytes) bits = (bits << 8) | byte;
  return static_cast<int64_t>(bits);
}

}  // namespace analytics
