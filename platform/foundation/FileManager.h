#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Error.h"

namespace foundation {

// The domain of errors that carry an errno value as their code.
inline constexpr const char* kPOSIXErrorDomain = "POSIXErrorDomain";

// Small file utilities over POSIX calls, the platform's NSFileManager as our code uses it.
// Stateless and thread-safe. Every call that can fail returns false or nothing and, when
// `error` is given, fills it: domain kPOSIXErrorDomain, code = errno, a description naming
// the operation, the path and the cause (for want of a descriptor, the limit on open files
// with its value: foundation::failureReason), and userInfo["path"].
class FileManager {
 public:
  FileManager() = delete;

  // The user's home directory: $HOME when set and not empty, else the password database's
  // entry, else "." (an account without a home).
  static std::filesystem::path homeDirectoryForCurrentUser();
  // The environment variable `name` when it is set and not empty, else nullptr.
  static const char* nonEmptyEnvironmentValue(const char* name);

  // True when something exists at `path` (symbolic links followed). When `isDirectory`
  // is given it is set to whether that something is a directory.
  static bool fileExistsAtPath(const std::filesystem::path& path, bool* isDirectory = nullptr);

  // Creates `path` and any missing parents, each new one with `permissions` (less the
  // process's umask). An existing directory is success, its mode untouched; an existing
  // non-directory is a failure (ENOTDIR or EEXIST).
  [[nodiscard]] static bool createDirectoryAtPath(const std::filesystem::path& path, Error* error = nullptr,
                                                  mode_t permissions = 0777);

  // The whole content of the regular file at `path`, or nothing on any failure
  // (missing file, a directory, a read error).
  [[nodiscard]] static std::optional<std::vector<uint8_t>> contentsAtPath(const std::filesystem::path& path,
                                                                          Error* error = nullptr);

  // Replaces the file at `path` with `bytes` so that at every moment, even across a crash
  // or power loss, the path holds either the complete old content (or nothing, if there
  // was none) or the complete new one. Writes a temporary file in the same directory,
  // syncs it, renames it over `path` and syncs the directory. The directory must exist.
  // The new file gets `permissions` (default: owner read/write only). On failure the
  // temporary file is removed and `path` is untouched; a process killed mid-way may leave
  // a temporary named ".<file name>.tmp-XXXXXX" behind, never a torn `path`.
  [[nodiscard]] static bool writeAtomically(std::span<const uint8_t> bytes, const std::filesystem::path& path,
                                            Error* error = nullptr, mode_t permissions = 0600);
  [[nodiscard]] static bool writeAtomically(std::string_view bytes, const std::filesystem::path& path,
                                            Error* error = nullptr, mode_t permissions = 0600);
  // The name of the file a temporary named `name` was written for by writeAtomically
  // (".<file name>.tmp-XXXXXX", the X letters or digits), or nothing when `name` is not
  // such a temporary's. For the one who may remove what a killed writer left behind.
  static std::optional<std::string> fileOfAtomicWriteTemporary(std::string_view name);

  // Moves `from` to `to` (a rename; both on the same file system), replacing a file at `to`.
  [[nodiscard]] static bool moveItemAtPath(const std::filesystem::path& from, const std::filesystem::path& to,
                                           Error* error = nullptr);

  // Removes the file, or the directory with everything in it, at `path`. A missing path
  // is a failure with code ENOENT (callers that do not care ignore the answer).
  [[nodiscard]] static bool removeItemAtPath(const std::filesystem::path& path, Error* error = nullptr);

  // The names (not paths) of the entries of the directory at `path`, without "." and
  // "..", sorted bytewise. Nothing when `path` cannot be listed.
  [[nodiscard]] static std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(
      const std::filesystem::path& path, Error* error = nullptr);

  // Marks the file or directory at `path` as one that backups leave out (the platform's
  // NSURLIsExcludedFromBackupKey), as the user extended attribute
  // kExcludedFromBackupAttribute. On a file system without user extended attributes there
  // is nothing a backup could read the mark from, so that counts as success. A missing
  // path, or an item that cannot carry the attribute, is a failure.
  [[nodiscard]] static bool setExcludedFromBackup(const std::filesystem::path& path, Error* error = nullptr);
  // Whether the mark above is set on `path`.
  static bool isExcludedFromBackup(const std::filesystem::path& path);
  static constexpr const char* kExcludedFromBackupAttribute = "user.tallify.excluded-from-backup";
};

}  // namespace foundation
