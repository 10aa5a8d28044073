/*
 * Works out how the store library sees the home's path, and how long that path may be for a given
 * file below it.
 */
#include "app/HomePathLength.h"

#include <system_error>

namespace tallify {

std::filesystem::path resolvedHome(const std::filesystem::path& home) {
  std::error_code failed;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(home, failed);
  if (failed) resolved = std::filesystem::absolute(home, failed).lexically_normal();
  if (!resolved.has_filename() && resolved.has_relative_path()) resolved = resolved.parent_path();
  return resolved;
}

size_t longestHomeFor(const std::filesystem::path& below) {
  const size_t used = 1 + below.native().size();  // the separator between the home and the file
  // For "Documents/Tallify.sqlite" (24 bytes), 25 are used, and 504 - 25 = 479.
  return used < kDatabasePathLimit ? kDatabasePathLimit - used : 0;
}

}  // namespace tallify
