/*
 * Wraps Linux file-system calls: reading and clearing a file's immutable inode flag through the
 * FS_IOC_GETFLAGS and FS_IOC_SETFLAGS ioctls, checking write access, and measuring free space.
 * When the caller passes an Error, failures become NSPOSIXErrorDomain errors carrying errno and
 * its strerror text.
 */
#include "platform/vorareutilities/ZUZFileFacts.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vorare {
namespace {

void posixError(foundation::Error* error, int code, const std::string& what) {
  if (!error) return;
  error->domain = "NSPOSIXErrorDomain";
  error->code = code;
  error->localizedDescription = what + ": " + std::strerror(code);
  // User info left from an earlier use of the same Error is dropped.
  error->userInfo.clear();
}

// File systems without inode flags answer one of these.
bool noFlagsSupport(int code) { return code == ENOTTY || code == EOPNOTSUPP || code == ENOSYS || code == EINVAL; }

// Closes the descriptor on every return path; copying is deleted so the descriptor is closed
// exactly once.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<bool> zuz_isImmutable(const std::filesystem::path& path, foundation::Error* error) {
  // O_NOFOLLOW makes a symbolic link fail to open instead of testing its target, and O_NONBLOCK
  // keeps the open of a FIFO from waiting for a writer.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) {
    posixError(error, errno, "Cannot open " + path.string());
    return std::nullopt;
  }
  int flags = 0;
  if (ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) {
    // A file system without inode flags cannot mark anything immutable, so the answer is false
    // rather than an error.
    if (noFlagsSupport(errno)) return false;
    posixError(error, errno, "Cannot read the flags of " + path.string());
    return std::nullopt;
  }
  return (flags & FS_IMMUTABLE_FL) != 0;
}

bool zuz_clearImmutable(const std::filesystem::path& path, foundation::Error* error) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) {
    posixError(error, errno, "Cannot open " + path.string());
    return false;
  }
  int flags = 0;
  if (ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) {
    if (noFlagsSupport(errno)) return true;
    posixError(error, errno, "Cannot read the flags of " + path.string());
    return false;
  }
  // When the flag is already clear, or the file system has no flags, the call succeeds without
  // calling SETFLAGS.
  if ((flags & FS_IMMUTABLE_FL) == 0) return true;
  flags &= ~FS_IMMUTABLE_FL;
  if (ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) != 0) {
    posixError(error, errno, "Cannot clear the immutable flag of " + path.string());
    return false;
  }
  return true;
}

bool zuz_isWritable(const std::filesystem::path& path) { return ::access(path.c_str(), W_OK) == 0; }

std::optional<uint64_t> zuz_freeBytes(const std::filesystem::path& path) {
  struct statvfs facts {};
  if (::statvfs(path.c_str(), &facts) != 0) return std::nullopt;
  // f_bavail counts the blocks free to unprivileged users, in f_frsize units; 1000 blocks of 4096
  // bytes give 4096000.
  return static_cast<uint64_t>(facts.f_bavail) * static_cast<uint64_t>(facts.f_frsize);
}

}  // namespace vorare
