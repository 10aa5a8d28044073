#pragma once

// What the web layer's tests (and the program's, and the server's benchmarks) share: a
// client run beside the main queue, raw connections, and searches of a serialized tree.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "platform/dispatch/RunLoop.h"

namespace webtest {

// Runs `client` on a thread of its own while this (main) thread serves the main queue, as
// the program's run loop does for the server's handlers.
template <class F>
auto whileServing(F client) {
  auto future = std::async(std::launch::async, client);
  while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) dispatch::drainMainQueue();
  return future.get();
}

// A connection to the server on `port` at 127.0.0.1, made from the loopback address
// `from` (127.0.0.2 stands for another machine), with `prepare` (when given) run on the
// socket before it connects; -1 when it cannot be made.
inline int connectTo(int port, const char* from = nullptr, const std::function<void(int)>& prepare = {}) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (prepare) prepare(fd);
  if (from) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether this machine can listen on its IPv6 loopback address (a kernel or container
// without IPv6 has none).
inline bool hasIPv6Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// Sends all of `bytes` on `fd`; false when the connection ended first.
inline bool sendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// The status of an answer that starts with `answer` (its status line at least), or -1
// when it is no answer.
inline int statusOf(const std::string& answer) {
  if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return -1;
  return std::stoi(answer.substr(9, 3));
}

// The status of the first answer on `fd`, or -1 when the connection ends without one or
// none came within `wait`. A server that waits for more of the request ends the connection
// at its own deadline or never: `wait` bounds only the second case, so it lies far above
// what an answer takes on a slow, busy machine, and costs nothing where the answer comes.
inline int readStatus(int fd, std::chrono::seconds wait = std::chrono::seconds(30)) {
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (answer.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  return statusOf(answer);
}

// Sends `request` as it stands on a new connection and returns the answer's status (see
// readStatus).
inline int exchange(int port, const std::string& request) {
  const int fd = connectTo(port);
  if (fd < 0) return -1;
  sendAll(fd, request);
  const int status = readStatus(fd);
  ::close(fd);
  return status;
}

// `count` connections to the server on `port` at 127.0.0.1 opened at once (from the
// loopback address `from` when given), each sending `request` as soon as it is connected,
// or, with an empty `request`, silent: these are all closed once all have connected. What
// became of each: the status of its answer; 0 when the server ended it without one, or a
// silent one connected; -1 when it did not connect, or no answer came, within `bound` (a
// bound for a server that never answers: a connection over the server's room waits in its
// listen queue, and one the queue had no room for is retried by the kernel after 1, 3, 7,
// 15 s). Needs a descriptor per connection.
inline std::vector<int> burst(int port, size_t count, const std::string& request, std::chrono::seconds bound,
                              const char* from = nullptr) {
  struct Client {
    int fd = -1;
    bool connected = false, done = false;
    size_t sent = 0;
    std::string answer;
    int result = -1;
  };
  std::vector<Client> clients(count);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  if (from) ::inet_pton(AF_INET, from, &source.sin_addr);
  for (auto& c : clients) {
    c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    c.done = c.fd < 0 || (from && ::bind(c.fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) ||
             (::connect(c.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS);
  }
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::vector<pollfd> watched;
  std::vector<Client*> whose;
  while (std::chrono::steady_clock::now() < deadline) {
    watched.clear();
    whose.clear();
    for (auto& c : clients) {
      if (c.done) continue;
      const bool writing = !c.connected || c.sent < request.size();
      watched.push_back({c.fd, static_cast<short>(writing ? POLLOUT : POLLIN), 0});
      whose.push_back(&c);
    }
    if (watched.empty()) break;
    if (::poll(watched.data(), watched.size(), 100) <= 0) continue;
    for (size_t i = 0; i < watched.size(); ++i) {
      if (watched[i].revents == 0) continue;
      Client& c = *whose[i];
      if (!c.connected) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
          // Reset once connected: the server took it and ended it.
          if (error == ECONNRESET || error == EPIPE) c.result = 0;
          c.done = true;
          continue;
        }
        c.connected = true;
        if (request.empty()) {
          c.result = 0;
          c.done = true;
          continue;
        }
      }
      if (c.sent < request.size()) {
        const ssize_t n = ::send(c.fd, request.data() + c.sent, request.size() - c.sent, MSG_NOSIGNAL);
        if (n > 0) c.sent += static_cast<size_t>(n);
        c.done = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        if (c.done) c.result = 0;
        continue;
      }
      char buffer[512];
      const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
      if (n > 0) c.answer.append(buffer, static_cast<size_t>(n));
      if (n > 0 && c.answer.find("\r\n") != std::string::npos) {
        c.result = statusOf(c.answer);
        c.done = true;
      } else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        c.result = 0;
        c.done = true;
      }
    }
  }
  std::vector<int> results;
  for (auto& c : clients) {
    if (c.fd >= 0) ::close(c.fd);
    results.push_back(c.result);
  }
  return results;
}

// Whether the server ended the connection `fd` (what it sent before is read and dropped),
// waiting at most `wait` for it.
inline bool endedByServer(int fd, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  do {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
    }
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// The first object of a tree that `match` accepts, depth first; null when there is none.
inline const nlohmann::json* findWhere(const nlohmann::json& n,
                                       const std::function<bool(const nlohmann::json&)>& match) {
  if (n.is_object() && match(n)) return &n;
  if (n.is_object() || n.is_array()) {
    for (const auto& v : n) {
      if (auto found = findWhere(v, match)) return found;
    }
  }
  return nullptr;
}

// The first node of kind `t` in a tree, depth first; null when there is none.
inline nlohmann::json findNode(const nlohmann::json& n, const std::string& t) {
  const auto* found = findWhere(n, [&](const nlohmann::json& x) { return x.value("t", "") == t; });
  return found ? *found : nlohmann::json(nullptr);
}

}  // namespace webtest
