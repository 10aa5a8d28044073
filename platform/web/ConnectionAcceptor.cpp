#include "platform/web/ConnectionAcceptor.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace web {
namespace {

// Errors of accept that end the one connection that was waiting (or none): the next one
// may be accepted at once.
bool passing(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED || error == EPROTO;
}

}  // namespace

ConnectionAcceptor::ConnectionAcceptor(int listenSocket, Take take, Room room, std::chrono::milliseconds backOff)
    : listenSocket_(listenSocket), take_(std::move(take)), room_(std::move(room)), backOff_(backOff) {
  // A connection the client resets between the poll and the accept must not block the thread.
  const int flags = ::fcntl(listenSocket_, F_GETFL);
  if (flags >= 0) (void)::fcntl(listenSocket_, F_SETFL, flags | O_NONBLOCK);
}

ConnectionAcceptor::~ConnectionAcceptor() {
  stop();
  ::close(listenSocket_);
}

int ConnectionAcceptor::start() {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& failure) {
    return failure.code().value();
  }
  return 0;
}

void ConnectionAcceptor::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  woken_.notify_all();
  // Ends the thread's wait for a connection: a listening socket shut down reads as hung up.
  (void)::shutdown(listenSocket_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
}

void ConnectionAcceptor::wake() {
  {
    std::lock_guard lock(mutex_);
    wakeCalled_ = true;
  }
  woken_.notify_all();
}

void ConnectionAcceptor::pause(std::unique_lock<std::mutex>& lock) {
  woken_.wait_for(lock, backOff_, [this] { return stopping_ || wakeCalled_; });
}

void ConnectionAcceptor::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wakeCalled_ = false;
    if (!room_()) {
      pause(lock);
      continue;
    }
    lock.unlock();
    pollfd waiting{listenSocket_, POLLIN, 0};
    const bool ready = ::poll(&waiting, 1, -1) > 0;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int fd = ready ? ::accept4(listenSocket_, reinterpret_cast<sockaddr*>(&address), &length,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC)
                         : -1;
    const int error = errno;
    if (fd >= 0) {
      take_(fd, reinterpret_cast<const sockaddr*>(&address), length);
      lock.lock();
      continue;
    }
    lock.lock();
    // Out of descriptors or memory, or a fault that would stay: the connection waits in
    // the kernel's queue until something is freed.
    if (!stopping_ && !passing(error)) pause(lock);
  }
}

}  // namespace web
