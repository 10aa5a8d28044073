// The server's first step: where it listens and whether it needs an access token.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/ResourceLimits.h"
#include "platform/web/RandomToken.h"
#include "platform/web/ServerImpl.h"

namespace web {
namespace {

// The kernel's queue of connections not yet accepted: room for browsers that open several
// at once (the kernel caps it at net.core.somaxconn).
constexpr int kListenBacklog = 512;

// A socket bound to `address`:`port` (0: any free port) and listening, with the port it
// got in `*bound`; -1 with `*why` filled when it cannot be made.
int listeningSocket(const std::string& address, int port, int* bound, std::string* why) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v4;
  } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v6;
  } else {
    *why = "not a numeric address";
    return -1;
  }
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = foundation::failureReason(errno);
    return -1;
  }
  const int on = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (storage.ss_family == AF_INET6) (void)::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, kListenBacklog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    *why = foundation::failureReason(errno);
    ::close(fd);
    return -1;
  }
  *bound = ntohs(storage.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
  return fd;
}

}  // namespace

bool Server::listen(const ListenAddress& address, foundation::Error* error) {
  if (!address.loopback && !options_.allowNonLoopback) {
    return failed(error, 2,
                  "refusing to listen on " + options_.listenAddress +
                      ": only loopback addresses are allowed without the explicit permission");
  }
  if (!address.loopback || options_.requireAccessToken) {
    token_ = options_.accessToken.empty() ? randomToken() : options_.accessToken;
    if (token_.empty()) return failed(error, 3, "no random source for the access token");
  }
  const std::string& bind = address.bindAddress;
  std::string why;
  int bound = 0;
  const int fd = listeningSocket(bind, options_.port, &bound, &why);
  if (fd < 0) {
    return failed(error, 4, "cannot bind " + (options_.port == 0 ? bind : hostPort(bind, options_.port)) + ": " + why);
  }
  if (impl_->listenSocket >= 0) ::close(impl_->listenSocket);
  impl_->listenSocket = fd;
  port_ = bound;
  impl_->bindAddress = bind;
  impl_->wildcard = address.wildcard;
  return true;
}

}  // namespace web
