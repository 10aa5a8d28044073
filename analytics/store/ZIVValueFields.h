#pragma once

#include <cstdint>

#include "analytics/proto/NanoMessageBase.h"
#include "analytics/store/ZIVValue.h"

namespace analytics {

// Where a message keeps a value: its string, int64 and double slots. The float slot of
// such messages is never written or read.
struct ZIVValueSlots {
  int32_t stringSlot;
  int32_t int64Slot;
  int32_t doubleSlot;
};

// Writes a double, int64 or string value into its slot of `message`; answers false,
// writing nothing, for any other value (arrays).
[[nodiscard]] bool setScalarValueFields(NanoMessageBase& message, const ZIVValue& value, const ZIVValueSlots& slots);

}  // namespace analytics
