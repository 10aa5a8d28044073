/*
 * Turns a Location into a space-separated text record that starts with the "location/1" tag, and
 * reads it back. archived writes the five doubles in shortest round-trip form, then the timestamp
 * as whole microseconds since 1970. unarchive demands the tag, a single space before each number,
 * finite doubles, a parsable integer and no text after it; any other input answers nothing.
 */
#include "model/Location.h"

#include <charconv>
#include <cmath>
#include <string>

namespace tallify {

namespace {

// Independent of the C locale: the record must read back the same everywhere.
constexpr std::string_view kTag = "location/1";

void appendNumber(std::string& out, double value) {
  char buffer[64];
  // to_chars gives the shortest text that reads back as the very same double. 64 characters hold
  // any such form.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out += ' ';
  out.append(buffer, result.ptr);
}

}  // namespace

coredata::Bytes Location::archived() const {
  std::string text(kTag);
  for (double v : {latitude, longitude, altitude, horizontalAccuracy, verticalAccuracy}) appendNumber(text, v);
  text += ' ' + std::to_string(timestamp.microsecondsSince1970());
  return coredata::Bytes(text.begin(), text.end());
}

std::optional<Location> Location::unarchive(const coredata::Bytes& bytes) {
  std::string text(bytes.begin(), bytes.end());
  if (text.compare(0, kTag.size(), kTag) != 0) return std::nullopt;
  const char* p = text.data() + kTag.size();
  const char* end = text.data() + text.size();
  Location l;
  for (double* field : {&l.latitude, &l.longitude, &l.altitude, &l.horizontalAccuracy, &l.verticalAccuracy}) {
    if (p == end || *p != ' ') return std::nullopt;
    auto result = std::from_chars(p + 1, end, *field);
    // A NaN or infinite coordinate in a record is refused, even though from_chars can read it.
    if (result.ec != std::errc() || !std::isfinite(*field)) return std::nullopt;
    p = result.ptr;
  }
  int64_t micros = 0;
  if (p == end || *p != ' ') return std::nullopt;
  auto result = std::from_chars(p + 1, end, micros);
  // Text after the timestamp, such as a trailing space, makes the whole record invalid.
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  l.timestamp = foundation::Date::fromMicrosecondsSince1970(micros);
  return l;
}

}  // namespace tallify
