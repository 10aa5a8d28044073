#include "platform/web/AccessTokenFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/ResourceLimits.h"
#include "platform/foundation/HomeEntries.h"
#include "platform/web/ImageRoute.h"
#include "platform/web/RandomToken.h"

namespace web {
namespace {

// Nothing, with `*error` saying what failed and why (errno; a limit the process met named
// with its value).
std::nullopt_t failed(foundation::Error* error, const std::string& what) {
  if (error) *error = foundation::Error{"WebServerErrorDomain", 6, what + ": " + foundation::failureReason(errno), {}};
  return std::nullopt;
}

// Nothing, with `*error` saying what `strange` is and what to do about it.
std::nullopt_t refused(foundation::Error* error, const foundation::StrangeHomeEntry& strange) {
  if (error) *error = foundation::Error{"WebServerErrorDomain", 6, "the access token " + strange.message(), {}};
  return std::nullopt;
}

// Whether the entry at `path` (facts from lstat or fstat) is no file of this user's to
// keep a token in: a link or no regular file. Who owns it is the caller's question.
std::optional<foundation::StrangeHomeEntry> strangeTokenFile(const std::filesystem::path& path,
                                                             const struct stat& facts) {
  foundation::HomeEntryRules anyOwner;
  anyOwner.mayBelongToOthers = {path};
  return foundation::strangeHomeFile(path, facts, anyOwner);
}

// The token in the file at `path`; "" when there is no such file or it holds none.
std::optional<std::string> readToken(const std::filesystem::path& path, foundation::Error* error) {
  // Not blocking: a FIFO there would hold the start for ever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::string();
    const int cause = errno;
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) == 0) {
      if (auto strange = strangeTokenFile(path, facts)) return refused(error, *strange);
    }
    errno = cause;
    return failed(error, "cannot read the access token " + path.string());
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    ::close(fd);
    return failed(error, "cannot read the access token " + path.string());
  }
  if (auto strange = strangeTokenFile(path, opened)) {
    ::close(fd);
    return refused(error, *strange);
  }
  char buffer[80];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  std::string text(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (isAccessToken(text) && (opened.st_mode & 077) != 0) (void)::fchmod(fd, 0600);
  ::close(fd);
  return isAccessToken(text) ? text : std::string();
}

}  // namespace

bool isAccessToken(const std::string& text) { return isImageDigest(text); }

std::optional<std::string> accessTokenFromFile(const std::filesystem::path& path, foundation::Error* error) {
  auto existing = readToken(path, error);
  if (!existing) return std::nullopt;
  if (!existing->empty()) return existing;
  return replaceAccessTokenInFile(path, error);
}

std::optional<std::string> replaceAccessTokenInFile(const std::filesystem::path& path, foundation::Error* error) {
  struct stat facts {};
  if (::lstat(path.c_str(), &facts) == 0) {
    if (auto strange = strangeTokenFile(path, facts)) return refused(error, *strange);
  }
  const std::string token = randomToken();
  if (token.empty()) {
    errno = EIO;
    return failed(error, "no random source for the access token");
  }
  const std::filesystem::path temporary = path.string() + ".new";
  (void)::unlink(temporary.c_str());  // a leftover of an interrupted start
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return failed(error, "cannot write the access token " + temporary.string());
  const std::string line = token + "\n";
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    (void)::unlink(temporary.c_str());
    return failed(error, "cannot write the access token " + path.string());
  }
  return token;
}

}  // namespace web
