/*
 * Copies a ZIVValue into the one message slot that matches its kind, testing double, then int64,
 * then string; any other value leaves the message untouched and returns false.
 */
#include "analytics/store/ZIVValueFields.h"

#include "analytics/proto/FieldAccessors.h"

namespace analytics {

bool setScalarValueFields(NanoMessageBase& message, const ZIVValue& value, const ZIVValueSlots& slots) {
  if (value.isDouble()) {
    NanoSetDouble(&message, slots.doubleSlot, value.doubleValue());
  } else if (value.isInt64()) {
    NanoSetInt64(&message, slots.int64Slot, value.int64Value());
  } else if (const std::string* text = value.stringValue()) {
    NanoSetString(&message, slots.stringSlot, *text);
  } else {
    return false;
  }
  return true;
}

}  // namespace analytics
