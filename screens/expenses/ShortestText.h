#pragma once

#include <charconv>
#include <string>
#include <system_error>

namespace tallify {

// The shortest text that reads back as the same double ("" when it cannot be written).
inline std::string shortest(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

}  // namespace tallify
