#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "analytics/proto/MessageCodec.h"
#include "platform/console/Console.h"

// What the message fuzz targets share.
namespace fuzz_support {

// The standard-output lines since the last decodeOwnEncoding; the console stays quiet.
inline std::string& printed() {
  static std::string lines;
  return lines;
}

inline void quietConsole() {
  console::setSink(console::Channel::StandardOutput, [](std::string_view line) {
    if (printed().size() < 65536) printed().append(line).push_back('\n');
  });
  console::setSink(console::Channel::StandardError, [](std::string_view) {});
}

// Decodes our own encoding of a message into *info and answers whether it decoded. The
// one acceptable failure is the memory budget; anything else aborts. A decode's memory
// depends only on the message it builds, so a message decoded from `inputSize` bytes
// fits the budget of an encoding at least as long: then even the budget may not refuse
// it. Pass 0 for a message that was not decoded from an input.
inline bool decodeOwnEncoding(std::span<const uint8_t> encoding, size_t inputSize, analytics::MessageInfo& info) {
  printed().clear();
  if (analytics::decodeMessage(encoding, info)) return true;
  const bool refusedForMemory = printed().find(" bytes of memory for ") != std::string::npos;
  if (!refusedForMemory || (inputSize > 0 && encoding.size() >= inputSize)) std::abort();
  return false;
}

}  // namespace fuzz_support
