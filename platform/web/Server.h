#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/uikit/UIWindow.h"
#include "platform/web/EventScope.h"
#include "platform/web/HttpLimits.h"
#include "platform/web/ListenAddress.h"
#include "platform/web/PagePresence.h"

namespace web {

class CommandAnswers;

struct ServerOptions {
  // The address to listen on: numeric, or "localhost" (see parseListenAddress). Anything
  // but a loopback address needs allowNonLoopback; a host name is refused.
  std::string listenAddress = "127.0.0.1";
  // 0: any free port (see Server::port()).
  int port = 8080;
  // The explicit permission to listen beyond this machine. The server then requires an
  // access token (see Server::accessToken()).
  bool allowNonLoopback = false;
  // Requires the access token on loopback too (the program always does; see
  // AccessTokenFile.h).
  bool requireAccessToken = false;
  // The access token to require (64 hex digits, as randomToken makes); empty: a new random
  // one each start.
  std::string accessToken;
  // Host names (without port) the server answers to besides its own (see serverHostNames:
  // on loopback "127.0.0.1" and "localhost"; beyond it the machine's host name, and on
  // every interface their addresses and "localhost").
  std::vector<std::string> extraHostNames;
  // Where the page's files are read from instead of the copies built in (for work on
  // the page); empty for the built-in copies.
  std::string assetsDirectory;
  // Brackets every event the page sends (see Session::apply); none by default.
  std::shared_ptr<EventScope> eventScope;
  // Whether the pages' presence drives the shared application's activity (see
  // PagePresence): foreground while a page is visible, background after the last went.
  // Off: presence reports are taken and change nothing.
  bool drivesApplicationActivity = false;
  // The lease and grace of the pages' presence (bounded, see PresenceSettings).
  PresenceSettings presence;
  // The clock presence is measured on; empty: PagePresence::bootTime.
  PagePresence::BootClock presenceClock;
  // The sentence a page says when it finds the program started again while it showed work
  // not yet saved ("" when ending now would lose nothing); asked on the main thread with
  // every tree (see Session::setUnsavedWorkNotice). Empty: nothing is said.
  std::function<std::string()> unsavedWorkNotice;
  // How many times an editor's work was taken back by its Cancel (see
  // Session::setWorkTakenBack). Empty: not sent.
  std::function<uint64_t()> workTakenBack;
  // How connections are served and when a slow or silent one is closed (see HttpLimits);
  // the defaults are the program's.
  HttpLimits connectionLimits;
};

// The header every API request of the page carries: the page's ID, 32 lowercase hex
// digits made once per page load.
inline constexpr const char* kPageHeader = "X-Tallify-Page";

// The browser renderer's HTTP server: serves the page and its files, the current tree
// (GET /api/tree), the user's events (POST /api/event) and the files the user chooses
// through a file input (POST /api/upload?v=VERSION&id=VIEW&name=FILE, the raw bytes as
// application/octet-stream), which it applies on the main queue through a Session, and the
// documents views on screen serve (GET /download/TOKEN and GET /mail-preview/TOKEN, see
// DocumentRoutes.h; any other method is refused 405), the photos of the tree last sent
// (GET /api/image/SHA256, see ImageRoute.h), and the page's answers to commands that want
// one (POST /api/answer, JSON {"id": one-time id, ...}; see CommandAnswers: 400 malformed,
// 404 unknown id, 422 refused, else {"ok":true}). GET /api/tree?pointer=coarse|fine also
// notes the page's pointer (Session::notePointer). POST /api/presence, JSON {"page": ID,
// "visible": Boolean}, is a page's report of its visibility (400 for a malformed body or
// ID, which changes nothing; else {"ok":true}); every API request naming its page in
// kPageHeader renews that page's lease (see PagePresence). GET /api/wait?v=VERSION&run=RUN
// is a page's wait for news (a long poll, see PushChannel), answered as soon as what the
// window shows moves on from that version, at the latest after half the presence lease (25
// s at most); its connection is suspended meanwhile, holding no thread. Once stop() has
// begun, every API request but presence reports is refused 503 and every wait is answered
// 503 at once, so that a page learns of the stop then and nothing looks accepted. The
// main thread must run the main run loop (or otherwise drain the main queue) while the
// server runs; while it stops the server itself instead (no thread to be had for the stop,
// dispatch::runMainLoopDuring), a request that would wait for it, presence reports and an
// upload's admission included, is refused 503 "stopping" at once.
//
// Every request is checked before it is routed (see checkRequest), who may ask before
// what the body is: one Host header and at most one Origin (else 400), the Host naming
// this server in any case (see serverHostNames; else 403), the Origin (when sent) this
// server's own origin and Sec-Fetch-Site not cross-site (else 403); then the access
// token, when one is needed, as the cookie tokenCookieName(port()) ("tallify_token_<port>")
// or the header "X-Tallify-Token" (else 401); the address printed at start (url())
// carries it once as ?token=..., which sets the cookie. Only then the body: a request
// other than GET and HEAD must declare its Content-Length (411), an event at most 64 KiB
// (413) of Content-Type application/json (415). Refusals change nothing.
//
// An upload passes the same checks with a limit of UIFileInput::kMaximumBytes, and is
// tied to a file input of the current tree: a stale version is refused 409, an id that
// names no file input 422, and a file whose declared length is over the input's own limit
// (or the route's) 413 before a byte of it is read, after the input has told its screen.
// The bytes go to the input's handler; the server keeps nothing of them.
//
// Connections are served by GNU libmicrohttpd on a few epoll threads (see HttpDaemon): a
// connection that waits, sends slowly or sends nothing holds no thread; a request's head
// must be complete within seconds and its body come at a minimum rate, or the connection
// is closed; connections from one peer address are capped. The checks above run as soon as
// a request's head is in, before a byte of its body is read; a request that carries
// Transfer-Encoding is refused 411 and one with Content-Encoding 415 (after the checks of
// who may ask), so a body is only ever what its Content-Length declares, counted as it
// arrives and never decoded.
class Server {
 public:
  Server(ServerOptions options, std::shared_ptr<uikit::UIWindow> window);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and starts serving on threads of its own; true once it serves. False, with
  // `*error` filled (when given) and nothing started, when the server already runs, when
  // the address is a host name rather than a numeric address or localhost, when it is not
  // loopback without allowNonLoopback, when no access token can be made, or when it cannot
  // be bound. Call on the main thread; the window must already be set up.
  [[nodiscard]] bool start(foundation::Error* error = nullptr);
  // Stops serving, closes every connection and waits for the server's threads (and so for
  // the handlers that run, which may wait for the main queue); from then on presence
  // drives the application no more (off the main thread this waits for the main queue).
  // Idempotent.
  void stop();

  int port() const { return port_; }
  // The address to open, one that answers on this machine: the address listened on (an
  // IPv6 one in brackets), or on every interface the loopback address of the socket's
  // family (http://127.0.0.1:PORT/ on 0.0.0.0, http://[::1]:PORT/ on ::, which takes IPv6
  // alone); with the access token as ?token=... when one is needed.
  std::string url() const;
  // The access token ("" on loopback, where none is needed).
  const std::string& accessToken() const { return token_; }
  // The session's book of commands that want answers, for the sources that ask the page
  // (see PageLocationSource); nullptr before start(). Main thread.
  std::shared_ptr<CommandAnswers> commandAnswers() const;
  // The pages' presence; nullptr before start() and after stop(). Main thread.
  std::shared_ptr<PagePresence> presence() const;
  // How many pages wait for news now (0 before start() and after stop()). Main thread.
  size_t waitingPages() const;

 private:
  struct Impl;
  // The steps of start, each in a file of its own:
  //  - listen (ServerListen.cpp): checks the address, makes the access token when one is
  //    needed, binds (port_), listens and sets how connections are served;
  [[nodiscard]] bool listen(const ListenAddress& address, foundation::Error* error);
  //  - applyRequestPolicy (ServerPolicy.cpp): what every request must be before it is
  //    routed, and the headers every answer carries;
  void applyRequestPolicy(const ListenAddress& address);
  //  - addRoutes (ServerRoutes.cpp): the page, its files and the API.
  void addRoutes();
  // The pages' waits for news (see PushChannel), looked at after the main queue's blocks;
  // stopChannel answers every wait 503 and drops the channel. Idempotent.
  void startChannel();
  void stopChannel();

  std::unique_ptr<Impl> impl_;
  ServerOptions options_;
  int port_ = 0;
  std::string token_;
};

}  // namespace web
