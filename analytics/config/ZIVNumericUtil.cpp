/*
 * Builds a signed 64-bit integer from secure random bytes and reads a plist number's Boolean
 * value; failing randomness is reported to the shared monitor.
 */
#include "analytics/config/ZIVNumericUtil.h"

#include <cerrno>
#include <cstring>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "platform/security/RandomSource.h"

namespace analytics {

int64_t ZIVNumericUtil::randomInt64() {
  uint8_t bytes[8] = {};
  if (security::SecRandomCopyBytes(sizeof bytes, bytes) != security::errSecSuccess) {
    std::string reason = std::strerror(errno);
    ZIVMonitor::shared()->logWithLevel(kZIVUnableGenerateRandomInteger, reason);
    return 0;
  }
  uint64_t bits = 0;
  // Bytes are packed big-endian, first byte highest, and the cast below reads the top bit as the
  // sign.
  for (uint8_t byte : bytes) bits = (bits << 8) | byte;
  return static_cast<int64_t>(bits);
}

std::optional<bool> ZIVNumericUtil::boolValueOfNumber(const foundation::PlistValue& value) {
  using Kind = foundation::PlistValue::Kind;
  // Only the Boolean, Integer and Real kinds count as numbers here; every other kind yields
  // nothing.
  switch (value.kind()) {
    case Kind::Boolean: return *value.asBool();
    case Kind::Integer: return !value.asInteger() || *value.asInteger() != 0;  // beyond INT64_MAX: not zero
    case Kind::Real: return *value.asReal() != 0.0;
    default: return std::nullopt;
  }
}

}  // namespace analytics
