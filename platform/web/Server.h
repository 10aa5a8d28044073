#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/uikit/UIWindow.h"
#include "platform/web/EventScope.h"
#include "platform/web/ListenAddress.h"

namespace web {

struct ServerOptions {
  // The address to listen on: numeric, or "localhost" (see parseListenAddress). Anything
  // but a loopback address needs allowNonLoopback; a host name is refused.
  std::string listenAddress = "127.0.0.1";
  // 0: any free port (see Server::port()).
  int port = 8080;
  // The explicit permission to listen beyond this machine. The server then requires an
  // access token (see Server::accessToken()).
  bool allowNonLoopback = false;
  // Requires the access token on loopback too.
  bool requireAccessToken = false;
  // Host names (without port) the server answers to besides the listen address; for
  // loopback, "localhost" and "127.0.0.1" are always accepted.
  std::vector<std::string> extraHostNames;
  // Where the page's files are read from instead of the copies built in (for work on
  // the page); empty for the built-in copies.
  std::string assetsDirectory;
  // Brackets every event the page sends (see Session::apply); none by default.
  std::shared_ptr<EventScope> eventScope;
};

// The browser renderer's HTTP server: serves the page and its files, the current tree
// (GET /api/tree) and the user's events (POST /api/event), which it applies on the main
// queue through a Session. The main thread must run the main run loop (or otherwise drain
// the main queue) while the server runs.
//
// Every request is checked before it is routed (see checkRequest): its Host must name
// this server, its Origin (when sent) be this server's own origin, Sec-Fetch-Site not say
// cross-site; a POST must carry Content-Type application/json and at most 64 KiB; beyond
// loopback, the access token must come as the cookie "tallify_token" or the header
// "X-Tallify-Token"; the address printed at start (url()) carries it once as ?token=...,
// which sets the cookie. Refusals answer 403 (401 for a missing token, 413 for a body too
// large, 415 for another content type) and change nothing.
class Server {
 public:
  Server(ServerOptions options, std::shared_ptr<uikit::UIWindow> window);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and starts serving on a thread of its own. Fails (an error value, nothing
  // started) when the address is a host name rather than a numeric address or localhost,
  // when it is not loopback without allowNonLoopback, or when it cannot be bound. Call on
  // the main thread; the window must already be set up.
  [[nodiscard]] std::optional<foundation::Error> start();
  // Stops serving and waits for the server's thread. Idempotent.
  void stop();

  int port() const { return port_; }
  // The address to open: with the access token as ?token=... when one is needed.
  std::string url() const;
  // The access token ("" on loopback, where none is needed).
  const std::string& accessToken() const { return token_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  ServerOptions options_;
  int port_ = 0;
  std::string token_;
  std::thread thread_;
};

}  // namespace web
