#include "platform/web/AccessTokenFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/web/ImageRoute.h"
#include "platform/web/RandomToken.h"

namespace web {
namespace {

std::nullopt_t failed(foundation::Error* error, const std::string& what) {
  if (error) *error = foundation::Error{"WebServerErrorDomain", 6, what + ": " + std::strerror(errno), {}};
  return std::nullopt;
}

// The token in the file at `path`; "" when there is no such file or it holds none.
std::optional<std::string> readToken(const std::filesystem::path& path, foundation::Error* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::string();
    return failed(error, "cannot read the access token " + path.string());
  }
  char buffer[80];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  std::string text(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  struct stat facts {};
  if (isAccessToken(text) && ::fstat(fd, &facts) == 0 && (facts.st_mode & 077) != 0) (void)::fchmod(fd, 0600);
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
  if (::lstat(path.c_str(), &facts) == 0 && S_ISLNK(facts.st_mode)) {
    errno = ELOOP;
    return failed(error, "cannot write the access token " + path.string());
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
