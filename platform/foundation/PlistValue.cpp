// PlistValue's members; the serialization is in PropertyList.cpp.
#include <time.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <ostream>

#include "platform/foundation/Hex.h"
#include "platform/foundation/PropertyList.h"

namespace foundation {

// An unsigned value above INT64_MAX is stored with negative bits, so those bits are refused: 2^63
// made from uint64_t gives nullopt here, while a signed -5 gives -5.
std::optional<int64_t> PlistValue::asInteger() const {
  const auto* integer = std::get_if<Integer>(&storage_);
  if (!integer || (integer->isUnsigned && integer->bits < 0)) return std::nullopt;
  return integer->bits;
}

std::optional<uint64_t> PlistValue::asUnsignedInteger() const {
  const auto* integer = std::get_if<Integer>(&storage_);
  // Negative bits are refused only when signed: a signed -1 gives nullopt, but uint64_t 2^64-1,
  // stored as bits -1, gives 18446744073709551615.
  if (!integer || (!integer->isUnsigned && integer->bits < 0)) return std::nullopt;
  return static_cast<uint64_t>(integer->bits);
}

bool PlistValue::isUnsignedInteger() const {
  const auto* integer = std::get_if<Integer>(&storage_);
  return integer && integer->isUnsigned;
}

std::optional<double> PlistValue::asReal() const {
  if (const auto* real = std::get_if<double>(&storage_)) return *real;
  return std::nullopt;
}

std::optional<bool> PlistValue::asBool() const {
  if (const auto* boolean = std::get_if<bool>(&storage_)) return *boolean;
  return std::nullopt;
}

std::optional<Date> PlistValue::asDate() const {
  if (const auto* date = std::get_if<Date>(&storage_)) return *date;
  return std::nullopt;
}

const PlistValue* PlistValue::objectForKey(const std::string& key) const {
  const Dictionary* dictionary = asDictionary();
  if (!dictionary) return nullptr;
  auto found = dictionary->find(key);
  return found == dictionary->end() ? nullptr : &found->second;
}

bool PlistValue::operator==(const PlistValue& other) const {
  // Kinds are compared first, so the std::get calls below always find the other side's
  // alternative.
  if (storage_.index() != other.storage_.index()) return false;
  if (const auto* integer = std::get_if<Integer>(&storage_)) {
    const auto& theirs = std::get<Integer>(other.storage_);
    // Same bits mean the same number unless the bits are negative and only one side
    // reads them as unsigned.
    return integer->bits == theirs.bits &&
           (integer->bits >= 0 || integer->isUnsigned == theirs.isUnsigned);
  }
  if (const auto* real = std::get_if<double>(&storage_)) {
    double theirs = std::get<double>(other.storage_);
    return *real == theirs || (std::isnan(*real) && std::isnan(theirs));
  }
  // For dictionaries and arrays the variant comparison compares elements with this operator, so
  // NaN equals NaN and the integer rule hold at any depth.
  return storage_ == other.storage_;
}

namespace {

void appendQuoted(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    // Only quote and backslash are escaped; control bytes and non-ASCII bytes are copied
    // unchanged.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void appendDate(std::string& out, Date date) {
  int64_t micros = date.microsecondsSince1970();
  // Rounds down rather than towards zero, so the fraction is never negative: micros -1 gives
  // seconds -1 and fraction 999999, printed 1969-12-31T23:59:59.999999Z.
  int64_t seconds = micros / 1000000 - (micros % 1000000 < 0 ? 1 : 0);
  int64_t fraction = micros - seconds * 1000000;
  time_t time = static_cast<time_t>(seconds);
  struct tm parts;
  char text[64];
  if (!::gmtime_r(&time, &parts) ||
      !std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts)) {
    // When the seconds cannot be converted or formatted, the raw microsecond count is shown
    // instead.
    out += "<date " + std::to_string(micros) + "us>";
    return;
  }
  out += text;
  if (fraction != 0) {
    // Seven characters plus the terminator: fraction is below 1000000, so six digits always
    // suffice.
    char digits[8];
    std::snprintf(digits, sizeof digits, ".%06lld", static_cast<long long>(fraction));
    out += digits;
  }
  out += 'Z';
}

}  // namespace

std::string PlistValue::description() const {
  std::string out;
  switch (kind()) {
    case Kind::Dictionary: {
      out += '{';
      for (const auto& [key, value] : *asDictionary()) {
        appendQuoted(out, key);
        out += " = " + value.description() + "; ";
      }
      // Each entry ends with "; ", and dropping the last space gives {"a" = 1;}, while an empty
      // dictionary, just "{", becomes {}.
      if (out.size() > 1) out.pop_back();
      out += '}';
      break;
    }
    case Kind::Array: {
      out += '(';
      bool first = true;
      for (const auto& value : *asArray()) {
        out += first ? "" : ", ";
        out += value.description();
        first = false;
      }
      out += ')';
      break;
    }
    case Kind::String: appendQuoted(out, *asString()); break;
    case Kind::Integer: {
      const auto& integer = std::get<Integer>(storage_);
      // Unsigned values above INT64_MAX are printed from the reinterpreted bits, so 2^64-1 shows
      // as 18446744073709551615 rather than -1.
      out += integer.isUnsigned ? std::to_string(static_cast<uint64_t>(integer.bits))
                                : std::to_string(integer.bits);
      break;
    }
    case Kind::Real: {
      char text[32];
      // to_chars without a format gives the shortest text that reads back as the same double, and
      // 32 bytes hold any such form.
      auto result = std::to_chars(text, text + sizeof text, std::get<double>(storage_));
      out.append(text, result.ptr);
      break;
    }
    case Kind::Boolean: out += std::get<bool>(storage_) ? "true" : "false"; break;
    case Kind::Date: appendDate(out, std::get<Date>(storage_)); break;
    case Kind::Data: {
      out += '<';
      appendHex(out, *asData(), HexCase::Lower);
      out += '>';
      break;
    }
  }
  return out;
}

std::ostream& operator<<(std::ostream& stream, const PlistValue& value) {
  return stream << value.description();
}

}  // namespace foundation
