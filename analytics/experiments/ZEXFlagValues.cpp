/*
 * Turns a default given at registration, as a property-list value, into a flag message, and turns
 * a flag message back into the value a look-up answers. The writer picks a field by the value's
 * kind. The reader checks the fields in a fixed order, so the type a value reads back as can
 * differ from the type it was given in.
 */
#include "analytics/experiments/ZEXFlagValues.h"

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/experiments/ZEXMonitor.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"

namespace analytics {
namespace {

// Used only as log context for a rejected default; "Unknown" covers a kind outside the listed
// ones.
const char* kindName(foundation::PlistValue::Kind kind) {
  using Kind = foundation::PlistValue::Kind;
  switch (kind) {
    case Kind::Dictionary: return "Dictionary";
    case Kind::Array: return "Array";
    case Kind::String: return "String";
    case Kind::Integer: return "Integer";
    case Kind::Real: return "Real";
    case Kind::Boolean: return "Boolean";
    case Kind::Date: return "Date";
    case Kind::Data: return "Data";
  }
  return "Unknown";
}

}  // namespace

std::unique_ptr<ZIVPBFlag> experimentFlagMessage(const std::string& name, const foundation::PlistValue& value) {
  using Kind = foundation::PlistValue::Kind;
  const Kind kind = value.kind();
  // The kind is checked before the message is created, so nothing is built for a date, data, array
  // or dictionary.
  if (kind != Kind::String && kind != Kind::Integer && kind != Kind::Real && kind != Kind::Boolean) {
    ZEXMonitor::shared().logWithLevel(kZEXFlagValueInvalid, {kindName(kind)});
    return nullptr;
  }
  auto flag = ZIVPBFlag::create();
  NanoSetString(flag.get(), flag_slot::kName, name);
  switch (kind) {
    case Kind::String:
      NanoSetString(flag.get(), flag_slot::kStringValue, *value.asString());
      break;
    case Kind::Real:
      NanoSetDouble(flag.get(), flag_slot::kDoubleValue, *value.asReal());
      break;
    case Kind::Boolean:
      // A Boolean goes into int_value, which experimentFlagValue checks first, so a Boolean
      // default of true reads back as the integer 1, not as a Boolean.
      NanoSetInt64(flag.get(), flag_slot::kIntValue, *value.asBool() ? 1 : 0);
      break;
    default: {
      // An unsigned value above the signed range wraps, as a 64-bit signed read of it does.
      auto integer = value.asInteger();
      // Only Integer reaches this branch. asInteger is empty when the value does not fit a signed
      // 64-bit integer; the unsigned read is then cast, so 18446744073709551615 is stored as -1,
      // and a value readable neither way is stored as 0.
      NanoSetInt64(flag.get(), flag_slot::kIntValue,
                   integer ? *integer : static_cast<int64_t>(value.asUnsignedInteger().value_or(0)));
      break;
    }
  }
  return flag;
}

std::optional<foundation::PlistValue> experimentFlagValue(const ZIVPBFlag* flag) {
  if (flag == nullptr) return std::nullopt;
  if (NanoHasField(flag, flag_slot::kIntValue)) return foundation::PlistValue(NanoGetInt64(flag, flag_slot::kIntValue));
  if (NanoHasField(flag, flag_slot::kDoubleValue)) return foundation::PlistValue(NanoGetDouble(flag, flag_slot::kDoubleValue));
  // NanoGetString answers only for a set string, so an unset string_value lets the check fall
  // through to bool_value.
  if (auto text = NanoGetString(flag, flag_slot::kStringValue)) return foundation::PlistValue(std::move(*text));
  if (NanoHasField(flag, flag_slot::kBoolValue)) return foundation::PlistValue(NanoGetBool(flag, flag_slot::kBoolValue));
  return std::nullopt;
}

}  // namespace analytics
