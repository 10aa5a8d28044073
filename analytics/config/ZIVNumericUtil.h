#pragma once

#include <cstdint>
#include <optional>

#include "platform/foundation/PropertyList.h"

namespace analytics {

class ZIVNumericUtil {
 public:
  ZIVNumericUtil() = delete;

  // A random 64-bit integer (possibly negative) from 8 secure random bytes. When no
  // randomness can be had: monitor message 5/kZIVUnableGenerateRandomInteger "Unable to generate random integer"
  // with the system's error text, and 0.
  static int64_t randomInt64();
  // A number's Boolean value (a Boolean as it is, any other number: not zero); nothing
  // for a value that is no number.
  static std::optional<bool> boolValueOfNumber(const foundation::PlistValue& value);
};

}  // namespace analytics
