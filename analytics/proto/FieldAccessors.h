#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analytics/proto/NanoMessageBase.h"

// The by-slot field accessors: the only way the rest of the analytics library reads and
// writes message fields. Each takes a message object and a slot (see the message
// headers for slot numbers) and checks, in this order:
//   - the message: null logs "ProtocolBuffer message hasn't been initialized. <Op>
//     can't be performed" (NanoHasField: "... HasField operation can't be performed.
//     Message name (null)");
//   - the slot: outside the message logs "<Nano/Failure> Field ID is out of range.
//     Message: %s, field ID: %d";
//   - the slot's type word against the accessor's kind: a mismatch logs "<Nano/Failure>
//     Field type isn't a scalar BOOL|INT32|INT64|DOUBLE|STRING|MESSAGE. Message: %s,
//     field ID: %d" ("... isn't REPEATED. ..." for the array accessors);
//   - for sub-messages, the message type: a mismatch logs "<Nano/Failure> Message type
//     doesn't match the field. Message: %s, field ID: %d, expected: %s, given: %s".
// Lines go to the platform log (standard error). A failed check leaves the message
// unchanged and a getter returns its zero value (false, 0, 0.0, nullopt, nullptr).
// Every get and set copies (except the array setter that takes its items): no value is
// ever shared between messages or callers.
namespace analytics {

using Bytes = std::vector<uint8_t>;

// One element of a repeated field at the accessors' border. Getters produce the
// alternative of the field's kind (bool; int32 for int32 and enum; uint32; int64;
// uint64; float; double; string; bytes; a message object). Setters of numeric fields
// take any numeric alternative and convert it: a double is truncated toward zero to a
// 64-bit integer (saturating only outside the int64 range), and a 32-bit field keeps
// the low 32 bits of that integer, without saturating (5e9 stores 705032704, which a
// signed reader sees as itself; 4,000,000,000 reads back signed as -294,967,296).
// Strings take std::string, bytes take Bytes, messages a non-null message of the
// field's item type.
using ArrayItem = std::variant<bool, int32_t, uint32_t, int64_t, uint64_t, float, double, std::string, Bytes,
                               std::unique_ptr<NanoMessageBase>>;

// True for every repeated slot (even an empty one) and for a set singular slot.
bool NanoHasField(const NanoMessageBase* message, int32_t slot);

// Unsets a singular field or empties a repeated one. A slot outside the message prints
// "<ERROR> %s: Cannot deallocate field %d: Unknown field" to standard output.
void NanoClearField(NanoMessageBase* message, int32_t slot);

// Bool fields. The getter reads the low byte of the cell; the setter stores 0 or 1.
bool NanoGetBool(const NanoMessageBase* message, int32_t slot);
void NanoSetBool(NanoMessageBase* message, int32_t slot, bool value);

// Enum, int32 and uint32 fields, as the low 32 bits of the cell: a uint32 above 2^31
// reads back negative.
int32_t NanoGetInt32(const NanoMessageBase* message, int32_t slot);
void NanoSetInt32(NanoMessageBase* message, int32_t slot, int32_t value);

// Int64 and uint64 fields, as the cell's 64 bits.
int64_t NanoGetInt64(const NanoMessageBase* message, int32_t slot);
void NanoSetInt64(NanoMessageBase* message, int32_t slot, int64_t value);

// Double fields.
double NanoGetDouble(const NanoMessageBase* message, int32_t slot);
void NanoSetDouble(NanoMessageBase* message, int32_t slot, double value);

// String fields. The getter answers nullopt when the field is unset or its bytes are not
// valid UTF-8. The setter stores the bytes as given (an empty string sets the field to
// an empty value); nullopt unsets the field.
std::optional<std::string> NanoGetString(const NanoMessageBase* message, int32_t slot);
void NanoSetString(NanoMessageBase* message, int32_t slot, std::optional<std::string_view> value);

// Sub-message fields. The getter returns a deep copy as an object of `messageClass`
// (the descriptor of the class to make; it must be the field's type), nullptr when the
// field is unset. A null class logs "<ERROR> Provided class doesn't implement
// initWithMessageInfo: method. Class: (null)". The setter stores a deep copy of `value`,
// which stays the caller's.
[[nodiscard]] std::unique_ptr<NanoMessageBase> NanoGetMessage(const NanoMessageBase* message, int32_t slot,
                                                              const MessageDesc* messageClass);
template <class T>
[[nodiscard]] std::unique_ptr<T> NanoGetMessage(const NanoMessageBase* message, int32_t slot) {
  return std::unique_ptr<T>(
      static_cast<T*>(NanoGetMessage(message, slot, &T::messageDescriptor()).release()));
}
void NanoSetMessage(NanoMessageBase* message, int32_t slot, const NanoMessageBase& value);

// Repeated fields of any kind, items in wire order. nullopt when a check fails; an
// empty vector for an empty field. Message items are made as objects of `messageClass`
// (deep copies); with a null class each one logs the "Provided class doesn't implement"
// line and is left out. String items that are not valid UTF-8 are left out silently.
std::optional<std::vector<ArrayItem>> NanoGetArray(const NanoMessageBase* message, int32_t slot,
                                                   const MessageDesc* messageClass = nullptr);
template <class T>
std::optional<std::vector<ArrayItem>> NanoGetArray(const NanoMessageBase* message, int32_t slot) {
  return NanoGetArray(message, slot, &T::messageDescriptor());
}

// Replaces a repeated field with copies of `items`, all or nothing. The field is emptied
// first; the first element of the wrong kind logs "<ERROR> Invalid object type. <Kind>
// fields expect <class>. Type: <element's type>" (a message of the wrong type logs the
// message-type line) and leaves the field empty. The nullopt form just empties it.
void NanoSetArray(NanoMessageBase* message, int32_t slot, const std::vector<ArrayItem>& items);
// The same, taking `items` instead of copying them: strings move into the field, and each
// message item hands over its fields and is left empty. Builders that assemble an array
// only to store it pass it this way (std::move), so nothing is copied on the way in.
void NanoSetArray(NanoMessageBase* message, int32_t slot, std::vector<ArrayItem>&& items);
void NanoSetArray(NanoMessageBase* message, int32_t slot, std::nullopt_t);

// Conversions used by the setters. A null object -> true with nothing done; an object
// that is not a string (Bytes for the second) -> false with nothing done; otherwise
// *record becomes a copy of its bytes. A null record -> false.
[[nodiscard]] bool NanoCopyStringToRecord(const ArrayItem* object, std::string* record);
[[nodiscard]] bool NanoCopyDataToRecord(const ArrayItem* object, std::string* record);

// The name the accessors' lines use for an element's type ("int32", "string",
// "bytes", a message's class name, "(null)" for a null message, ...).
std::string arrayItemTypeName(const ArrayItem& item);

}  // namespace analytics
