#pragma once

#include <cstdint>

namespace analytics {

// The measurement library's version as the library states it, and the number that goes
// into monitoring keys, uploads and the configuration request: the text without its last
// three digits.
inline constexpr const char* kZIVLibraryVersionString = "70300000";
inline constexpr int64_t kZIVLibraryVersion = 70300;

}  // namespace analytics
