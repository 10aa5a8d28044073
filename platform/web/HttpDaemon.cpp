#include "platform/web/HttpDaemon.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <microhttpd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/base/ResourceLimits.h"
#include "platform/web/HttpRoutes.h"

namespace web {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The numeric form of a peer's address, the key of the per-peer count.
std::string peerKey(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {0};
  if (address->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  }
  return text;
}

bool uncappedPeer(const std::string& key) { return key == "127.0.0.1" || key == "::1" || key == "::ffff:127.0.0.1"; }

MHD_Result collect(void* cls, MHD_ValueKind, const char* key, const char* value) {
  static_cast<httplib::Headers*>(cls)->emplace(key ? key : "", value ? value : "");
  return MHD_YES;
}

void releaseShared(void* keeper) { delete static_cast<std::shared_ptr<const void>*>(keeper); }

// The daemon's answer for `res`: its own copy of the body, or for shared bytes the bytes
// where they lie, held until the daemon has done with them.
MHD_Response* responseFor(const httplib::Response& res) {
  if (const auto* shared = res.content_provider_.target<SharedContent>()) {
    auto* keeper = new std::shared_ptr<const void>(shared->keeper);
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        shared->bytes.size(), const_cast<char*>(shared->bytes.data()), &releaseShared, keeper);
    if (!response) delete keeper;
    return response;
  }
  return MHD_create_response_from_buffer(res.body.size(), const_cast<char*>(res.body.data()), MHD_RESPMEM_MUST_COPY);
}

MHD_Result queue(MHD_Connection* connection, const httplib::Response& res) {
  MHD_Response* response = responseFor(res);
  if (!response) return MHD_NO;
  for (const auto& [name, value] : res.headers) {
    if (strcasecmp(name.c_str(), "Content-Length") == 0) continue;
    (void)MHD_add_response_header(response, name.c_str(), value.c_str());
  }
  const MHD_Result queued =
      MHD_queue_response(connection, res.status > 0 ? static_cast<unsigned>(res.status) : 200u, response);
  MHD_destroy_response(response);
  return queued;
}

}  // namespace

bool SharedContent::operator()(size_t offset, size_t length, httplib::DataSink& sink) const {
  if (offset > bytes.size() || length > bytes.size() - offset) return false;
  return sink.write(bytes.data() + offset, length);
}

void setSharedContent(httplib::Response& res, SharedContent content, const std::string& contentType) {
  res.body.clear();
  const size_t size = content.bytes.size();
  res.set_content_provider(size, contentType, std::move(content));
}

// One request on its way through the daemon.
struct HttpDaemon::Exchange {
  httplib::Request request;
  httplib::Response response;
  size_t maxBodyBytes = 0;
  // Set when the handler keeps the answer for later.
  std::shared_ptr<HttpDaemon::Later> later;
};

bool HttpDaemon::Later::send(httplib::Response response) {
  std::lock_guard lock(mutex_);
  if (state_ != State::Open) return false;
  response_ = std::move(response);
  state_ = State::Answered;
  // Resumed under the lock: the stop waits for it before it stops the daemon, which must
  // find no connection suspended.
  if (suspended_) {
    suspended_ = false;
    MHD_resume_connection(connection_);
  }
  return true;
}

bool HttpDaemon::Later::answeredOrSuspend(httplib::Response* response) {
  std::lock_guard lock(mutex_);
  if (state_ == State::Answered) {
    *response = response_;
    return true;
  }
  suspended_ = true;
  MHD_suspend_connection(connection_);
  return false;
}

httplib::Response HttpDaemon::Later::take() {
  std::lock_guard lock(mutex_);
  return response_;
}

void HttpDaemon::Later::ended() {
  std::lock_guard lock(mutex_);
  state_ = State::Ended;
}

bool HttpDaemon::keep(const std::shared_ptr<Later>& later) {
  std::lock_guard lock(latersMutex_);
  if (stopping_) return false;
  laters_.insert(later);
  return true;
}

void HttpDaemon::forget(const std::shared_ptr<Later>& later) {
  std::lock_guard lock(latersMutex_);
  laters_.erase(later);
  latersEnded_.notify_all();
}

// What the watchdog knows of one connection.
struct HttpDaemon::Watch {
  enum class Phase { Head, Body, Busy };
  int fd = -1;
  Phase phase = Phase::Head;
  SteadyClock::time_point since = SteadyClock::now();
  size_t bodyBytes = 0;
  bool cut = false;
};

// Closes connections whose head or body comes too slowly. The daemon's own time-out
// only sees silence, so a client sending a byte now and then would keep a connection for
// ever. The watchdog shuts the socket down (the daemon then sees it end and closes it);
// it never closes the descriptor itself, and forgets a connection before the daemon
// closes it, so it never touches a descriptor that was reused. A connection whose bytes
// wait unread in its socket is not cut: the daemon's thread, busy with other requests,
// is behind, not the client (a thread that is free reads at once what comes).
class HttpDaemon::Watchdog {
 public:
  explicit Watchdog(const HttpLimits& limits) : limits_(limits), thread_([this] { run(); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  void add(MHD_Connection* connection, int fd) {
    std::lock_guard lock(mutex_);
    watches_[connection].fd = fd;
  }
  void remove(MHD_Connection* connection) {
    std::lock_guard lock(mutex_);
    watches_.erase(connection);
  }
  void enter(MHD_Connection* connection, Watch::Phase phase) {
    std::lock_guard lock(mutex_);
    auto it = watches_.find(connection);
    if (it == watches_.end()) return;
    it->second.phase = phase;
    it->second.since = SteadyClock::now();
    it->second.bodyBytes = 0;
  }
  void received(MHD_Connection* connection, size_t bytes) {
    std::lock_guard lock(mutex_);
    auto it = watches_.find(connection);
    if (it != watches_.end()) it->second.bodyBytes += bytes;
  }

 private:
  SteadyClock::time_point deadline(const Watch& watch) const {
    switch (watch.phase) {
      case Watch::Phase::Head:
        return watch.since + limits_.headDeadline;
      case Watch::Phase::Body:
        return watch.since + limits_.bodyGrace +
               std::chrono::milliseconds(watch.bodyBytes * 1000 / std::max<size_t>(limits_.bodyBytesPerSecond, 1));
      case Watch::Phase::Busy:
        break;
    }
    return SteadyClock::time_point::max();
  }

  static bool waitsUnread(int fd) {
    int bytes = 0;
    return ::ioctl(fd, FIONREAD, &bytes) == 0 && bytes > 0;
  }

  void run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      wake_.wait_for(lock, std::chrono::milliseconds(250));
      const auto now = SteadyClock::now();
      for (auto& [connection, watch] : watches_) {
        if (watch.cut || now < deadline(watch) || waitsUnread(watch.fd)) continue;
        ::shutdown(watch.fd, SHUT_RDWR);
        watch.cut = true;
      }
    }
  }

  const HttpLimits limits_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::map<MHD_Connection*, Watch> watches_;
  std::thread thread_;
};

// The daemon's callbacks, with access to its insides.
struct Callbacks {
  static void connection(void* cls, MHD_Connection* connection, void** context, MHD_ConnectionNotificationCode code) {
    auto* self = static_cast<HttpDaemon*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      const auto* address = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
      const auto* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      const std::string key = address ? peerKey(address->client_addr) : "";
      // The peer's count, taken at the hand-over, ends with the connection (uncapped peers
      // were never counted).
      if (!uncappedPeer(key)) *context = new std::string(key);
      if (fd) self->watchdog_->add(connection, fd->connect_fd);
      // Until its first request the watchdog's head deadline alone guards it. The daemon's
      // own time-out counts from the hand-over, and its thread checks it before it reads
      // what came meanwhile: a thread that was busy for longer with other requests would
      // end a connection whose request came at once and waits unread.
      (void)MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT, 0u);
      return;
    }
    self->watchdog_->remove(connection);
    std::unique_ptr<std::string> key(static_cast<std::string*>(*context));
    *context = nullptr;
    self->giveBack(key.get());
  }

  static MHD_Result request(void* cls, MHD_Connection* connection, const char* url, const char* method,
                            const char* version, const char* upload, size_t* uploadSize, void** context) {
    auto* self = static_cast<HttpDaemon*>(cls);
    auto* exchange = static_cast<HttpDaemon::Exchange*>(*context);
    if (!exchange) {
      exchange = new HttpDaemon::Exchange;
      *context = exchange;
      // The daemon's time-out for silence holds from the first request on.
      (void)MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT, self->limits_.idleSeconds);
      self->watchdog_->enter(connection, HttpDaemon::Watch::Phase::Body);
      return admit(*self, connection, *exchange, url, method, version);
    }
    // Called again once a kept answer came and resumed the connection.
    if (exchange->later) return queue(connection, exchange->later->take());
    if (*uploadSize > 0) {
      auto& body = exchange->request.body;
      if (*uploadSize > exchange->maxBodyBytes - body.size()) return MHD_NO;
      body.append(upload, *uploadSize);
      self->watchdog_->received(connection, *uploadSize);
      *uploadSize = 0;
      return MHD_YES;
    }
    self->watchdog_->enter(connection, HttpDaemon::Watch::Phase::Busy);
    std::shared_ptr<HttpDaemon::Later> later;
    const HttpDaemon::AnswerLater answerLater = [&] {
      if (!later) {
        later = std::make_shared<HttpDaemon::Later>(connection);
        if (!self->keep(later)) (void)later->send(self->stopAnswer_);
      }
      return later;
    };
    try {
      self->handle_(exchange->request, exchange->response, answerLater);
    } catch (const std::exception&) {
      exchange->response.headers = self->defaultHeaders_;
      answerError(exchange->response, 500, "internal error");
      if (later) (void)later->send(exchange->response);
    }
    if (!later) return queue(connection, exchange->response);
    exchange->later = later;
    httplib::Response now;
    if (later->answeredOrSuspend(&now)) return queue(connection, now);
    return MHD_YES;
  }

  static MHD_Result admit(HttpDaemon& self, MHD_Connection* connection, HttpDaemon::Exchange& exchange,
                          const char* url, const char* method, const char* version) {
    auto& req = exchange.request;
    req.method = method;
    req.path = url;
    req.version = version;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collect, &req.headers);
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collect, &req.params);
    auto& res = exchange.response;
    res.headers = self.defaultHeaders_;
    const auto admission = self.admit_(req, res);
    if (admission.answered) return queue(connection, res);
    // Whatever admit let through, a body is taken only as its Content-Length declares it.
    if (req.has_header("Transfer-Encoding")) {
      answerError(res, 411, "length required");
    } else if (req.has_header("Content-Encoding")) {
      answerError(res, 415, "encoded bodies are not accepted");
    } else {
      exchange.maxBodyBytes = admission.maxBodyBytes;
      return MHD_YES;
    }
    return queue(connection, res);
  }

  static void completed(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
    auto* self = static_cast<HttpDaemon*>(cls);
    std::unique_ptr<HttpDaemon::Exchange> exchange(static_cast<HttpDaemon::Exchange*>(*context));
    *context = nullptr;
    if (exchange && exchange->later) {
      exchange->later->ended();
      self->forget(exchange->later);
    }
    self->watchdog_->enter(connection, HttpDaemon::Watch::Phase::Head);
  }

  // What the daemon says while it starts is kept, to tell why when it does not; later it
  // is not kept.
  static void log(void* cls, const char* format, va_list arguments) {
    auto* self = static_cast<HttpDaemon*>(cls);
    std::lock_guard lock(self->startLogMutex_);
    if (!self->startLogKept_) return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '.')) line.pop_back();
    if (!self->startLog_.empty()) self->startLog_ += "; ";
    self->startLog_ += line;
  }
};

namespace {

// Why the daemon did not start, from what it said meanwhile (`said`): running out of
// descriptors or threads, named with the limit; else its own words. A thread it could not
// make for want of one it says in words of its own, other errors with the system's text.
std::string whyNotStarted(const std::string& said) {
  const auto says = [&](const std::string& text) { return said.find(text) != std::string::npos; };
  // ENFILE's text holds EMFILE's: the longer one first.
  for (int code : {ENFILE, EMFILE}) {
    if (says(std::strerror(code))) return foundation::failureReason(code);
  }
  if (says("limit on the number of threads") || says(std::strerror(EAGAIN))) return foundation::noThreadReason(EAGAIN);
  return said.empty() ? "the HTTP daemon did not start" : "the HTTP daemon did not start: " + said;
}

}  // namespace

HttpDaemon::HttpDaemon(Admit admit, Handle handle, httplib::Headers defaultHeaders, HttpLimits limits)
    : admit_(std::move(admit)),
      handle_(std::move(handle)),
      defaultHeaders_(std::move(defaultHeaders)),
      limits_(limits) {
  stopAnswer_.headers = defaultHeaders_;
  answerError(stopAnswer_, 503, "stopping");
}

HttpDaemon::~HttpDaemon() { stop(); }

bool HttpDaemon::start(int listenSocket, std::string* why) {
  if (daemon_) {
    ::close(listenSocket);
    if (why) *why = "already serving";
    return false;
  }
  try {
    watchdog_ = std::make_unique<Watchdog>(limits_);
  } catch (const std::system_error& failure) {
    ::close(listenSocket);
    if (why) *why = foundation::noThreadReason(failure.code().value());
    return false;
  }
  {
    std::lock_guard lock(latersMutex_);
    stopping_ = false;
  }
  {
    std::lock_guard lock(startLogMutex_);
    startLog_.clear();
    startLogKept_ = true;
  }
  // The counts start afresh: a connection that an earlier stop closed before it started
  // got no close notice.
  connections_ = 0;
  {
    std::lock_guard lock(peersMutex_);
    peers_.clear();
  }
  // The daemon accepts nothing itself: its threads get the connections our acceptor takes,
  // and the caps are ours (handOver). The daemon's own connection limit must never be met:
  // in libmicrohttpd 0.9.75 (Debian 12 has no later one) a thread that meets it with a
  // connection handed to it leaves its cleanup mutex locked, and every thread of the
  // daemon then waits on it for ever. A thread gets limit / threads of it, counts only the
  // connections it has started (not those queued to it), and tells of a close before it
  // uncounts it (one at a time). Our count is at most `connections`, the one handed over
  // included: a thread then counts at most `connections` - 1 others, plus one whose close
  // it told of, so a share of `connections` + 1 is never reached.
  const unsigned threads = std::max(limits_.threads, 1u);
  const auto libraryLimit = static_cast<unsigned>(threads * (limits_.connections + 1));
  const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG |
                         MHD_ALLOW_SUSPEND_RESUME | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ITC;
  daemon_ = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &Callbacks::request, this,
      MHD_OPTION_EXTERNAL_LOGGER, &Callbacks::log, this,
      MHD_OPTION_THREAD_POOL_SIZE, limits_.threads,
      MHD_OPTION_CONNECTION_TIMEOUT, limits_.idleSeconds,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.connectionMemory,
      MHD_OPTION_CONNECTION_LIMIT, libraryLimit,
      MHD_OPTION_STRICT_FOR_CLIENT, 1,
      MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::connection, this,
      MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::completed, this,
      MHD_OPTION_END);
  std::string said;
  {
    std::lock_guard lock(startLogMutex_);
    startLogKept_ = false;
    said = std::move(startLog_);
  }
  if (!daemon_) {
    ::close(listenSocket);
    watchdog_.reset();
    if (why) *why = whyNotStarted(said);
    return false;
  }
  acceptor_ = std::make_unique<ConnectionAcceptor>(
      listenSocket,
      [this](int fd, const sockaddr* address, socklen_t length) { handOver(fd, address, length); },
      [this] { return connections_ < limits_.connections; }, limits_.acceptBackOff);
  if (const int error = acceptor_->start()) {
    acceptor_.reset();
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    watchdog_.reset();
    if (why) *why = foundation::noThreadReason(error);
    return false;
  }
  return true;
}

void HttpDaemon::handOver(int fd, const sockaddr* address, socklen_t length) {
  // The peer's cap is kept here rather than in the library's accept-policy callback: the
  // library may drop a connection it let through there before it starts it (at its own
  // limit, or for want of memory), with no notice, and its place would be kept for good.
  const std::string key = peerKey(address);
  const bool capped = !uncappedPeer(key);
  if (capped) {
    std::lock_guard lock(peersMutex_);
    auto [it, added] = peers_.try_emplace(key, 0);
    if (it->second >= limits_.connectionsPerPeer) {
      if (added) peers_.erase(it);
      ::close(fd);
      return;
    }
    ++it->second;
  }
  // Counted before the daemon's threads can see the connection, so that its close notice
  // never comes before its count.
  ++connections_;
  if (MHD_add_connection(daemon_, fd, address, length) == MHD_YES) return;
  // The daemon closed it without starting it (it lacked memory, say): never started, it
  // gets no close notice, so its place is given back here. A connection the daemon takes
  // and then drops before it starts (its thread cannot make the connection's memory pool)
  // gets no notice either, and keeps its place in these counts for good: the library
  // tells of it nowhere.
  giveBack(capped ? &key : nullptr);
}

void HttpDaemon::giveBack(const std::string* peer) {
  --connections_;
  if (peer) {
    std::lock_guard lock(peersMutex_);
    auto it = peers_.find(*peer);
    if (it != peers_.end() && --it->second == 0) peers_.erase(it);
  }
  // Called on the acceptor's own thread too (handOver), where wake() only notes that room
  // may have come, which its next round sees anyway.
  if (acceptor_) acceptor_->wake();
}

void HttpDaemon::stop() {
  if (!daemon_) return;
  // The daemon may not stop with a connection suspended: every kept answer goes out first,
  // and is given a moment to reach its client.
  std::vector<std::shared_ptr<Later>> open;
  {
    std::lock_guard lock(latersMutex_);
    stopping_ = true;
    open.assign(laters_.begin(), laters_.end());
  }
  for (const auto& later : open) (void)later->send(stopAnswer_);
  {
    std::unique_lock lock(latersMutex_);
    latersEnded_.wait_for(lock, std::chrono::seconds(1), [this] { return laters_.empty(); });
  }
  // No connection comes in from here on; the acceptor lives on (idle) while the daemon's
  // threads end, which tell it of each connection closed.
  acceptor_->stop();
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  acceptor_.reset();
  watchdog_.reset();
}

}  // namespace web
