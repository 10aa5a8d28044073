/*
 * Encodes and decodes protocol-buffer wire bytes for the message types listed in tables(), so
 * tests can read what was sent and build answers. A Message holds its type name and an ordered
 * list of (tag, Value) pairs; the add overloads append to that list, encode walks it writing a key
 * and payload per pair, and decode checks each key against the type's table, recursing into nested
 * messages by the type name the table gives. Single-value readers answer from the last occurrence
 * of a tag; messages and varints return every occurrence.
 */
#pragma once

// An independent reader and writer of the measurement service's messages, written from
// their tag tables alone (no header of the library's message layer): what the service
// sees on the wire and what it sends back. The reader refuses a tag its message's table
// does not list and a wire type that does not fit the field's type, so a writer that
// puts a field under the wrong tag, or in the wrong form, fails the test that reads it.

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace analytics::testing::wire {

// The declared kind of a field; it fixes the wire type decodeInto expects (see scalarWireType).
enum class Type { Int32, Int64, UInt32, UInt64, Bool, Enum, String, Bytes, Double, Float, Message };

// One row of a tag table: repeated allows several occurrences and, for a scalar, the packed form;
// messageType names the table a nested payload is decoded with.
struct FieldSpec {
  Type type;
  bool repeated = false;
  const char* messageType = nullptr;  // for Type::Message
};

using Table = std::map<int, FieldSpec>;

// The tag tables of the upload, configuration and audience messages.
inline const std::map<std::string, Table, std::less<>>& tables() {
  using enum Type;
  // Built once on first call and shared by every decode; a message type absent here cannot be
  // decoded at all, and a tag absent from its type's row is refused.
  static const std::map<std::string, Table, std::less<>> all = {
      {"MeasurementBatch", {{1, {Message, true, "MeasurementBundle"}}}},
      {"MeasurementBundle",
       {{1, {Int32}},          {2, {Message, true, "Event"}},
        {3, {Message, true, "UserAttribute"}},
        {4, {Int64}},          {5, {Int64}},  {6, {Int64}},  {7, {Int64}},   {8, {String}},  {9, {String}},
        {10, {String}},        {11, {String}}, {12, {Int32}}, {13, {String}}, {14, {String}}, {15, {Int64}},
        {16, {String}},        {17, {Int64}}, {18, {Int64}}, {19, {String}}, {20, {Bool}},   {21, {String}},
        {22, {Int64}},         {23, {Int32}}, {24, {String}}, {25, {String}}, {26, {Int64}},  {27, {String}},
        {28, {Bool}},          {29, {Message, true, "AudienceLeafFilterResult"}},
        {30, {String}},        {31, {Int32}}, {32, {Int32}}, {33, {Int32}},  {34, {String}}, {35, {Int64}},
        {39, {Int32}},         {41, {String}}, {45, {UInt32, true}}, {47, {Int64}}, {50, {String}},
        {52, {String}},        {53, {Enum}}}},
      {"Event",
       {{1, {Message, true, "EventParam"}}, {2, {String}}, {3, {Int64}}, {4, {Int64}}, {5, {Int32}}}},
      {"EventParam",
       {{1, {String}}, {2, {String}}, {3, {Int64}}, {4, {Float}}, {5, {Double}}, {6, {Message, true, "EventParam"}}}},
      {"UserAttribute", {{1, {Int64}}, {2, {String}}, {3, {String}}, {4, {Int64}}, {5, {Float}}, {6, {Double}}}},
      {"AudienceLeafFilterResult",
       {{1, {Int32}}, {2, {Message, false, "ResultData"}}, {3, {Message, false, "ResultData"}}, {4, {Bool}}}},
      {"ResultData",
       {{1, {UInt64, true}},
        {2, {UInt64, true}},
        {3, {Message, true, "DynamicFilterResultTimestamp"}},
        {4, {Message, true, "SequenceFilterResultTimestamp"}}}},
      {"DynamicFilterResultTimestamp", {{1, {Int32}}, {2, {Int64}}}},
      {"SequenceFilterResultTimestamp", {{1, {Int32}}, {2, {Int64, true}}}},
      {"MeasurementConfig",
       {{1, {Int64}},
        {2, {String}},
        {3, {Int32}},
        {4, {Message, true, "Setting"}},
        {5, {Message, true, "EventConfig"}},
        {6, {Message, true, "Audience"}},
        {7, {String}},
        {8, {Bool}},
        {9, {Message, true, "Program"}}}},
      {"Setting", {{1, {String}}, {2, {String}}}},
      {"EventConfig", {{1, {String}}, {2, {Bool}}, {3, {Bool}}, {4, {Int32}}}},
      {"Program", {{1, {Message, true, "RuntimeEntity"}}}},
      {"RuntimeEntity",
       {{1, {Enum}}, {2, {String}}, {3, {Bool}}, {4, {Int64}}, {5, {Double}}, {6, {Message, true, "RuntimeEntity"}},
        {7, {String}}}},
      {"Audience",
       {{1, {Int32}}, {2, {Message, true, "PropertyFilter"}}, {3, {Message, true, "EventFilter"}}, {4, {Bool}},
        {5, {Bool}}}},
      {"EventFilter",
       {{1, {Int32}}, {2, {String}}, {3, {Message, true, "Filter"}}, {4, {Bool}}, {5, {Message, false, "NumberFilter"}},
        {6, {Bool}}, {7, {Bool}}, {8, {Bool}}}},
      {"PropertyFilter",
       {{1, {Int32}}, {2, {String}}, {3, {Message, false, "Filter"}}, {4, {Bool}}, {5, {Bool}}, {6, {Bool}}}},
      {"Filter",
       {{1, {Message, false, "StringFilter"}}, {2, {Message, false, "NumberFilter"}}, {3, {Bool}}, {4, {String}}}},
      {"StringFilter", {{1, {Enum}}, {2, {String}}, {3, {Bool}}, {4, {String, true}}}},
      {"NumberFilter", {{1, {Enum}}, {2, {Bool}}, {3, {String}}, {4, {String}}, {5, {String}}}},
  };
  return all;
}

// Declared ahead so Value can list it as an alternative before its members are given.
struct Message;

// A field's value as read: a varint (raw 64 bits), a double, a float, bytes, or a message.
using Value = std::variant<uint64_t, double, float, std::string, Message>;

// A message of a named type: its fields in wire order (a repeated field appears once per
// element, also when it came packed).
struct Message {
  // Selects the table decodeInto checks against; adding fields and encoding never consult it.
  std::string type;
  // Occurrences in wire order; a tag may appear more than once, and a packed run is spread into
  // one pair per element.
  std::vector<std::pair<int, Value>> fields;

  explicit Message(std::string type = {}) : type(std::move(type)) {}

  // --- Reading.
  bool has(int tag) const {
    for (const auto& field : fields) {
      if (field.first == tag) return true;
    }
    return false;
  }
  size_t count(int tag) const {
    size_t n = 0;
    for (const auto& field : fields) n += field.first == tag ? 1 : 0;
    return n;
  }
  std::vector<int> tags() const {
    std::vector<int> all;
    for (const auto& field : fields) all.push_back(field.first);
    return all;
  }
  // The last occurrence, as proto2 keeps it.
  const Value* last(int tag) const {
    // Scans the whole list and keeps the later match each time, so a repeated tag answers with its
    // final occurrence; nullptr when the tag never appears.
    const Value* found = nullptr;
    for (const auto& field : fields) {
      if (field.first == tag) found = &field.second;
    }
    return found;
  }
  // Reinterprets the raw 64 varint bits as signed, so -1 added through add reads back as -1. Only
  // the last occurrence is looked at: if it is not a varint the answer is nothing, even when an
  // earlier one was.
  std::optional<int64_t> integer(int tag) const {
    const Value* value = last(tag);
    if (!value || !std::holds_alternative<uint64_t>(*value)) return std::nullopt;
    return static_cast<int64_t>(std::get<uint64_t>(*value));
  }
  // Covers both String and Bytes fields, which decode to the same std::string alternative.
  std::optional<std::string> string(int tag) const {
    const Value* value = last(tag);
    if (!value || !std::holds_alternative<std::string>(*value)) return std::nullopt;
    return std::get<std::string>(*value);
  }
  // Only the double alternative counts; a Float field decodes to float and answers nothing here.
  std::optional<double> real(int tag) const {
    const Value* value = last(tag);
    if (!value || !std::holds_alternative<double>(*value)) return std::nullopt;
    return std::get<double>(*value);
  }
  // Gathers every varint occurrence, so a packed repeated field comes back element by element.
  std::vector<uint64_t> varints(int tag) const {
    std::vector<uint64_t> all;
    for (const auto& field : fields) {
      if (field.first == tag && std::holds_alternative<uint64_t>(field.second)) all.push_back(std::get<uint64_t>(field.second));
    }
    return all;
  }
  std::vector<const Message*> messages(int tag) const {
    std::vector<const Message*> all;
    for (const auto& field : fields) {
      if (field.first == tag && std::holds_alternative<Message>(field.second)) all.push_back(&std::get<Message>(field.second));
    }
    return all;
  }
  const Message* message(int tag) const {
    const Value* value = last(tag);
    return value && std::holds_alternative<Message>(*value) ? &std::get<Message>(*value) : nullptr;
  }

  // --- Writing (in the order added; integers as varints, negative ones in ten bytes).
  Message& add(int tag, int64_t value) {
    // Stores the two's-complement bits; encode then writes a negative number as a ten-byte varint,
    // since all 64 bits are set.
    fields.emplace_back(tag, static_cast<uint64_t>(value));
    return *this;
  }
  Message& add(int tag, std::string value) {
    fields.emplace_back(tag, std::move(value));
    return *this;
  }
  Message& add(int tag, const char* value) { return add(tag, std::string(value)); }
  // Stored as a double, so it is encoded under wire type 1; no overload here writes a float.
  Message& add(int tag, double value) {
    fields.emplace_back(tag, value);
    return *this;
  }
  Message& add(int tag, Message value) {
    fields.emplace_back(tag, std::move(value));
    return *this;
  }
};

// --- Encoding.

inline void putVarint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

inline std::string encode(const Message& message) {
  std::string out;
  for (const auto& [tag, value] : message.fields) {
    // The key packs the tag above a three-bit wire type: tag 2 with wire type 2 gives 0x12. Each
    // occurrence gets its own key, so repeated scalars are never written packed.
    const auto key = static_cast<uint64_t>(tag) << 3;
    if (const auto* varint = std::get_if<uint64_t>(&value)) {
      putVarint(out, key | 0);
      putVarint(out, *varint);
    } else if (const auto* real = std::get_if<double>(&value)) {
      putVarint(out, key | 1);
      char bytes[8];
      std::memcpy(bytes, real, 8);
      out.append(bytes, 8);
    } else if (const auto* single = std::get_if<float>(&value)) {
      putVarint(out, key | 5);
      char bytes[4];
      std::memcpy(bytes, single, 4);
      out.append(bytes, 4);
    } else {
      // Strings, bytes and nested messages share wire type 2; a nested message is encoded first so
      // its length can go before it.
      std::string payload = std::holds_alternative<std::string>(value) ? std::get<std::string>(value)
                                                                       : encode(std::get<Message>(value));
      putVarint(out, key | 2);
      putVarint(out, payload.size());
      out += payload;
    }
  }
  return out;
}

// --- Decoding.

namespace detail {

// Consumes bytes from the front of in as it reads; at most ten bytes are taken (shifts 0 through
// 63), and a run that ends early or still has the continuation bit on the tenth byte fails.
inline bool readVarint(std::string_view& in, uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (in.empty()) return false;
    auto byte = static_cast<uint8_t>(in.front());
    in.remove_prefix(1);
    value |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if (!(byte & 0x80)) return true;
  }
  return false;
}

inline bool isVarintType(Type type) {
  return type == Type::Int32 || type == Type::Int64 || type == Type::UInt32 || type == Type::UInt64 ||
         type == Type::Bool || type == Type::Enum;
}

// Keeps only the first reason set: a nested decode fails first and writes its own, and the outer
// levels return false without overwriting it.
inline bool fail(std::string* error, std::string text) {
  if (error && error->empty()) *error = std::move(text);
  return false;
}

inline bool decodeInto(Message& message, std::string_view in, std::string* error, int depth);

// Chooses the reading by wire type alone, with type unused: 0 a varint, 1 eight bytes as double,
// anything else four bytes as float; callers pass only 0, 1 or 5. On failure in may already be
// partly consumed.
inline bool readScalar(Type type, int wireType, std::string_view& in, Value& value) {
  if (wireType == 0) {
    uint64_t raw = 0;
    if (!readVarint(in, raw)) return false;
    value = raw;
  } else if (wireType == 1) {
    if (in.size() < 8) return false;
    double real = 0;
    std::memcpy(&real, in.data(), 8);
    in.remove_prefix(8);
    value = real;
  } else {
    if (in.size() < 4) return false;
    float single = 0;
    std::memcpy(&single, in.data(), 4);
    in.remove_prefix(4);
    value = single;
  }
  (void)type;
  return true;
}

// String, Bytes and Message fall through to wire type 2, the length-delimited form.
inline int scalarWireType(Type type) {
  if (isVarintType(type)) return 0;
  if (type == Type::Double) return 1;
  if (type == Type::Float) return 5;
  return 2;
}

inline bool decodeInto(Message& message, std::string_view in, std::string* error, int depth) {
  // Bounds recursion, since RuntimeEntity and EventParam can nest themselves.
  if (depth > 32) return fail(error, "nested too deeply");
  auto table = tables().find(message.type);
  if (table == tables().end()) return fail(error, "no table for " + message.type);
  while (!in.empty()) {
    uint64_t key = 0;
    if (!readVarint(in, key)) return fail(error, message.type + ": truncated key");
    // Key 0x12 splits into tag 2 and wire type 2; in a MeasurementBundle that tag is an Event, so
    // its payload is decoded as one.
    const int tag = static_cast<int>(key >> 3);
    const int wireType = static_cast<int>(key & 7);
    auto spec = table->second.find(tag);
    // Tag 0 and any tag outside the table land here, so an unknown field is an error rather than
    // skipped.
    if (spec == table->second.end()) return fail(error, message.type + ": tag " + std::to_string(tag) + " is not listed");
    const FieldSpec& field = spec->second;
    const int expected = scalarWireType(field.type);
    const std::string where = message.type + " tag " + std::to_string(tag);
    // A scalar arriving in its own wire type is read directly; a length-delimited arrival falls
    // through to the packed or nested handling below, and any other mismatch is refused next.
    if (wireType == expected && expected != 2) {
      Value value;
      if (!readScalar(field.type, wireType, in, value)) return fail(error, where + ": truncated value");
      message.fields.emplace_back(tag, std::move(value));
      continue;
    }
    if (wireType != 2) return fail(error, where + ": wire type " + std::to_string(wireType) + " does not fit");
    uint64_t length = 0;
    // Checked before substr so a length beyond the remaining bytes fails instead of being silently
    // cut short.
    if (!readVarint(in, length) || length > in.size()) return fail(error, where + ": truncated length");
    std::string_view payload = in.substr(0, length);
    in.remove_prefix(length);
    // Wire type 2 on a scalar type can only be a packed run, accepted just for repeated fields.
    if (expected != 2) {
      // A packed run of a repeated scalar.
      if (!field.repeated) return fail(error, where + ": packed form of a single field");
      while (!payload.empty()) {
        Value value;
        if (!readScalar(field.type, expected, payload, value)) return fail(error, where + ": truncated packed value");
        message.fields.emplace_back(tag, std::move(value));
      }
      continue;
    }
    // Nested messages are decoded against the table named by messageType; strings and bytes keep
    // their raw payload.
    if (field.type == Type::Message) {
      Message child(field.messageType);
      if (!decodeInto(child, payload, error, depth + 1)) return false;
      message.fields.emplace_back(tag, std::move(child));
    } else {
      message.fields.emplace_back(tag, std::string(payload));
    }
  }
  return true;
}

}  // namespace detail

// The message of `type` in `bytes`; nothing (with the reason in *error) when a tag is not
// listed, a wire type does not fit, or the bytes end early.
inline std::optional<Message> decode(std::string_view type, std::string_view bytes, std::string* error = nullptr) {
  Message message{std::string(type)};
  if (!detail::decodeInto(message, bytes, error, 0)) return std::nullopt;
  return message;
}

// --- Reading measurement messages.

// The int64 value of the event's parameter `name`; nothing when it has none.
inline std::optional<int64_t> eventParameter(const Message& event, std::string_view name) {
  // Stops at the first parameter of that name; if it carries a string or double instead of an int,
  // the answer is nothing even when a later one matches.
  for (const Message* param : event.messages(1)) {
    if (param->string(1) == name) return param->integer(3);
  }
  return std::nullopt;
}

// The "n" parameters of every event of a batch, in order.
inline std::vector<int64_t> eventNumbers(const Message& batch) {
  // Tag 1 of a batch holds bundles and tag 2 of a bundle holds events; events without n are
  // skipped, so the result can be shorter than the event count.
  std::vector<int64_t> numbers;
  for (const Message* bundle : batch.messages(1)) {
    for (const Message* event : bundle->messages(2)) {
      if (auto n = eventParameter(*event, "n")) numbers.push_back(*n);
    }
  }
  return numbers;
}

// A configuration for `appID` with settings (name, value).
inline Message configMessage(const std::string& appID, const std::vector<std::pair<std::string, std::string>>& settings = {}) {
  // Sets only the app ID and the settings; every other config field stays absent.
  Message config("MeasurementConfig");
  config.add(2, appID);
  for (const auto& [name, value] : settings) config.add(4, Message("Setting").add(1, name).add(2, value));
  return config;
}

}  // namespace analytics::testing::wire
