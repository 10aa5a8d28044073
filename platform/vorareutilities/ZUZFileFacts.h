#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/base/Error.h"

namespace vorare {

// Facts about a file that a store checks before opening it and reports with its errors.
// Errors are of the POSIX domain (foundation's errno errors) with errno as the code.

// Whether the file carries the immutable inode flag (FS_IMMUTABLE_FL). A file system
// without inode flags has nothing to clear: false. nullopt with `*error` filled when the
// file cannot be opened to ask.
[[nodiscard]] std::optional<bool> zuz_isImmutable(const std::filesystem::path& path,
                                                  foundation::Error* error = nullptr);

// Clears the immutable flag when it is set; true when the file is not (or no longer)
// immutable. Clearing needs the privilege to change it (CAP_LINUX_IMMUTABLE).
[[nodiscard]] bool zuz_clearImmutable(const std::filesystem::path& path, foundation::Error* error = nullptr);

// Whether this process may write the file (access with W_OK).
bool zuz_isWritable(const std::filesystem::path& path);

// Bytes free to this process on the file system holding `path` (statvfs: available
// blocks times fragment size); nullopt when the file system cannot be asked.
[[nodiscard]] std::optional<uint64_t> zuz_freeBytes(const std::filesystem::path& path);

}  // namespace vorare
