// The server's first step: where it listens, whether it needs an access token, and how it
// serves the connections it accepts.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <ctime>
#include <functional>

#include "platform/web/RandomToken.h"
#include "platform/web/ServerImpl.h"
#include "platform/web/WorkerPool.h"

namespace web {
namespace {

// Connections wait for a worker in a queue of this length; beyond it the server stops
// accepting and they wait in the listen backlog.
constexpr size_t kWorkers = 16;
constexpr size_t kQueuedConnections = 256;
// The kernel's queue of connections not yet accepted: room for browsers that open several
// at once (the kernel caps it at net.core.somaxconn).
constexpr int kListenBacklog = 512;
// A connection that sends nothing stays with the kernel for this long before it is handed
// to a worker at all, so idle connections do not hold workers.
constexpr int kDeferAcceptSeconds = 10;
// A worker gives up on a request that stops arriving, or an answer that is not taken,
// after this long; a kept-alive connection is closed after this long without a request.
constexpr time_t kReadTimeoutSeconds = 5;
constexpr time_t kWriteTimeoutSeconds = 5;
constexpr time_t kKeepAliveTimeoutSeconds = 2;

class PoolTaskQueue : public httplib::TaskQueue {
 public:
  PoolTaskQueue() : pool_(kWorkers, kQueuedConnections) {}
  void enqueue(std::function<void()> fn) override { pool_.enqueue(std::move(fn)); }
  void shutdown() override { pool_.shutdown(); }

 private:
  WorkerPool pool_;
};

}  // namespace

bool Server::listen(const ListenAddress& address, foundation::Error* error) {
  if (!address.loopback && !options_.allowNonLoopback) {
    return failed(error, 2,
                  "refusing to listen on " + options_.listenAddress +
                      ": only loopback addresses are allowed without the explicit permission");
  }
  if (!address.loopback || options_.requireAccessToken) {
    token_ = randomToken();
    if (token_.empty()) return failed(error, 3, "no random source for the access token");
  }
  auto& http = impl_->http;
  Impl* impl = impl_.get();
  http.set_socket_options([impl](int sock) {
    httplib::default_socket_options(sock);
    const int defer = kDeferAcceptSeconds;
    // Best effort: without it idle connections are still bounded by the read timeout.
    (void)::setsockopt(sock, IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer, sizeof defer);
    // A reply is written as headers then body: without this (which the connections inherit)
    // the body of a reply on a kept-alive connection waits ~40 ms for the browser's delayed
    // acknowledgement of the headers.
    const int noDelay = 1;
    (void)::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    impl->listenSocket = sock;
  });
  const std::string& bind = address.bindAddress;
  if (options_.port == 0) {
    port_ = http.bind_to_any_port(bind);
    if (port_ <= 0) return failed(error, 4, "cannot bind " + bind);
  } else {
    if (!http.bind_to_port(bind, options_.port)) {
      return failed(error, 4, "cannot bind " + hostPort(bind, options_.port));
    }
    port_ = options_.port;
  }

  // The HTTP layer listens with a backlog of 5; listening again on the bound socket
  // widens it.
  if (::listen(impl_->listenSocket, kListenBacklog) != 0) {
    http.stop();
    return failed(error, 4, "cannot listen on " + hostPort(bind, port_));
  }
  impl_->bindAddress = bind;
  impl_->wildcard = address.wildcard;

  http.new_task_queue = [] { return new PoolTaskQueue(); };
  http.set_read_timeout(kReadTimeoutSeconds);
  http.set_write_timeout(kWriteTimeoutSeconds);
  http.set_keep_alive_timeout(kKeepAliveTimeoutSeconds);
  return true;
}

}  // namespace web
