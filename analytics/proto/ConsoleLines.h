#pragma once

#include <string_view>

#include "platform/console/Console.h"

namespace analytics {

// The message runtime reports decoding, encoding and memory-form failures on standard
// output; the by-slot accessors report misuse to the platform log (standard error).
inline void printRuntimeLine(std::string_view line) {
  console::writeLine(console::Channel::StandardOutput, line);
}
inline void logAccessorLine(std::string_view line) {
  console::writeLine(console::Channel::StandardError, line);
}

}  // namespace analytics
