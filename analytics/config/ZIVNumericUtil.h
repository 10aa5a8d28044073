#pragma once

#include <cstdint>

namespace analytics {

class ZIVNumericUtil {
 public:
  ZIVNumericUtil() = delete;

  // A random 64-bit integer (possibly negative) from 8 secure random bytes. When no
  // randomness can be had: monitor message 5/26004 "Unable to generate random integer"
  // with the system's error text, and 0.
  static int64_t randomInt64();
};

}  // namespace analytics
