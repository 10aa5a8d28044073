#pragma once

#include <cstdint>
#include <string>

namespace analytics {

// One line the library logs: its level (0-8, see ZIVMonitor), its numeric code and its text.
// The library's entries are in ZIVLogCodes.h; a call names the entry instead of repeating the
// three, so a code cannot drift between its call, its header comment and its test. Where one
// code is logged with several texts, `text` is the format they share (%@ where a call
// inserts something) and each call passes its own text (withText).
struct ZIVLogCode {
  int64_t level;
  int64_t code;
  const char* text;

  // This line at the level the caller decides (a code whose level depends on what failed).
  constexpr ZIVLogCode atLevel(int64_t other) const { return {other, code, text}; }
  // This line with a text of the call's own, for codes whose texts are built at the call.
  // The result points into `built`: hand it straight to the logger, never keep it.
  constexpr ZIVLogCode withText(const char* built) const { return {level, code, built}; }
  ZIVLogCode withText(const std::string& built) const { return {level, code, built.c_str()}; }
};

}  // namespace analytics
