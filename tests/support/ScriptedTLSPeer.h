#pragma once

// A loopback HTTPS peer that answers with bytes the test wrote out, for answers an HTTP
// library would not send: an interim 1xx head before the final one, a head and then
// silence, a head and then a cut. Header-only; a target that uses it links OpenSSL's SSL
// and crypto libraries.
//
// Each connection reads one request (its head, then the body its Content-Length declares),
// is answered with the next reply of the script (connections past the script are closed
// unanswered) and then either held open until release() or closed (with TLS's close
// notice) at once. Each connection is served on a thread of its own. Thread-safe; the
// destructor releases every held connection, stops listening and joins the threads.

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestCertificates.h"

namespace testsupport {

class ScriptedTLSPeer {
 public:
  enum class After {
    kHold,   // the connection stays open, silent, until release()
    kClose,  // the connection is closed once the reply is written
  };
  struct Reply {
    std::string bytes;
    After after = After::kClose;
  };
  struct Received {
    std::string head;  // the request line and header fields, as sent
    std::string body;
    std::string requestLine() const { return head.substr(0, head.find("\r\n")); }
  };

  // Serves with `identity` (kept by the caller) on a free port of 127.0.0.1.
  ScriptedTLSPeer(const Identity& identity, std::vector<Reply> script) : script_(std::move(script)) {
    context_ = SSL_CTX_new(TLS_server_method());
    if (!context_ || SSL_CTX_use_certificate(context_, identity.cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context_, identity.key.get()) != 1) {
      throw std::runtime_error("cannot set up the peer's TLS");
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on a loopback port");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptAll(); });
  }
  ~ScriptedTLSPeer() {
    release();
    ::shutdown(listener_, SHUT_RDWR);  // wakes the blocked accept
    acceptor_.join();
    for (auto& connection : connections_) connection.join();
    ::close(listener_);
    SSL_CTX_free(context_);
  }
  ScriptedTLSPeer(const ScriptedTLSPeer&) = delete;
  ScriptedTLSPeer& operator=(const ScriptedTLSPeer&) = delete;

  // "https://127.0.0.1:<port>".
  std::string baseURL() const { return "https://127.0.0.1:" + std::to_string(port_); }

  // Lets every held connection, and every one still to be held, close.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  // The requests read so far, in the order they were read.
  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void acceptAll() {
    for (size_t index = 0;; ++index) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;  // shut down
      connections_.emplace_back([this, fd, index] { serve(fd, index); });
    }
  }

  void serve(int fd, size_t index) {
    // A write to a client that has gone (the close notice after a held reply) fails with
    // EPIPE on this thread instead of a signal that would end the test program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, fd);
    Received request;
    if (SSL_accept(ssl) == 1 && readRequest(ssl, &request)) {
      {
        std::lock_guard lock(mutex_);
        received_.push_back(request);
        changed_.notify_all();
      }
      if (index < script_.size()) {
        const Reply& reply = script_[index];
        SSL_write(ssl, reply.bytes.data(), static_cast<int>(reply.bytes.size()));
        if (reply.after == After::kHold) {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] { return released_; });
        }
      }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
  }

  // Reads the head and the body its Content-Length declares; false when the client went
  // away first.
  static bool readRequest(SSL* ssl, Received* request) {
    std::string data;
    char buffer[16384];
    size_t headEnd = std::string::npos;
    size_t wanted = std::string::npos;
    while (wanted == std::string::npos || data.size() < wanted) {
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) return false;
      data.append(buffer, static_cast<size_t>(n));
      if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
        request->head = data.substr(0, headEnd);
        wanted = headEnd + 4 + contentLength(request->head);
      }
    }
    request->body = data.substr(headEnd + 4, wanted - headEnd - 4);
    return true;
  }

  static size_t contentLength(const std::string& head) {
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const size_t at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::strtoul(lower.c_str() + at + 17, nullptr, 10);
  }

  const std::vector<Reply> script_;
  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // touched by the acceptor only, then by the destructor

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  std::vector<Received> received_;
};

}  // namespace testsupport
