#pragma once

#include <chrono>
#include <cstddef>

namespace web {

// How the daemon treats its connections. The defaults are the server's.
struct HttpLimits {
  // Threads that serve connections, each with its own epoll set: waiting connections use
  // none of them; a thread is busy only while a request's handler runs.
  unsigned threads = 4;
  // A connection silent for this long is closed (idle keep-alive, a stalled body, an answer
  // not read), from its first request on; before that the head deadline holds.
  unsigned idleSeconds = 5;
  // A request's head (request line and headers) must be complete this long after the
  // connection opened or its previous answer went out; else the connection is closed. (A
  // wait while what the client sent lies unread, the daemon's thread busy, is not held
  // against the client; the body's deadline below holds so too.)
  std::chrono::milliseconds headDeadline{std::chrono::seconds(5)};
  // A body must arrive at least this fast, after a grace of bodyGrace: a body of n bytes
  // may take bodyGrace + n / bodyBytesPerSecond; else the connection is closed.
  size_t bodyBytesPerSecond = 16 * 1024;
  std::chrono::milliseconds bodyGrace{std::chrono::seconds(5)};
  // Memory for one connection's head and read buffer; a longer head is refused (431).
  size_t connectionMemory = 32 * 1024;
  // Connections open at once from one peer address; further ones are closed as soon as
  // they are accepted. This machine's own loopback addresses (127.0.0.1, ::1), where the
  // user's browser comes from, are not capped (the access token guards them).
  size_t connectionsPerPeer = 32;
  // Connections open at once in all, each counted from its acceptance to its close.
  // Further ones wait in the kernel's queue, however many come at once.
  size_t connections = 1000;
  // How long a connection that finds no descriptor free waits in the kernel's queue before
  // it is tried again (sooner when another connection ends).
  std::chrono::milliseconds acceptBackOff{50};
};

}  // namespace web
