#pragma once

// The test's certificates (tests/support/TestCertificates.h) and a loopback HTTPS or HTTP
// server (cpp-httplib) on a free port.

#include <httplib.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/TestCertificates.h"

namespace vorare::testing {

using testsupport::CertPtr;
using testsupport::Identity;
using testsupport::KeyPtr;
using testsupport::makeIdentity;
using testsupport::PemFile;

// A server on 127.0.0.1 running on its own thread while alive. Register handlers on
// server() before start().
class LoopbackServer {
 public:
  // HTTPS with `identity` (kept by the caller).
  explicit LoopbackServer(const Identity& identity)
      : server_(std::make_unique<httplib::SSLServer>(identity.cert.get(), identity.key.get())) {}
  // Plain HTTP.
  LoopbackServer() : server_(std::make_unique<httplib::Server>()) {}
  ~LoopbackServer() { stop(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& server() { return *server_; }
  void start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::string url(const std::string& scheme, const std::string& path) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace vorare::testing
