#pragma once

// What a user's link, or a careless hand, may put where the program reads a file of its
// user's: for the tests of the readers that must neither wait on it nor fill their memory
// with it. Header-only; needs nothing beyond POSIX.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// One kind of thing where a file is read.
struct NotAFile {
  const char* what;
  const char* name;  // a short name for a file of its own (no slash)
  // What a reader says of it after its path, with a cap of 1 MiB.
  const char* said;
  // Puts it at `path`, whose folder exists and where nothing is yet.
  std::function<void(const std::filesystem::path& path)> make;
};

// A sparse regular file of `length` bytes at `path`: it claims its length but takes no room.
inline void makeSparseFile(const std::filesystem::path& path, uint64_t length) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const bool made = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(length)) == 0;
  if (fd >= 0) ::close(fd);
  if (!made) throw std::runtime_error("cannot make " + path.string());
}

// A FIFO and /dev/zero behind a link, as the user's own links may lead (a FIFO beside the
// link, no writer ever opening it), a sparse file of 8 GiB and a folder.
inline std::vector<NotAFile> notAFileKinds() {
  namespace fs = std::filesystem;
  return {
      {"a link to a FIFO", "fifo", "is a FIFO, not a file",
       [](const fs::path& path) {
         const fs::path fifo = path.parent_path() / (path.filename().string() + ".fifo");
         if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + fifo.string());
         fs::create_symlink(fifo, path);
       }},
      {"a link to /dev/zero", "zero", "is a character device, not a file",
       [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }},
      {"a sparse file of 8 GiB", "sparse", "is larger than 1 MiB",
       [](const fs::path& path) { makeSparseFile(path, uint64_t{8} << 30); }},
      {"a folder", "folder", "is a folder, not a file", [](const fs::path& path) { fs::create_directory(path); }},
  };
}

}  // namespace testsupport
