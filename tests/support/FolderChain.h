#pragma once

// For tests: a chain of folders, one inside the other, deeper or with a longer path than
// the system takes in one name (PATH_MAX), made and removed through file descriptors, as
// such paths cannot be named whole (std::filesystem::remove_all cannot remove one).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace testsupport {

// Makes `depth` folders named `name` in `base` (which exists), each inside the one before.
// False when one could not be made.
inline bool makeFolderChain(const std::filesystem::path& base, const std::string& name, int depth) {
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; fd >= 0 && level < depth; ++level) {
    const int next = ::mkdirat(fd, name.c_str(), 0700) == 0
                         ? ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                         : -1;
    ::close(fd);
    fd = next;
  }
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Removes the chain of empty folders named `name` that starts in `base`.
inline void removeFolderChain(const std::filesystem::path& base, const std::string& name) {
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int depth = 0;
  while (fd >= 0) {
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) break;
    ::close(fd);
    fd = next;
    ++depth;
  }
  for (; fd >= 0 && depth > 0; --depth) {
    const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = up;
    if (fd >= 0) ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
  if (fd >= 0) ::close(fd);
}

}  // namespace testsupport
