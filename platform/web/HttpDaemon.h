#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include <httplib.h>

#include "platform/web/ConnectionAcceptor.h"
#include "platform/web/HttpLimits.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace web {

// Bytes an answer sends from where they lie, without a copy of its own: valid while
// `keeper` is held (nothing for bytes that last as long as the program). Any number of
// answers may send the same bytes at once, so a client that reads slowly holds only its
// connection and a share of them. Set on an answer with setSharedContent.
struct SharedContent {
  std::string_view bytes;
  std::shared_ptr<const void> keeper;
  // Writes bytes [offset, offset + length) to `sink` (cpp-httplib's form of a body that is
  // not held in the answer).
  bool operator()(size_t offset, size_t length, httplib::DataSink& sink) const;
};

// Makes `res` answer with `content` of media type `contentType`, sent without a copy.
void setSharedContent(httplib::Response& res, SharedContent content, const std::string& contentType);

// An HTTP/1.1 server over GNU libmicrohttpd that gives its callbacks the request and
// answer shape of cpp-httplib (method, path, decoded query parameters, headers, body;
// status, headers, body, or shared bytes set with setSharedContent, sent where they lie).
// Each request passes two steps:
//  - admit, as soon as its head is in and before a byte of its body is read: it may answer
//    at once (the body is then never read and the connection closed), or name how many
//    body bytes it takes. A request admit lets through that carries Transfer-Encoding
//    (411) or Content-Encoding (415) is refused all the same: bodies are taken only as
//    their Content-Length declares them, never decoded. (Admit sees such a request first,
//    so that it can refuse what it refuses sooner, such as a request without a token.)
//  - handle, once the whole body is in: fills the answer. The body is counted as it
//    arrives; one that passes the admitted size ends the connection without an answer.
// Every answer starts with `defaultHeaders`, which admit and handle may replace.
//
// A handler may keep its answer for later (a long poll): it calls the `later` function it
// is given and answers through the Later it gets, from any thread, once it has news. Until
// then the connection is suspended: it holds none of the daemon's threads, still counts
// against the connection caps, and is neither timed out nor read (a client that went away
// is noticed only when the answer is written). Whoever keeps a Later bounds the wait; the
// daemon's stop answers every Later still open with `stopAnswer` first.
class HttpDaemon {
 public:
  struct Admission {
    bool answered = false;   // the answer is filled: send it, read nothing
    size_t maxBodyBytes = 0; // else: the body may have at most this many bytes
  };
  class Later;
  using AnswerLater = std::function<std::shared_ptr<Later>()>;
  using Admit = std::function<Admission(const httplib::Request&, httplib::Response&)>;
  using Handle = std::function<void(const httplib::Request&, httplib::Response&, const AnswerLater& later)>;

  HttpDaemon(Admit admit, Handle handle, httplib::Headers defaultHeaders, HttpLimits limits = {});
  ~HttpDaemon();
  HttpDaemon(const HttpDaemon&) = delete;
  HttpDaemon& operator=(const HttpDaemon&) = delete;

  // Serves the listening socket `listenSocket` (bound and listening; the daemon owns it
  // from now on, also on failure) on threads of its own. A connection that finds no
  // descriptor free waits in the kernel's queue until one is (ConnectionAcceptor). False,
  // with `*why` filled, when the daemon cannot start: a lack of threads or descriptors named with its limit
  // (platform/base/ResourceLimits.h), else what the daemon said.
  [[nodiscard]] bool start(int listenSocket, std::string* why);
  // The threads start() makes for `limits`: its polling threads, its watchdog's and its
  // acceptor's.
  static constexpr unsigned threadsMade(const HttpLimits& limits) { return limits.threads + 2; }
  // Stops serving: answers the Laters still open with `stopAnswer` and gives those answers
  // up to a second to go out; then closes every connection and the listening socket, and
  // joins the threads. Handlers that run are waited for. Idempotent.
  void stop();

  // The answer a Later still open gets at the stop (503 with {"ok":false,"error":"stopping"}
  // unless set before start()).
  void setStopAnswer(httplib::Response answer) { stopAnswer_ = std::move(answer); }

 private:
  struct Exchange;
  struct Watch;
  class Watchdog;

  friend struct Callbacks;
  friend class Later;

  // Notes a Later made, or forgets one whose request ended; false when the daemon stops
  // (the Later is then answered with stopAnswer_ at once).
  bool keep(const std::shared_ptr<Later>& later);
  void forget(const std::shared_ptr<Later>& later);

  Admit admit_;
  Handle handle_;
  httplib::Headers defaultHeaders_;
  HttpLimits limits_;
  MHD_Daemon* daemon_ = nullptr;
  // The acceptor's take: counts the connection `fd` (its peer's too, unless the peer is
  // this machine's own loopback) and hands it to the daemon; closes it instead when its
  // peer has limits_.connectionsPerPeer open.
  void handOver(int fd, const sockaddr* address, socklen_t length);
  // A connection handed over has ended (or was refused): its place in the count, and in
  // `peer`'s when given, is free again.
  void giveBack(const std::string* peer);

  // Accepts the connections and hands them to the daemon; a full descriptor table makes it
  // wait, where the daemon's own accept would retry without pause.
  std::unique_ptr<ConnectionAcceptor> acceptor_;
  // The connections handed to the daemon and not yet closed, counted from the hand-over
  // (not from their start, which comes later on the daemon's threads), so that a burst
  // finds the room taken as soon as it is. The acceptor takes none while it reaches
  // limits_.connections.
  std::atomic<size_t> connections_{0};
  // The same, per peer address (this machine's own loopback left out).
  std::mutex peersMutex_;
  std::map<std::string, size_t> peers_;
  std::unique_ptr<Watchdog> watchdog_;
  httplib::Response stopAnswer_;
  // The Laters made and not yet ended, and whether the stop has begun.
  std::mutex latersMutex_;
  std::condition_variable latersEnded_;
  std::set<std::shared_ptr<Later>> laters_;
  bool stopping_ = false;
  // What the daemon said during start(), while it is kept.
  std::mutex startLogMutex_;
  bool startLogKept_ = false;
  std::string startLog_;
};

// A request whose answer comes after its handler returned (see HttpDaemon).
class HttpDaemon::Later : public std::enable_shared_from_this<Later> {
 public:
  explicit Later(MHD_Connection* connection) : connection_(connection) {}
  Later(const Later&) = delete;
  Later& operator=(const Later&) = delete;

  // Sends `response` (any thread); false when the request was answered already (by an
  // earlier send or the daemon's stop) or has ended.
  bool send(httplib::Response response);

 private:
  friend struct Callbacks;
  friend class HttpDaemon;
  enum class State { Open, Answered, Ended };

  // After the handler returned: true with `*response` filled when the answer is in
  // already; else the connection is suspended until it comes.
  bool answeredOrSuspend(httplib::Response* response);
  // The answer, once the resumed connection asks for it.
  httplib::Response take();
  // The request ended (its answer went out, or the connection closed).
  void ended();

  MHD_Connection* const connection_;
  std::mutex mutex_;
  State state_ = State::Open;
  bool suspended_ = false;
  httplib::Response response_;
};

}  // namespace web
