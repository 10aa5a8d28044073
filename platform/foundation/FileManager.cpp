/*
 * Wraps POSIX calls to read, write, list, move and remove files, create directory chains, find the
 * home directory and tag items with a backup-exclusion extended attribute. Every failure goes
 * through fail, which fills the optional Error with the errno code, a message built from the
 * operation and the path, and userInfo["path"], then returns false. writeAtomically names its
 * temporary from kTemporaryMark and kTemporaryTemplate, and fileOfAtomicWriteTemporary parses that
 * same shape back, so the two must change together. Opens, reads, writes and fsyncs retry when a
 * signal interrupts them (EINTR).
 */
#include "platform/foundation/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <system_error>

#include "platform/base/ResourceLimits.h"

namespace foundation {

namespace {

namespace fs = std::filesystem;

// The temporary of writeAtomically is "." + the file's name + kTemporaryMark + six
// characters mkostemp chooses in place of kTemporaryTemplate.
constexpr std::string_view kTemporaryMark = ".tmp-";
// mkostemp requires its template to end in exactly these six X characters.
constexpr std::string_view kTemporaryTemplate = "XXXXXX";

// Always answers false, so bool-returning callers can write `return fail(...)`. Callers that
// return an optional ignore the result.
bool fail(Error* error, int code, const std::string& operation, const fs::path& path) {
  if (error) {
    *error = Error{kPOSIXErrorDomain,
                   code,
                   operation + " " + path.string() + ": " + failureReason(code),
                   {{"path", path.string()}}};
  }
  return false;
}

// O_CLOEXEC is added to every open so descriptors are not inherited across exec by child
// processes.
int openRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Closes and keeps errno of a failure that happened before.
void closeKeepingErrno(int fd) {
  // close may overwrite errno, while the caller reads errno afterwards to report the earlier
  // failure.
  int saved = errno;
  ::close(fd);
  errno = saved;
}

// write may accept fewer bytes than asked, so the loop advances past whatever was written. On a
// real error it returns false with errno still set for the caller.
bool writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool fsyncRetrying(int fd) {
  int result;
  do {
    result = ::fsync(fd);
  } while (result < 0 && errno == EINTR);
  return result == 0;
}

}  // namespace

bool FileManager::fileExistsAtPath(const fs::path& path, bool* isDirectory) {
  struct stat info;
  // stat follows symbolic links, so a dangling link counts as nothing existing.
  if (::stat(path.c_str(), &info) != 0) {
    if (isDirectory) *isDirectory = false;
    return false;
  }
  if (isDirectory) *isDirectory = S_ISDIR(info.st_mode);
  return true;
}

bool FileManager::createDirectoryAtPath(const fs::path& path, Error* error, mode_t permissions) {
  fs::path partial;
  // Creates each prefix in turn. For example, "a/b/c" runs mkdir on "a", "a/b" and "a/b/c". An
  // existing prefix gives EEXIST and is passed over.
  for (const auto& part : path.lexically_normal()) {
    partial /= part;
    // Skips the root, "." and "..", and the empty last element lexically_normal leaves after a
    // trailing slash.
    if (part.empty() || part == partial.root_path() || part == "." || part == "..") continue;
    if (::mkdir(partial.c_str(), permissions) != 0 && errno != EEXIST) {
      return fail(error, errno, "Cannot create directory", path);
    }
  }
  bool isDirectory = false;
  // EEXIST was tolerated above, so a non-directory already at `path` is caught only here and
  // reported as ENOTDIR.
  if (!fileExistsAtPath(path, &isDirectory) || !isDirectory) {
    return fail(error, ENOTDIR, "Cannot create directory", path);
  }
  return true;
}

std::optional<std::vector<uint8_t>> FileManager::contentsAtPath(const fs::path& path,
                                                                Error* error) {
  int fd = openRetrying(path.c_str(), O_RDONLY);
  if (fd < 0) {
    fail(error, errno, "Cannot open", path);
    return std::nullopt;
  }
  struct stat info;
  // A directory opened read-only does not fail at open, so fstat is what rejects it as EISDIR.
  if (::fstat(fd, &info) != 0) {
    closeKeepingErrno(fd);
    fail(error, errno, "Cannot read", path);
    return std::nullopt;
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    fail(error, EISDIR, "Cannot read", path);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  // The size is only a hint for the reservation. Reading continues until read returns 0, so a file
  // whose reported size is wrong is still read to its end.
  if (info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
  uint8_t buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      closeKeepingErrno(fd);
      fail(error, errno, "Cannot read", path);
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  ::close(fd);
  return bytes;
}

bool FileManager::writeAtomically(std::string_view bytes, const fs::path& path, Error* error,
                                  mode_t permissions) {
  // The characters are reinterpreted as bytes, so both overloads write the same file.
  return writeAtomically(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), path,
      error, permissions);
}

bool FileManager::writeAtomically(std::span<const uint8_t> bytes, const fs::path& path,
                                  Error* error, mode_t permissions) {
  // A path such as "dir/" has no file name to replace.
  if (!path.has_filename()) return fail(error, EISDIR, "Cannot write", path);
  fs::path directory = path.parent_path();
  // A bare file name refers to the working directory, which is both where the temporary goes and
  // what gets synced.
  if (directory.empty()) directory = ".";
  // The temporary sits beside the target so the rename stays on one file system. For example,
  // "/data/notes.txt" gives "/data/.notes.txt.tmp-XXXXXX".
  std::string temporary =
      (directory / ("." + path.filename().string() + std::string(kTemporaryMark) + std::string(kTemporaryTemplate)))
          .string();

  // mkostemp replaces the X characters in place inside `temporary`, so the string then holds the
  // real name that unlink and rename use.
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return fail(error, errno, "Cannot create a temporary file for", path);
  // errno is captured before close and unlink can change it.
  auto abandon = [&](const char* operation) {
    int code = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return fail(error, code, operation, path);
  };
  // fchmod sets the mode exactly, without the umask, replacing whatever mode mkostemp created the
  // file with.
  if (::fchmod(fd, permissions) != 0) return abandon("Cannot set permissions of");
  if (!writeAll(fd, bytes.data(), bytes.size())) return abandon("Cannot write");
  // The data must be on disk before the rename makes it visible under `path`; otherwise a
  // crash could leave the new name pointing at an empty or partial file.
  if (!fsyncRetrying(fd)) return abandon("Cannot sync");
  if (::close(fd) != 0) {
    int code = errno;
    ::unlink(temporary.c_str());
    return fail(error, code, "Cannot close", path);
  }
  // rename replaces an existing file at `path` in one step, which is what keeps readers from
  // seeing a partial file.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int code = errno;
    ::unlink(temporary.c_str());
    return fail(error, code, "Cannot replace", path);
  }
  // Make the rename itself durable.
  int directoryFd = openRetrying(directory.c_str(), O_RDONLY | O_DIRECTORY);
  // Failures from here on are reported after `path` already holds the new content, and there is no
  // temporary left to remove.
  if (directoryFd < 0) return fail(error, errno, "Cannot open directory of", path);
  bool synced = fsyncRetrying(directoryFd);
  // errno is captured before close can overwrite it.
  int code = errno;
  ::close(directoryFd);
  if (!synced) return fail(error, code, "Cannot sync directory of", path);
  return true;
}

std::optional<std::string> FileManager::fileOfAtomicWriteTemporary(std::string_view name) {
  // The tail is 5 + 6 = 11 characters, and the leading dot plus a non-empty file name need more.
  // For example, ".notes.txt.tmp-a1B2c3" gives "notes.txt".
  const size_t tail = kTemporaryMark.size() + kTemporaryTemplate.size();
  if (name.size() <= 1 + tail || name.front() != '.') return std::nullopt;
  const std::string_view file = name.substr(1, name.size() - 1 - tail);
  const std::string_view mark = name.substr(1 + file.size(), kTemporaryMark.size());
  const std::string_view chosen = name.substr(name.size() - kTemporaryTemplate.size());
  const auto letterOrDigit = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  if (mark != kTemporaryMark || !std::all_of(chosen.begin(), chosen.end(), letterOrDigit)) return std::nullopt;
  return std::string(file);
}

bool FileManager::moveItemAtPath(const fs::path& from, const fs::path& to, Error* error) {
  // rename cannot cross file systems (EXDEV). The error names `from`.
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(error, errno, "Cannot move", from);
  return true;
}

bool FileManager::removeItemAtPath(const fs::path& path, Error* error) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present, and remove_all
  // then removes the link rather than its target. A failed status call reports its own code
  // instead of ENOENT.
  if (!fs::exists(fs::symlink_status(path, ec))) {
    return fail(error, ec ? ec.value() : ENOENT, "Cannot remove", path);
  }
  fs::remove_all(path, ec);
  if (ec) return fail(error, ec.value(), "Cannot remove", path);
  return true;
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectoryAtPath(const fs::path& path,
                                                                               Error* error) {
  DIR* directory = ::opendir(path.c_str());
  if (!directory) {
    fail(error, errno, "Cannot list", path);
    return std::nullopt;
  }
  std::vector<std::string> names;
  int code = 0;
  for (;;) {
    // readdir returns null both at the end and on error. Only an errno set beforehand to 0 tells
    // the two apart.
    errno = 0;
    struct dirent* entry = ::readdir(directory);
    if (!entry) {
      code = errno;
      break;
    }
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(directory);
  if (code != 0) {
    fail(error, code, "Cannot list", path);
    return std::nullopt;
  }
  // readdir order is unspecified, and std::string's operator< gives bytewise order.
  std::sort(names.begin(), names.end());
  return names;
}

bool FileManager::setExcludedFromBackup(const fs::path& path, Error* error) {
  // The value is the single byte "1". When the file system does not support user attributes
  // (ENOTSUP), there is nowhere for a backup to read the mark from, so that counts as success.
  if (::setxattr(path.c_str(), kExcludedFromBackupAttribute, "1", 1, 0) == 0) return true;
  int code = errno;
  if (code == ENOTSUP) return true;
  return fail(error, code, "Cannot exclude from backup", path);
}

bool FileManager::isExcludedFromBackup(const fs::path& path) {
  char value[2];
  // The two-byte buffer makes any longer value fail with -1, so only a value of exactly "1" counts
  // as set.
  return ::getxattr(path.c_str(), kExcludedFromBackupAttribute, value, sizeof value) == 1 &&
         value[0] == '1';
}

const char* FileManager::nonEmptyEnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

fs::path FileManager::homeDirectoryForCurrentUser() {
  // An empty HOME is treated as unset. The lookup by real user ID, with a 4096-byte buffer, is the
  // fallback.
  if (const char* home = nonEmptyEnvironmentValue("HOME")) return home;
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
      found->pw_dir && *found->pw_dir) {
    return found->pw_dir;
  }
  // No home at all (a stripped-down service account): fall back to the working directory.
  return ".";
}

}  // namespace foundation
