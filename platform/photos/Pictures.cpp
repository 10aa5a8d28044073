// The camera roll's stand-in: copies of new photos in the home's Pictures folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/base/Clock.h"
#include "platform/photos/Photos.h"

namespace photos {

namespace {

// Appends strerror(errno), so errno must still hold the failing call's value when this is called.
bool failWith(std::string* error, std::string what) {
  if (error) *error = std::move(what) + ": " + std::strerror(errno);
  return false;
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried and a short write continues from `done`; a write of zero
    // bytes counts as failure, so the loop cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::filesystem::path picturesFolder(const foundation::AppHome& home) { return home.root() / "Pictures"; }

std::optional<std::filesystem::path> saveToPictures(const foundation::AppHome& home, const std::vector<uint8_t>& bytes,
                                                    ImageFormat format, std::string* error) {
  std::error_code ec;
  auto dir = picturesFolder(home);
  std::filesystem::create_directories(dir, ec);
  // chmod runs on an existing folder too, so its mode is 0700 either way.
  if (ec || ::chmod(dir.c_str(), 0700) != 0) {
    if (error) *error = "cannot make " + dir.string() + (ec ? ": " + ec.message() : "");
    return std::nullopt;
  }
  std::string temp = (dir / ".IMG-XXXXXX").string();
  // mkstemp rewrites the XXXXXX in temp's own buffer, so `temp` names the created file afterwards.
  int fd = ::mkstemp(temp.data());  // 0600
  if (fd < 0) {
    (void)failWith(error, "cannot create a file in " + dir.string());  // fills *error only
    return std::nullopt;
  }
  bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
  // Saved because close can change errno; it is restored for failWith.
  int savedErrno = errno;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    errno = savedErrno;
    (void)failWith(error, "cannot write " + temp);  // fills *error only
    return std::nullopt;
  }
  time_t now = static_cast<time_t>(foundation::Clock::current()->now().timeIntervalSince1970());
  struct tm local {};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  // link fails with EEXIST instead of replacing a taken name, so "-2" is tried when "-1" exists;
  // any other error stops the search.
  for (int n = 1; n <= 10000; ++n) {
    auto target = dir / ("IMG_" + std::string(stamp) + "-" + std::to_string(n) + "." + fileExtension(format));
    if (::link(temp.c_str(), target.c_str()) == 0) {
      ::unlink(temp.c_str());
      return target;
    }
    if (errno != EEXIST) break;
  }
  (void)failWith(error, "cannot name the copy in " + dir.string());  // fills *error only
  ::unlink(temp.c_str());
  return std::nullopt;
}

}  // namespace photos
