#pragma once

// Paths of an exact length in bytes, for the tests of homes near the longest a database
// path allows.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>

namespace testsupport {

// A path of exactly `bytes` bytes: `base` (shorter by at least two bytes) followed by
// folders named "h...", none longer than 200 bytes, which a file system takes. Nothing is
// made.
inline std::filesystem::path pathOfLength(const std::filesystem::path& base, size_t bytes) {
  std::filesystem::path path = base;
  size_t left = bytes - base.native().size();
  while (left > 0) {
    size_t name = std::min<size_t>(left - 1, 200);
    if (left - 1 - name == 1) --name;  // a lone separator could not follow
    path /= std::string(name, 'h');
    left -= 1 + name;
  }
  return path;
}

}  // namespace testsupport
