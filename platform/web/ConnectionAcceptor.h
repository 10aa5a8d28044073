#pragma once

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace web {

// Accepts the connections of a listening socket on a thread of its own and hands each
// one on. When no descriptor can be had for a connection (the process's or the system's
// table is full, or the kernel lacks memory for it), or when `room` says no more
// connections are taken now, the connections wait in the kernel's queue and the thread
// waits too: until wake() says a connection has ended or `backOff` has passed, never
// retrying at once, so a full table costs no CPU.
class ConnectionAcceptor {
 public:
  // Takes an accepted connection (non-blocking, close-on-exec) and owns it from then on.
  using Take = std::function<void(int fd, const sockaddr* address, socklen_t length)>;
  // Whether another connection may be taken now.
  using Room = std::function<bool()>;

  // Owns `listenSocket` (bound and listening) from now on: the destructor closes it.
  ConnectionAcceptor(int listenSocket, Take take, Room room, std::chrono::milliseconds backOff);
  // Stops accepting (stop()) and closes the listening socket.
  ~ConnectionAcceptor();
  ConnectionAcceptor(const ConnectionAcceptor&) = delete;
  ConnectionAcceptor& operator=(const ConnectionAcceptor&) = delete;

  // Starts the thread: 0, or the error of its making (EAGAIN as a rule).
  [[nodiscard]] int start();
  // Ends the thread and waits for it: a connection it took is handed on first, none is
  // accepted afterwards. Any thread but the acceptor's own; idempotent.
  void stop();
  // A connection ended: a descriptor, or room, may be free again.
  void wake();

 private:
  void run();
  // Waits until woken, stopped or `backOff_` has passed; `lock` holds mutex_.
  void pause(std::unique_lock<std::mutex>& lock);

  const int listenSocket_;
  const Take take_;
  const Room room_;
  const std::chrono::milliseconds backOff_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool stopping_ = false;
  bool wakeCalled_ = false;
  std::thread thread_;
};

}  // namespace web
