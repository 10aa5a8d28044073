/*
 * Reads and writes fields of a NanoMessageBase by slot index, for callers that work with loosely
 * typed values. Every public entry point first passes through checkedInfo. That check logs misuse
 * to standard error and answers null, so getters fall back to false, zero or nullopt, and setters
 * leave the message as it was. Scalars live in the slot's 64-bit cell, double, string or
 * sub-message alternative. Repeated fields are translated item by item: toArrayItem turns stored
 * Items into border ArrayItems, and fromArrayItem does the reverse, taking the contents of movable
 * elements. Array setters build the new list apart from the message and then replace the slot in
 * one step.
 */
#include "analytics/proto/FieldAccessors.h"

#include <cmath>
#include <limits>
#include <string>

#include "analytics/proto/CellRoutines.h"
#include "analytics/proto/ConsoleLines.h"
#include "platform/foundation/Utf8.h"

namespace analytics {

namespace {

// --- Checks shared by every accessor ---------------------------------------------------

struct Access {
  const char* operation;  // "GetBool", ... as named in the uninitialized-message line
  const char* kind;       // "BOOL", ... as named in the wrong-type line; null for arrays
  // For the scalar accessors this rejects any repeated word; the array accessors accept only
  // repeated words.
  bool (*accepts)(uint32_t flags);
};

// The mask keeps the bool and repeated bits, and the result equals kFieldBool only when bool is
// set and repeated is clear. kFieldBool|kFieldRepeated therefore fails.
bool acceptsBool(uint32_t flags) { return (flags & (kFieldBool | kFieldRepeated)) == kFieldBool; }
bool acceptsInt32(uint32_t flags) {
  // One accessor serves enum, int32 and uint32 slots alike.
  return (flags & (kFieldEnum | kFieldInt32 | kFieldUInt32)) != 0 && !isRepeatedField(flags);
}
bool acceptsInt64(uint32_t flags) { return (flags & (kFieldInt64 | kFieldUInt64)) != 0 && !isRepeatedField(flags); }
bool acceptsDouble(uint32_t flags) { return (flags & (kFieldDouble | kFieldRepeated)) == kFieldDouble; }
bool acceptsString(uint32_t flags) { return (flags & (kFieldString | kFieldRepeated)) == kFieldString; }
bool acceptsMessage(uint32_t flags) { return (flags & (kFieldMessage | kFieldRepeated)) == kFieldMessage; }

// Each get and set pair shares a kind and a predicate. Only the operation name in the log line
// differs.
constexpr Access kGetBool{"GetBool", "BOOL", acceptsBool};
constexpr Access kSetBool{"SetBool", "BOOL", acceptsBool};
constexpr Access kGetInt32{"GetInt32", "INT32", acceptsInt32};
constexpr Access kSetInt32{"SetInt32", "INT32", acceptsInt32};
constexpr Access kGetInt64{"GetInt64", "INT64", acceptsInt64};
constexpr Access kSetInt64{"SetInt64", "INT64", acceptsInt64};
constexpr Access kGetDouble{"GetDouble", "DOUBLE", acceptsDouble};
constexpr Access kSetDouble{"SetDouble", "DOUBLE", acceptsDouble};
constexpr Access kGetString{"GetString", "STRING", acceptsString};
constexpr Access kSetString{"SetString", "STRING", acceptsString};
constexpr Access kGetMessage{"GetMessage", "MESSAGE", acceptsMessage};
constexpr Access kSetMessage{"SetMessage", "MESSAGE", acceptsMessage};
// A null kind makes the wrong-type line say "REPEATED".
constexpr Access kGetArray{"GetArray", nullptr, isRepeatedField};
constexpr Access kSetArray{"SetArray", nullptr, isRepeatedField};

// Produces text such as "Message: <id>, field ID: 3".
std::string fieldSuffix(const MessageInfo& info, int32_t slot) {
  return std::string("Message: ") + info.messageID() + ", field ID: " + std::to_string(slot);
}

bool slotInRange(const MessageInfo& info, int32_t slot) {
  if (info.isValidSlot(slot)) return true;
  logAccessorLine("<Nano/Failure> Field ID is out of range. " + fieldSuffix(info, slot));
  return false;
}

// The message's MessageInfo when the message exists, the slot is in range and of the
// accessor's kind; otherwise logs why and answers null.
template <class Message>
auto checkedInfo(Message* message, int32_t slot, const Access& access) -> decltype(message->messageInfo()) {
  if (message == nullptr) {
    logAccessorLine(std::string("ProtocolBuffer message hasn't been initialized. ") + access.operation +
                    " can't be performed");
    return nullptr;
  }
  auto* info = message->messageInfo();
  // The range is checked first, because fieldType is looked up by slot.
  if (!slotInRange(*info, slot)) return nullptr;
  // For example, GetBool on a repeated bool slot logs "Field type isn't a scalar BOOL." followed
  // by the field suffix.
  if (!access.accepts(info->fieldType(slot))) {
    const std::string kind = access.kind ? std::string("a scalar ") + access.kind : std::string("REPEATED");
    logAccessorLine("<Nano/Failure> Field type isn't " + kind + ". " + fieldSuffix(*info, slot));
    return nullptr;
  }
  return info;
}

// Types match by descriptor identity only. A null given type never matches, even when the field's
// own sub type is null.
bool sameMessageType(const MessageInfo& info, int32_t slot, const MessageDesc* given) {
  const MessageDesc* expected = info.slotDesc(slot).sub;
  if (given != nullptr && given == expected) return true;
  logAccessorLine("<Nano/Failure> Message type doesn't match the field. " + fieldSuffix(info, slot) +
                  ", expected: " + (expected ? expected->id : "(null)") +
                  ", given: " + (given ? given->id : "(null)"));
  return false;
}

void logMissingClass() {
  logAccessorLine("<ERROR> Provided class doesn't implement initWithMessageInfo: method. Class: (null)");
}

// Null when the slot holds any alternative other than the 64-bit cell.
const uint64_t* cellOf(const MessageInfo& info, int32_t slot) { return std::get_if<uint64_t>(&info.slot(slot)); }

// --- Numbers at the border -------------------------------------------------------------

int64_t saturatingInt64(double value) {
  // NaN becomes 0, and values beyond the int64 range clamp to its ends. 9223372036854775807.0 is
  // exactly 2^63 as a double, so >= catches every value that cannot convert. 1e19 gives INT64_MAX,
  // while -3.9 truncates to -3.
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

// A numeric element as the number classes of the platform convert it; nullopt for the
// other alternatives.
struct Number {
  std::variant<int64_t, uint64_t, double> value;

  int64_t asInt64() const {
    if (auto* v = std::get_if<int64_t>(&value)) return *v;
    // A uint64 above INT64_MAX wraps, so 2^64-1 gives -1.
    if (auto* v = std::get_if<uint64_t>(&value)) return static_cast<int64_t>(*v);
    return saturatingInt64(std::get<double>(value));
  }
  // The low 32 bits of the 64-bit value: a 32-bit field wraps, it does not saturate.
  uint32_t asUInt32() const { return static_cast<uint32_t>(asInt64()); }
  double asDouble() const {
    if (auto* v = std::get_if<int64_t>(&value)) return static_cast<double>(*v);
    // Integers beyond 2^53 may lose low bits here.
    if (auto* v = std::get_if<uint64_t>(&value)) return static_cast<double>(*v);
    return std::get<double>(value);
  }
  bool asBool() const {
    // A double is judged directly, so 0.5 counts as true; going through asInt64 would truncate it
    // to 0.
    if (auto* v = std::get_if<double>(&value)) return *v != 0.0;
    return asInt64() != 0;
  }
};

// Bool, int32 and int64 become the signed alternative, with bool as 0 or 1. Unsigned kinds become
// uint64 and float kinds become double. Strings, bytes and messages give nullopt.
std::optional<Number> numberOf(const ArrayItem& item) {
  return std::visit(
      [](const auto& value) -> std::optional<Number> {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>) {
          return Number{static_cast<int64_t>(value)};
        } else if constexpr (std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t>) {
          return Number{static_cast<uint64_t>(value)};
        } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
          return Number{static_cast<double>(value)};
        } else {
          return std::nullopt;
        }
      },
      item);
}

// --- Repeated items --------------------------------------------------------------------

// One stored item as a border element, by the first kind its type word names (in the
// order bool, int32, uint32, int64, uint64, float, double, enum, string, bytes, message).
// nullopt when the item is left out.
std::optional<ArrayItem> toArrayItem(const Item& item, uint32_t flags, const MessageDesc* messageClass) {
  const auto* cell = std::get_if<uint64_t>(&item);
  // Used when the stored alternative does not fit the type word. It logs, and the item is left
  // out.
  const auto nullData = [] {
    logAccessorLine("<ERROR> Unable to convert NULL data to an ObjC object");
    return std::nullopt;
  };
  if (flags & (kFieldBool | kFieldInt32 | kFieldUInt32 | kFieldInt64 | kFieldUInt64)) {
    if (cell == nullptr) return nullData();
    // Only the low byte is read, as in NanoGetBool.
    if (flags & kFieldBool) return ArrayItem(std::in_place_type<bool>, (*cell & 0xFF) != 0);
    // The low 32 bits are read as signed. A sign-extended cell 0xFFFFFFFFFFFFFFFF and a
    // zero-extended 0x00000000FFFFFFFF both give -1.
    if (flags & kFieldInt32) return ArrayItem(static_cast<int32_t>(static_cast<uint32_t>(*cell)));
    if (flags & kFieldUInt32) return ArrayItem(static_cast<uint32_t>(*cell));
    if (flags & kFieldInt64) return ArrayItem(static_cast<int64_t>(*cell));
    if (flags & kFieldUInt64) return ArrayItem(*cell);
  }
  if (flags & kFieldFloat) {
    const auto* value = std::get_if<float>(&item);
    if (value == nullptr) return nullData();
    return ArrayItem(*value);
  }
  if (flags & kFieldDouble) {
    const auto* value = std::get_if<double>(&item);
    if (value == nullptr) return nullData();
    return ArrayItem(*value);
  }
  // Enum is tested after float and double, in the order named above, and comes out as int32.
  if (flags & kFieldEnum) {
    if (cell == nullptr) return nullData();
    return ArrayItem(static_cast<int32_t>(static_cast<uint32_t>(*cell)));
  }
  if (flags & (kFieldString | kFieldBytes)) {
    const auto* text = std::get_if<std::string>(&item);
    if (text == nullptr) return nullData();
    if (flags & kFieldString) {
      // A string that is not valid UTF-8 is dropped without a log line, so the returned array can
      // be shorter than the field.
      if (!foundation::isValidUTF8(*text)) return std::nullopt;
      return ArrayItem(*text);
    }
    return ArrayItem(Bytes(text->begin(), text->end()));
  }
  if (flags & kFieldMessage) {
    const auto* message = std::get_if<std::unique_ptr<MessageInfo>>(&item);
    if (message == nullptr || !*message) return nullData();
    if (messageClass == nullptr) {
      logMissingClass();
      return std::nullopt;
    }
    // A null result from make drops the item.
    std::unique_ptr<NanoMessageBase> object = messageClass->make(**message);
    if (!object) return std::nullopt;
    return ArrayItem(std::move(object));
  }
  // Reached only when the word names none of the kinds above.
  logAccessorLine("<ERROR> Unable to convert byte data to an ObjC object. Unknown type. " + std::to_string(flags));
  return std::nullopt;
}

void logInvalidElement(const char* kind, const char* expected, const ArrayItem& element) {
  logAccessorLine(std::string("<ERROR> Invalid object type. ") + kind + " fields expect " + expected +
                  ". Type: " + arrayItemTypeName(element));
}

// Stores one border element as an item of a repeated field of type `flags`; logs and
// answers false when the element is of the wrong kind. A non-const element is taken: its
// string or its message's fields move into the item instead of being copied.
template <class Element>
bool fromArrayItem(Element& element, const MessageInfo& info, int32_t slot, Item* out) {
  constexpr bool kTake = !std::is_const_v<Element>;
  const uint32_t flags = info.fieldType(slot);
  // Computed once for all numeric branches; the string, bytes and message branches ignore it.
  const std::optional<Number> number = numberOf(element);
  const auto numeric = [&](const char* kind) {
    if (!number) logInvalidElement(kind, "NSNumber", element);
    return number.has_value();
  };
  if (flags & kFieldBool) {
    if (!numeric("Boolean")) return false;
    // Any non-zero number counts as true, so 2 and 0.5 both store 1.
    NanoSetBoolCell(out, number->asBool());
  } else if (flags & (kFieldInt32 | kFieldUInt32)) {
    if (!numeric("Int32")) return false;
    // A signed 32-bit item is kept sign-extended so that it is written as protobuf
    // writes a negative int32.
    if (flags & kFieldInt32) {
      // For example, an int64 element of -1 gives 0xFFFFFFFF, then int32 -1, and is stored as
      // 0xFFFFFFFFFFFFFFFF. An element of 4294967297 keeps only its low 32 bits, 1. A uint32 item
      // is zero-extended instead.
      NanoSetUInt64Cell(out, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(number->asUInt32()))));
    } else {
      NanoSetUInt32Cell(out, number->asUInt32());
    }
  } else if (flags & (kFieldInt64 | kFieldUInt64)) {
    if (!numeric("Int64")) return false;
    // A uint64 above INT64_MAX goes to int64 and back unchanged in its bits. Only doubles
    // saturate.
    NanoSetUInt64Cell(out, static_cast<uint64_t>(number->asInt64()));
  } else if (flags & kFieldFloat) {
    if (!numeric("Float")) return false;
    // The double is narrowed, so precision beyond float is lost.
    NanoSetFloatCell(out, static_cast<float>(number->asDouble()));
  } else if (flags & kFieldDouble) {
    if (!numeric("Double")) return false;
    NanoSetDoubleCell(out, number->asDouble());
  } else if (flags & kFieldEnum) {
    if (!numeric("Enum")) return false;
    NanoSetUInt64Cell(out, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(number->asUInt32()))));
  } else if (flags & kFieldString) {
    // Only a string element fits; a Bytes element is rejected here.
    auto* text = std::get_if<std::string>(&element);
    if (text == nullptr) {
      logInvalidElement("String", "NSString", element);
      return false;
    }
    if constexpr (kTake) {
      *out = std::move(*text);
    } else {
      *out = *text;
    }
  } else if (flags & kFieldBytes) {
    std::string data;
    // With a non-null element this succeeds only for Bytes.
    if (!NanoCopyDataToRecord(&element, &data)) {
      logInvalidElement("Bytes", "NSData", element);
      return false;
    }
    *out = std::move(data);
  } else if (flags & kFieldMessage) {
    const auto* object = std::get_if<std::unique_ptr<NanoMessageBase>>(&element);
    if (object == nullptr || !*object) {
      logInvalidElement("Message", "NANOMessageBase", element);
      return false;
    }
    // The element's descriptor must be the very one the slot names.
    if (!sameMessageType(info, slot, &(*object)->descriptor())) return false;
    if constexpr (kTake) {
      *out = MessageInfo::takeFields(*(*object)->messageInfo());
    } else {
      *out = std::make_unique<MessageInfo>(*(*object)->messageInfo());
    }
  } else {
    logAccessorLine("<ERROR> Unable to convert ObjC object to byte data. Unknown type. " + std::to_string(flags));
    return false;
  }
  return true;
}

// `Items` is a const vector (the items are copied) or a vector whose items are taken.
template <class Items>
void setArray(NanoMessageBase* message, int32_t slot, Items* elements) {
  // The message is checked first, then the slot is required to hold a list. The field is then
  // cleared, and a null element list leaves it empty.
  MessageInfo* info = checkedInfo(message, slot, kSetArray);
  if (info == nullptr) return;
  // Null when the slot does not hold a repeated list.
  if (info->repeated(slot) == nullptr) {
    logAccessorLine("<ERROR> Repeated field should have been allocated");
    return;
  }
  // The field is emptied before the elements are looked at: a failed set leaves it empty.
  (void)info->clearSlot(slot);  // checkedInfo has vouched for the slot
  if (elements == nullptr) return;
  // Convert into a separate list first: an element may be this very message.
  Repeated converted;
  converted.items.reserve(elements->size());
  for (auto& element : *elements) {
    Item item;
    // On the first rejected element the field is cleared again and the converted items are
    // dropped. With the taking overload, earlier elements have already been moved from.
    if (!fromArrayItem(element, *info, slot, &item)) {
      (void)info->clearSlot(slot);  // checkedInfo has vouched for the slot
      return;
    }
    converted.items.push_back(std::move(item));
  }
  // The whole list replaces the slot at once.
  info->slot(slot) = std::move(converted);
}

}  // namespace

// Checks only the message and the range, so any kind of slot may be asked about.
bool NanoHasField(const NanoMessageBase* message, int32_t slot) {
  if (message == nullptr) {
    logAccessorLine(
        "ProtocolBuffer message hasn't been initialized. HasField operation can't be performed. Message name (null)");
    return false;
  }
  const MessageInfo* info = message->messageInfo();
  if (!slotInRange(*info, slot)) return false;
  return info->has(slot);
}

void NanoClearField(NanoMessageBase* message, int32_t slot) {
  if (message == nullptr) {
    logAccessorLine("ProtocolBuffer message hasn't been initialized. ClearField can't be performed");
    return;
  }
  // Unlike the other accessors, no range or type check is made before the slot is handed to the
  // message's dealloc routine.
  message->deallocMessageFieldFn()(message->messageInfo(), slot);
}

bool NanoGetBool(const NanoMessageBase* message, int32_t slot) {
  const MessageInfo* info = checkedInfo(message, slot, kGetBool);
  const uint64_t* cell = info ? cellOf(*info, slot) : nullptr;
  // Null message, bad slot, wrong kind or a non-cell slot all read as false.
  return cell != nullptr && (*cell & 0xFF) != 0;
}

void NanoSetBool(NanoMessageBase* message, int32_t slot, bool value) {
  // Stored as a zero-extended 0 or 1, which NanoGetBool's low-byte test reads back.
  if (MessageInfo* info = checkedInfo(message, slot, kSetBool)) NanoSetUInt32Cell(&info->slot(slot), value ? 1 : 0);
}

int32_t NanoGetInt32(const NanoMessageBase* message, int32_t slot) {
  const MessageInfo* info = checkedInfo(message, slot, kGetInt32);
  const uint64_t* cell = info ? cellOf(*info, slot) : nullptr;
  // A uint32 slot holding 3000000000 reads as -1294967296.
  return cell ? static_cast<int32_t>(static_cast<uint32_t>(*cell)) : 0;
}

void NanoSetInt32(NanoMessageBase* message, int32_t slot, int32_t value) {
  if (MessageInfo* info = checkedInfo(message, slot, kSetInt32)) {
    // Stored zero-extended, so -1 becomes 0x00000000FFFFFFFF. This differs from the sign-extended
    // array items, though the getter reads -1 from either.
    NanoSetUInt32Cell(&info->slot(slot), static_cast<uint32_t>(value));
  }
}

int64_t NanoGetInt64(const NanoMessageBase* message, int32_t slot) {
  const MessageInfo* info = checkedInfo(message, slot, kGetInt64);
  const uint64_t* cell = info ? cellOf(*info, slot) : nullptr;
  // A uint64 value above INT64_MAX comes back negative.
  return cell ? static_cast<int64_t>(*cell) : 0;
}

void NanoSetInt64(NanoMessageBase* message, int32_t slot, int64_t value) {
  if (MessageInfo* info = checkedInfo(message, slot, kSetInt64)) {
    NanoSetUInt64Cell(&info->slot(slot), static_cast<uint64_t>(value));
  }
}

double NanoGetDouble(const NanoMessageBase* message, int32_t slot) {
  const MessageInfo* info = checkedInfo(message, slot, kGetDouble);
  // 0.0 unless the slot holds a double.
  const double* value = info ? std::get_if<double>(&info->slot(slot)) : nullptr;
  return value ? *value : 0.0;
}

void NanoSetDouble(NanoMessageBase* message, int32_t slot, double value) {
  if (MessageInfo* info = checkedInfo(message, slot, kSetDouble)) NanoSetDoubleCell(&info->slot(slot), value);
}

std::optional<std::string> NanoGetString(const NanoMessageBase* message, int32_t slot) {
  const MessageInfo* info = checkedInfo(message, slot, kGetString);
  const std::string* text = info ? std::get_if<std::string>(&info->slot(slot)) : nullptr;
  // Invalid UTF-8 answers nullopt, just as an unset or wrong slot does.
  if (text == nullptr || !foundation::isValidUTF8(*text)) return std::nullopt;
  return *text;
}

void NanoSetString(NanoMessageBase* message, int32_t slot, std::optional<std::string_view> value) {
  MessageInfo* info = checkedInfo(message, slot, kSetString);
  if (info == nullptr) return;
  // nullopt clears the field. An empty view instead stores an empty string.
  if (!value) {
    (void)info->clearSlot(slot);  // checkedInfo has vouched for the slot
    return;
  }
  NanoSetStringBytes(&info->slot(slot), value->data(), value->size());
}

std::unique_ptr<NanoMessageBase> NanoGetMessage(const NanoMessageBase* message, int32_t slot,
                                                const MessageDesc* messageClass) {
  const MessageInfo* info = checkedInfo(message, slot, kGetMessage);
  if (info == nullptr) return nullptr;
  // The class is checked before the type match, so a null class logs the missing-class line rather
  // than a type mismatch.
  if (messageClass == nullptr) {
    logMissingClass();
    return nullptr;
  }
  if (!sameMessageType(*info, slot, messageClass)) return nullptr;
  const auto* sub = std::get_if<std::unique_ptr<MessageInfo>>(&info->slot(slot));
  // A slot holding no sub-message answers null.
  if (sub == nullptr || !*sub) return nullptr;
  return messageClass->make(**sub);
}

void NanoSetMessage(NanoMessageBase* message, int32_t slot, const NanoMessageBase& value) {
  MessageInfo* info = checkedInfo(message, slot, kSetMessage);
  // The value's descriptor must be exactly the slot's sub-message type.
  if (info == nullptr || !sameMessageType(*info, slot, &value.descriptor())) return;
  // Copy before replacing: `value` may be the field's own sub-message.
  auto copy = std::make_unique<MessageInfo>(*value.messageInfo());
  // The copy replaces whatever the slot held.
  info->slot(slot) = std::move(copy);
}

// A message class is optional. When one is given for a message field it must match the slot. Items
// that fail conversion are skipped rather than failing the call.
std::optional<std::vector<ArrayItem>> NanoGetArray(const NanoMessageBase* message, int32_t slot,
                                                   const MessageDesc* messageClass) {
  const MessageInfo* info = checkedInfo(message, slot, kGetArray);
  if (info == nullptr) return std::nullopt;
  const Repeated* repeated = info->repeated(slot);
  if (repeated == nullptr) {
    logAccessorLine("<ERROR> Repeated field should have been allocated");
    return std::nullopt;
  }
  const uint32_t flags = info->fieldType(slot);
  // A message field read with a null class passes this check. Each item then logs the
  // missing-class line and is skipped, so the result is empty.
  if ((flags & kFieldMessage) && messageClass != nullptr && !sameMessageType(*info, slot, messageClass)) {
    return std::nullopt;
  }
  std::vector<ArrayItem> result;
  result.reserve(repeated->items.size());
  for (const Item& item : repeated->items) {
    if (std::optional<ArrayItem> element = toArrayItem(item, flags, messageClass)) {
      result.push_back(std::move(*element));
    }
  }
  return result;
}

// Copies each element.
void NanoSetArray(NanoMessageBase* message, int32_t slot, const std::vector<ArrayItem>& items) {
  setArray(message, slot, &items);
}

// Takes strings and message fields out of the elements.
void NanoSetArray(NanoMessageBase* message, int32_t slot, std::vector<ArrayItem>&& items) {
  setArray(message, slot, &items);
}

// Clears the field.
void NanoSetArray(NanoMessageBase* message, int32_t slot, std::nullopt_t) {
  setArray(message, slot, static_cast<const std::vector<ArrayItem>*>(nullptr));
}

bool NanoCopyStringToRecord(const ArrayItem* object, std::string* record) {
  // A null object counts as success and leaves the record untouched. A non-string object or a null
  // record fails.
  if (object == nullptr) return true;
  const auto* text = std::get_if<std::string>(object);
  if (text == nullptr || record == nullptr) return false;
  *record = *text;
  return true;
}

bool NanoCopyDataToRecord(const ArrayItem* object, std::string* record) {
  // Same rules as for strings, with Bytes copied into the record.
  if (object == nullptr) return true;
  const auto* data = std::get_if<Bytes>(object);
  if (data == nullptr || record == nullptr) return false;
  record->assign(data->begin(), data->end());
  return true;
}

// Names an element's alternative for the invalid-element line. A message gives its descriptor's
// class name, and a null message gives "(null)".
std::string arrayItemTypeName(const ArrayItem& item) {
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, bool>) return "bool";
        if constexpr (std::is_same_v<T, int32_t>) return "int32";
        if constexpr (std::is_same_v<T, uint32_t>) return "uint32";
        if constexpr (std::is_same_v<T, int64_t>) return "int64";
        if constexpr (std::is_same_v<T, uint64_t>) return "uint64";
        if constexpr (std::is_same_v<T, float>) return "float";
        if constexpr (std::is_same_v<T, double>) return "double";
        if constexpr (std::is_same_v<T, std::string>) return "string";
        if constexpr (std::is_same_v<T, Bytes>) return "bytes";
        if constexpr (std::is_same_v<T, std::unique_ptr<NanoMessageBase>>) {
          return value ? value->descriptor().className : "(null)";
        }
      },
      item);
}

}  // namespace analytics
