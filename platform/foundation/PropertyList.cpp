/*
 * Converts between PlistValue trees and libplist node trees and drives libplist's XML and binary
 * readers and writers. Reading first checks the raw bytes with binaryStructureSafe or
 * xmlNestingWithin, then lets libplist parse, then converts the node tree with fromNode, which
 * checks depth again and refuses node kinds PlistValue cannot hold. Writing first runs validate,
 * because toNode relies on its checks: keys and strings go to libplist as C strings and date
 * seconds are cast to int32. Failures become an Error in kPropertyListErrorDomain through
 * fillError.
 */
#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/foundation/PropertyListGuards.h"
#include "platform/foundation/Utf8.h"

namespace foundation {

namespace {

// ---------------------------------------------------------------------------------------
// libplist nodes <-> PlistValue.

struct PlistFree {
  // Lets a unique_ptr own a libplist node tree, so every early return frees what was built.
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

constexpr int64_t kMicrosPerSecond = 1000000;
// The offset between 1970 and libplist's 2001 reference date, in microseconds.
constexpr int64_t kReferenceMicros = Date::kReferenceDateOffsetSeconds * kMicrosPerSecond;

// Division rounded towards negative infinity: floorDivide(-1500000, 1000000) is -2 where plain /
// gives -1; exact quotients are unchanged.
int64_t floorDivide(int64_t value, int64_t divisor) {
  int64_t quotient = value / divisor;
  return quotient - ((value % divisor != 0) && ((value < 0) != (divisor < 0)) ? 1 : 0);
}

// A libplist date node for `micros` since 2001: whole seconds rounded down plus a
// non-negative fraction, which libplist adds into one double.
PlistPtr dateNode(int64_t micros) {
  // On the write path validate keeps these seconds within int32, so the casts do not wrap; micros
  // -1 gives seconds -1 and fraction 999999.
  int64_t seconds = floorDivide(micros, kMicrosPerSecond);
  return PlistPtr(plist_new_date(static_cast<int32_t>(seconds),
                                 static_cast<int32_t>(micros - seconds * kMicrosPerSecond)));
}

// libplist answers a date as (seconds truncated towards zero, |fraction| truncated to
// microseconds), which loses the sign between -1 and 0 and may lose a microsecond to
// rounding. Its node comparison sees the exact double, so the candidates are checked
// against it.
int64_t microsSinceReferenceDate(plist_t node) {
  int32_t seconds = 0, micros = 0;
  plist_get_date_val(node, &seconds, &micros);
  // The sign is rebuilt from seconds: for -0.5 s libplist gives seconds 0 and micros 500000, so
  // magnitude is 500000 with the sign still unknown.
  int64_t magnitude = std::abs(static_cast<int64_t>(seconds)) * kMicrosPerSecond + micros;
  auto matches = [&](int64_t candidate) {
    PlistPtr probe = dateNode(candidate);
    // A nonzero answer from the comparison is taken as equal.
    return plist_compare_node_value(node, static_cast<plist_t>(probe.get())) != 0;
  };
  bool mayBePositive = seconds >= 0;
  bool mayBeNegative = seconds < 0 || (seconds == 0 && micros != 0);
  // Tries the exact magnitude first, then one microsecond more to undo rounding down; in the -0.5
  // s case +500000 fails and -500000 matches.
  for (int64_t extra : {0, 1}) {
    if (mayBePositive && matches(magnitude + extra)) return magnitude + extra;
    if (mayBeNegative && matches(-(magnitude + extra))) return -(magnitude + extra);
  }
  // If no candidate matches, the magnitude with the sign of seconds is used.
  return seconds < 0 ? -magnitude : magnitude;
}

// libplist keeps strings and keys as C strings: a NUL would cut them short.
bool isValidUtf8WithoutNul(std::string_view text) {
  return text.find('\0') == std::string_view::npos && isValidUTF8(text);
}

// Always false, so it can end an || chain as in withinDepth.
bool refuse(std::string* why, const char* reason) {
  *why = reason;
  return false;
}

// Containers may nest kMaximumDepth deep: `depth` counts the containers around a value.
bool withinDepth(int depth, std::string* why) {
  // The outermost container has depth 0, so depths 0 to 511 pass and a 513th level of containers
  // is refused.
  return depth < PropertyListSerialization::kMaximumDepth || refuse(why, "nested too deeply");
}

bool validate(const PlistValue& value, int depth, std::string* why) {
  switch (value.kind()) {
    case PlistValue::Kind::Dictionary:
      if (!withinDepth(depth, why)) return false;
      for (const auto& [key, child] : *value.asDictionary()) {
        if (!isValidUtf8WithoutNul(key)) {
          return refuse(why, "dictionary key is not UTF-8 text without NUL");
        }
        if (!validate(child, depth + 1, why)) return false;
      }
      return true;
    case PlistValue::Kind::Array:
      if (!withinDepth(depth, why)) return false;
      for (const auto& child : *value.asArray()) {
        if (!validate(child, depth + 1, why)) return false;
      }
      return true;
    case PlistValue::Kind::String:
      if (!isValidUtf8WithoutNul(*value.asString())) {
        return refuse(why, "string is not UTF-8 text without NUL");
      }
      return true;
    case PlistValue::Kind::Date: {
      // Measured in floored seconds since 2001, the same value dateNode casts to int32.
      int64_t seconds =
          floorDivide(value.asDate()->microsecondsSince1970() - kReferenceMicros, kMicrosPerSecond);
      if (seconds < std::numeric_limits<int32_t>::min() ||
          seconds > std::numeric_limits<int32_t>::max()) {
        return refuse(why, "date out of the representable range");
      }
      return true;
    }
    // Integers, reals, Booleans and data have no limits to check.
    default: return true;
  }
}

// Assumes validate has passed. Each child is converted recursively and released into its
// container, which then holds it.
PlistPtr toNode(const PlistValue& value, PropertyListFormat format) {
  switch (value.kind()) {
    case PlistValue::Kind::Dictionary: {
      PlistPtr node(plist_new_dict());
      for (const auto& [key, child] : *value.asDictionary()) {
        plist_dict_set_item(static_cast<plist_t>(node.get()), key.c_str(),
                            static_cast<plist_t>(toNode(child, format).release()));
      }
      return node;
    }
    case PlistValue::Kind::Array: {
      PlistPtr node(plist_new_array());
      for (const auto& child : *value.asArray()) {
        plist_array_append_item(static_cast<plist_t>(node.get()),
                                static_cast<plist_t>(toNode(child, format).release()));
      }
      return node;
    }
    case PlistValue::Kind::String: return PlistPtr(plist_new_string(value.asString()->c_str()));
    case PlistValue::Kind::Integer: {
      // Both kinds go down as the same 64-bit pattern: signed -1 and unsigned 2^64-1 both become
      // all ones, which fromNode reads back as signed -1.
      uint64_t bits = value.isUnsignedInteger() ? *value.asUnsignedInteger()
                                                : static_cast<uint64_t>(*value.asInteger());
      return PlistPtr(plist_new_uint(bits));
    }
    case PlistValue::Kind::Real: return PlistPtr(plist_new_real(*value.asReal()));
    case PlistValue::Kind::Boolean: return PlistPtr(plist_new_bool(*value.asBool() ? 1 : 0));
    case PlistValue::Kind::Date: {
      int64_t micros = value.asDate()->microsecondsSince1970() - kReferenceMicros;
      // XML keeps whole seconds; round down here rather than let the writer truncate
      // towards zero.
      if (format == PropertyListFormat::XML) {
        micros = floorDivide(micros, kMicrosPerSecond) * kMicrosPerSecond;
      }
      return dateNode(micros);
    }
    case PlistValue::Kind::Data: {
      // Gives libplist a non-null pointer even for no bytes, since data() of an empty vector may
      // be null.
      static const char kEmpty = 0;
      const auto& bytes = *value.asData();
      return PlistPtr(plist_new_data(
          bytes.empty() ? &kEmpty : reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
  }
  return PlistPtr(plist_new_dict());
}

// Converts libplist nodes back, checking depth on each container as validate does; why receives
// the reason for the refusal.
std::optional<PlistValue> fromNode(plist_t node, int depth, std::string* why) {
  switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
      if (!withinDepth(depth, why)) return std::nullopt;
      PlistValue::Dictionary dictionary;
      plist_dict_iter iterator = nullptr;
      plist_dict_new_iter(node, &iterator);
      // The iterator, and each key below, are freed with std::free on every exit, including the
      // early return on a failed child.
      std::unique_ptr<void, decltype(&std::free)> iteratorOwner(iterator, &std::free);
      for (;;) {
        char* key = nullptr;
        plist_t child = nullptr;
        plist_dict_next_item(node, iterator, &key, &child);
        std::unique_ptr<char, decltype(&std::free)> keyOwner(key, &std::free);
        // A null child marks the end of the entries.
        if (!child) break;
        auto value = fromNode(child, depth + 1, why);
        if (!value) return std::nullopt;
        // insert_or_assign keeps the last of repeated keys, and a null key becomes the empty
        // string.
        dictionary.insert_or_assign(key ? std::string(key) : std::string(), std::move(*value));
      }
      return PlistValue(std::move(dictionary));
    }
    case PLIST_ARRAY: {
      if (!withinDepth(depth, why)) return std::nullopt;
      PlistValue::Array array;
      uint32_t count = plist_array_get_size(node);
      array.reserve(count);
      for (uint32_t i = 0; i < count; ++i) {
        auto value = fromNode(plist_array_get_item(node, i), depth + 1, why);
        if (!value) return std::nullopt;
        array.push_back(std::move(*value));
      }
      return PlistValue(std::move(array));
    }
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      // The explicit length keeps the whole string; a null pointer gives an empty string.
      return PlistValue(std::string(text ? text : "", text ? length : 0));
    }
    case PLIST_UINT: {
      uint64_t bits = 0;
      plist_get_uint_val(node, &bits);
      // Every integer comes back signed: a stored 2^63 reads as INT64_MIN, for which
      // asUnsignedInteger answers nullopt.
      return PlistValue(static_cast<int64_t>(bits));
    }
    case PLIST_REAL: {
      double real = 0;
      plist_get_real_val(node, &real);
      return PlistValue(real);
    }
    case PLIST_BOOLEAN: {
      uint8_t boolean = 0;
      plist_get_bool_val(node, &boolean);
      return PlistValue(boolean != 0);
    }
    case PLIST_DATE:
      // Adds the reference offset back, to count from 1970.
      return PlistValue(
          Date::fromMicrosecondsSince1970(microsSinceReferenceDate(node) + kReferenceMicros));
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      const auto* begin = reinterpret_cast<const uint8_t*>(bytes);
      return PlistValue(bytes ? PlistValue::Data(begin, begin + length) : PlistValue::Data{});
    }
    default:
      *why = "unsupported value kind (keyed-archive UID or untyped node)";
      return std::nullopt;
  }
}

// A null error is ignored, and the last field is left empty.
void fillError(Error* error, int64_t code, const std::string& message) {
  if (error) *error = Error{kPropertyListErrorDomain, code, message, {}};
}

}  // namespace

std::optional<PlistValue> PropertyListSerialization::propertyListWithData(
    std::string_view data, PropertyListFormat* format, Error* error) {
  // Reinterprets the characters as bytes, so both overloads share the same checks.
  return propertyListWithData(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()), format,
      error);
}

std::optional<PlistValue> PropertyListSerialization::propertyListWithData(
    std::span<const uint8_t> data, PropertyListFormat* format, Error* error) {
  auto corrupt = [&](const std::string& why) -> std::optional<PlistValue> {
    fillError(error, kPropertyListReadCorruptError, "Cannot read property list: " + why);
    return std::nullopt;
  };
  // libplist takes the length as uint32, so the size is checked here before the cast below.
  if (data.size() > std::numeric_limits<uint32_t>::max()) return corrupt("too large");
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  // Anything without the binary magic prefix is handed to the XML path.
  bool binary = text.starts_with(kBinaryPlistMagic);
  auto length = static_cast<uint32_t>(data.size());
  plist_t root = nullptr;
  std::string why;
  if (binary) {
    // Legitimate files expand to about one value per reference they hold; the allowance
    // leaves room for writers that share equal containers.
    uint64_t nodeLimit = std::max<uint64_t>(uint64_t{1} << 20, 4 * data.size());
    // The check runs on the raw bytes before libplist parses them, so cycles, runaway sharing and
    // keys holding a NUL never reach the parser.
    if (!binaryStructureSafe(data, kMaximumDepth, nodeLimit, &why)) return corrupt(why);
    plist_from_bin(text.data(), length, &root);
  } else {
    // The <plist> element and a leaf element add two levels to the containers.
    if (!xmlNestingWithin(text, kMaximumDepth + 2)) return corrupt("nested too deeply");
    // A terminated copy, so that the parser never depends on the caller's buffer ending.
    std::string terminated(text);
    plist_from_xml(terminated.c_str(), length, &root);
  }
  if (!root) return corrupt(binary ? "malformed binary data" : "malformed XML");
  // Owned from here, so the node tree is freed after conversion on success and on failure alike.
  PlistPtr owner(root);
  // Depth starts at 0, so fromNode applies the same container limit as validate.
  auto value = fromNode(root, 0, &why);
  if (!value) return corrupt(why);
  // format is set only on success.
  if (format) *format = binary ? PropertyListFormat::Binary : PropertyListFormat::XML;
  return value;
}

bool PropertyListSerialization::propertyListIsValid(const PlistValue& value, Error* error) {
  std::string why;
  if (validate(value, 0, &why)) return true;
  fillError(error, kPropertyListWriteInvalidError, "Cannot write property list: " + why);
  return false;
}

std::optional<std::vector<uint8_t>> PropertyListSerialization::dataWithPropertyList(
    const PlistValue& value, PropertyListFormat format, Error* error) {
  // Validation must come first: toNode casts date seconds to int32 and passes strings to libplist
  // as C strings.
  if (!propertyListIsValid(value, error)) return std::nullopt;
  PlistPtr root = toNode(value, format);
  char* bytes = nullptr;
  uint32_t length = 0;
  if (format == PropertyListFormat::Binary) {
    plist_to_bin(static_cast<plist_t>(root.get()), &bytes, &length);
  } else {
    plist_to_xml(static_cast<plist_t>(root.get()), &bytes, &length);
  }
  // A null buffer is the only failure signal checked from the writers.
  if (!bytes) {
    fillError(error, kPropertyListWriteInvalidError,
              "Cannot write property list: serializer failed");
    return std::nullopt;
  }
  // Copied out so the buffer can be freed with the libplist free that matches its format.
  std::vector<uint8_t> out(reinterpret_cast<uint8_t*>(bytes),
                           reinterpret_cast<uint8_t*>(bytes) + length);
  if (format == PropertyListFormat::Binary) {
    plist_to_bin_free(bytes);
  } else {
    plist_to_xml_free(bytes);
  }
  return out;
}

}  // namespace foundation
