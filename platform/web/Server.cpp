#include "platform/web/Server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "platform/dispatch/Queue.h"
#include "platform/web/Assets.h"
#include "platform/web/DocumentRoutes.h"
#include "platform/web/ImageRoute.h"
#include "platform/web/ListenAddress.h"
#include "platform/web/RandomToken.h"
#include "platform/web/RequestCheck.h"
#include "platform/web/Session.h"
#include "platform/web/WorkerPool.h"

namespace web {
namespace {

std::string hostPort(const std::string& host, int port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

void refuse(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_content(nlohmann::json{{"ok", false}, {"error", why}}.dump(), "application/json");
}

std::optional<std::string> header(const httplib::Request& req, const char* name) {
  if (!req.has_header(name)) return std::nullopt;
  return req.get_header_value(name);
}

std::optional<size_t> contentLength(const httplib::Request& req) {
  if (!req.has_header("Content-Length")) return std::nullopt;
  const std::string text = req.get_header_value("Content-Length");
  size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

RequestFacts factsOf(const httplib::Request& req) {
  RequestFacts facts;
  facts.method = req.method;
  facts.path = req.path;
  facts.host = req.get_header_value("Host");
  facts.origin = header(req, "Origin");
  facts.secFetchSite = req.get_header_value("Sec-Fetch-Site");
  facts.contentType = req.get_header_value("Content-Type");
  facts.contentLength = contentLength(req);
  facts.tokenHeader = header(req, kTokenHeader);
  facts.cookie = req.get_header_value("Cookie");
  if (req.has_param("token")) facts.tokenParam = req.get_param_value("token");
  return facts;
}

constexpr const char* kUploadPath = "/api/upload";
// The page's answers to commands that want one (see CommandAnswers).
constexpr const char* kAnswerPath = "/api/answer";

// The body each route takes: the upload route raw bytes up to the largest file input's
// limit; every other route the default (small JSON).
BodyRule bodyRuleFor(const std::string& path) {
  if (path == kUploadPath) return BodyRule{uikit::UIFileInput::kMaximumBytes, "application/octet-stream"};
  return BodyRule{};
}
// The largest body any route takes: the HTTP layer reads no more.
constexpr size_t kLargestBody = uikit::UIFileInput::kMaximumBytes;

// The upload a request names in its query (?v=VERSION&id=VIEW&name=FILE), or nothing.
std::optional<Session::Upload> uploadOf(const httplib::Request& req) {
  auto number = [&](const char* key) -> std::optional<uint64_t> {
    if (!req.has_param(key)) return std::nullopt;
    const std::string text = req.get_param_value(key);
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
  };
  auto version = number("v");
  auto id = number("id");
  if (!version || !id) return std::nullopt;
  return Session::Upload{*version, *id, req.get_param_value("name")};
}

void answer(httplib::Response& res, const Session::Outcome& outcome, const std::string& state) {
  res.status = outcome.status;
  const bool ok = outcome.error.empty();
  res.set_content(std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"error\":" + nlohmann::json(outcome.error).dump() +
                      ",\"state\":" + state + "}",
                  "application/json");
}

// POST /api/answer: the page's answer to a command, handed to `take` (on the main queue).
void addAnswerRoute(httplib::Server& http, std::function<Session::Outcome(const nlohmann::json&)> take) {
  http.Post(kAnswerPath, [take = std::move(take)](const httplib::Request& req, httplib::Response& res) {
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    const auto outcome = body.is_discarded() ? Session::Outcome{400, "malformed answer"} : take(body);
    if (!outcome.error.empty()) {
      refuse(res, outcome.status, outcome.error);
    } else {
      res.set_content("{\"ok\":true}", "application/json");
    }
  });
}

// Connections wait for a worker in a queue of this length; beyond it the server stops
// accepting and they wait in the listen backlog.
constexpr size_t kWorkers = 16;
constexpr size_t kQueuedConnections = 256;
// The kernel's queue of connections not yet accepted: room for browsers that open several
// at once (the kernel caps it at net.core.somaxconn).
constexpr int kListenBacklog = 512;
// A connection that sends nothing stays with the kernel for this long before it is handed
// to a worker at all, so idle connections do not hold workers.
constexpr int kDeferAcceptSeconds = 10;
// A worker gives up on a request that stops arriving, or an answer that is not taken,
// after this long; a kept-alive connection is closed after this long without a request.
constexpr time_t kReadTimeoutSeconds = 5;
constexpr time_t kWriteTimeoutSeconds = 5;
constexpr time_t kKeepAliveTimeoutSeconds = 2;

class PoolTaskQueue : public httplib::TaskQueue {
 public:
  PoolTaskQueue() : pool_(kWorkers, kQueuedConnections) {}
  void enqueue(std::function<void()> fn) override { pool_.enqueue(std::move(fn)); }
  void shutdown() override { pool_.shutdown(); }

 private:
  WorkerPool pool_;
};

}  // namespace

struct Server::Impl {
  httplib::Server http;
  std::unique_ptr<Session> session;
  std::shared_ptr<uikit::UIWindow> window;
  RequestPolicy policy;
  std::string bindAddress;
  bool wildcard = false;
  // The listening socket, as the socket options saw it made.
  std::atomic<int> listenSocket{-1};
};

Server::Server(ServerOptions options, std::shared_ptr<uikit::UIWindow> window)
    : impl_(std::make_unique<Impl>()), options_(std::move(options)) {
  impl_->window = std::move(window);
}

Server::~Server() {
  stop();
  impl_->session.reset();
}

std::string Server::url() const {
  const std::string host = impl_->wildcard                ? "127.0.0.1"
                           : impl_->bindAddress.empty() ? options_.listenAddress
                                                        : impl_->bindAddress;
  std::string out = "http://" + hostPort(host, port_) + "/";
  if (!token_.empty()) out += "?token=" + token_;
  return out;
}

std::optional<foundation::Error> Server::start() {
  auto fail = [](int64_t code, std::string message) {
    return foundation::Error{"WebServerErrorDomain", code, std::move(message), {}};
  };
  if (thread_.joinable()) return fail(1, "the server is already running");
  std::string why;
  const auto address = parseListenAddress(options_.listenAddress, &why);
  if (!address) return fail(5, why);
  if (!address->loopback && !options_.allowNonLoopback) {
    return fail(2, "refusing to listen on " + options_.listenAddress +
                       ": only loopback addresses are allowed without the explicit permission");
  }
  if (!address->loopback || options_.requireAccessToken) {
    token_ = randomToken();
    if (token_.empty()) return fail(3, "no random source for the access token");
  }
  auto& http = impl_->http;
  Impl* impl = impl_.get();
  http.set_socket_options([impl](int sock) {
    httplib::default_socket_options(sock);
    const int defer = kDeferAcceptSeconds;
    // Best effort: without it idle connections are still bounded by the read timeout.
    (void)::setsockopt(sock, IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer, sizeof defer);
    // A reply is written as headers then body: without this (which the connections inherit)
    // the body of a reply on a kept-alive connection waits ~40 ms for the browser's delayed
    // acknowledgement of the headers.
    const int noDelay = 1;
    (void)::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    impl->listenSocket = sock;
  });
  const std::string& bind = address->bindAddress;
  if (options_.port == 0) {
    port_ = http.bind_to_any_port(bind);
    if (port_ <= 0) return fail(4, "cannot bind " + bind);
  } else {
    if (!http.bind_to_port(bind, options_.port)) return fail(4, "cannot bind " + hostPort(bind, options_.port));
    port_ = options_.port;
  }

  // The HTTP layer listens with a backlog of 5; listening again on the bound socket
  // widens it.
  if (::listen(impl_->listenSocket, kListenBacklog) != 0) {
    http.stop();
    return fail(4, "cannot listen on " + hostPort(bind, port_));
  }

  impl_->bindAddress = bind;
  impl_->wildcard = address->wildcard;
  RequestPolicy& policy = impl_->policy;
  policy.anyHost = address->wildcard;
  policy.token = token_;
  policy.tokenCookie = tokenCookieName(port_);
  std::vector<std::string> names = options_.extraHostNames;
  names.push_back(bind);
  if (address->loopback) names.insert(names.end(), {"127.0.0.1", "localhost"});
  for (const auto& n : names) policy.hosts.push_back(hostPort(n, port_));
  impl_->session = std::make_unique<Session>(impl_->window, options_.eventScope);

  http.set_payload_max_length(kLargestBody);
  http.new_task_queue = [] { return new PoolTaskQueue(); };
  http.set_read_timeout(kReadTimeoutSeconds);
  http.set_write_timeout(kWriteTimeoutSeconds);
  http.set_keep_alive_timeout(kKeepAliveTimeoutSeconds);
  http.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                            {"Referrer-Policy", "no-referrer"},
                            {"X-Frame-Options", "DENY"},
                            {"Cache-Control", "no-store"}});

  const std::string token = token_;
  const std::string cookie = policy.tokenCookie;
  http.set_pre_routing_handler([impl](const httplib::Request& req, httplib::Response& res) {
    const auto facts = factsOf(req);
    const BodyRule rule = bodyRuleFor(req.path);
    auto refusal = checkRequest(facts, impl->policy, rule);
    if (refusal && isServedDocumentPath(req.path)) {
      refuse(res, refusal->status, refusal->reason);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (refuseDocumentMethod(req.method, req.path, res)) return httplib::Server::HandlerResponse::Handled;
    const bool upload = req.path == kUploadPath && req.method == "POST";
    if (!upload || (refusal && refusal->status != 413)) {
      if (!refusal) return httplib::Server::HandlerResponse::Unhandled;
      refuse(res, refusal->status, refusal->reason);
      return httplib::Server::HandlerResponse::Handled;
    }
    // An upload is judged by its declared size against its file input's own limit, before
    // a byte of it is read. One over the route's limit is refused all the same; its input
    // hears of it only when the request passes every other check.
    auto target = uploadOf(req);
    if (!target) {
      refuse(res, 400, "malformed upload");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (refusal) {
      BodyRule unbounded = rule;
      unbounded.maxBytes = std::numeric_limits<size_t>::max();
      if (auto other = checkRequest(facts, impl->policy, unbounded)) refusal = other;
    }
    Session::Outcome outcome;
    std::string state;
    dispatch::Queue::main()->sync([&] {
      if (refusal && refusal->status != 413) return;
      outcome = impl->session->admitUpload(*target, facts.contentLength.value_or(0));
      if (!outcome.error.empty()) state = impl->session->currentTree();
    });
    if (refusal && refusal->status != 413) {
      refuse(res, refusal->status, refusal->reason);
    } else if (!outcome.error.empty()) {
      answer(res, outcome, state);
    } else if (refusal) {
      refuse(res, refusal->status, refusal->reason);
    } else {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    // The body is left unread, so the connection cannot carry another request: the client
    // is told to close it (whatever of the body still comes is refused as a bad request).
    res.set_header("Connection", "close");
    return httplib::Server::HandlerResponse::Handled;
  });

  const std::string assets = options_.assetsDirectory;
  http.Get(R"(/([A-Za-z0-9_-]+\.(html|js|css))?)", [token, cookie, assets](const httplib::Request& req, httplib::Response& res) {
    // The access check let the token through: trade it for the cookie.
    if (!token.empty() && req.path == "/" && req.has_param("token")) {
      res.set_header("Set-Cookie", cookie + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
      res.set_redirect("/", 303);
      return;
    }
    auto asset = pageAsset(req.path, assets);
    if (!asset) {
      refuse(res, 404, "not found");
      return;
    }
    if (asset->contentType.rfind("text/html", 0) == 0) {
      res.set_header("Content-Security-Policy",
                     "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self'; "
                     "connect-src 'self'; frame-src 'self'; base-uri 'none'; form-action 'none'; "
                     "frame-ancestors 'none'");
    }
    res.set_content(asset->body, asset->contentType);
  });
  http.Get(R"(/fonts/[A-Za-z-]+\.ttf)", [](const httplib::Request& req, httplib::Response& res) {
    if (auto asset = fontAsset(req.path)) {
      res.set_content(asset->body, asset->contentType);
    } else {
      refuse(res, 404, "not found");
    }
  });
  http.Get(R"(/images/[^/]+)", [](const httplib::Request& req, httplib::Response& res) {
    if (auto asset = imageAsset(req.path)) {
      res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
      res.set_content(asset->body, asset->contentType);
    } else {
      refuse(res, 404, "not found");
    }
  });
  http.Get("/api/tree", [impl](const httplib::Request& req, httplib::Response& res) {
    // The page says with every fetch whether its device is touch-first (?pointer=coarse).
    const std::string pointer = req.has_param("pointer") ? req.get_param_value("pointer") : "";
    std::string body;
    dispatch::Queue::main()->sync([&] {
      if (!pointer.empty()) impl->session->notePointer(pointer);
      body = impl->session->currentTree();
    });
    res.set_content(body, "application/json");
  });
  http.Post("/api/event", [impl](const httplib::Request& req, httplib::Response& res) {
    auto event = nlohmann::json::parse(req.body, nullptr, false);
    Session::Outcome outcome;
    std::string state;
    dispatch::Queue::main()->sync([&] {
      outcome = event.is_discarded() ? Session::Outcome{400, "malformed event"} : impl->session->apply(event);
      state = impl->session->currentTree();
    });
    answer(res, outcome, state);
  });
  http.Post(kUploadPath, [impl](const httplib::Request& req, httplib::Response& res) {
    // The pre-routing check admitted it; the tree may have changed while it arrived.
    const auto target = uploadOf(req);
    const std::vector<uint8_t> bytes(req.body.begin(), req.body.end());
    Session::Outcome outcome;
    std::string state;
    dispatch::Queue::main()->sync([&] {
      outcome = target ? impl->session->applyUpload(*target, bytes) : Session::Outcome{400, "malformed upload"};
      state = impl->session->currentTree();
    });
    answer(res, outcome, state);
  });

  addAnswerRoute(http, [impl](const nlohmann::json& body) {
    Session::Outcome outcome;
    dispatch::Queue::main()->sync([&] { outcome = impl->session->answer(body); });
    return outcome;
  });

  addDocumentRoutes(http, [impl](const std::string& path) {
    std::optional<Session::Document> document;
    dispatch::Queue::main()->sync([&] { document = impl->session->servedDocument(path); });
    return document;
  });

  addImageRoute(http, [impl](const std::string& hex) {
    std::optional<Session::Image> image;
    dispatch::Queue::main()->sync([&] { image = impl->session->servedImage(hex); });
    return image;
  });

  auto finished = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([this, finished] {
    [[maybe_unused]] const bool listened = impl_->http.listen_after_bind();
    *finished = true;
  });
  // The HTTP layer ignores a stop before its loop runs, so stop() could wait for good:
  // return only once the loop runs (or has already ended).
  while (!impl_->http.is_running() && !*finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return std::nullopt;
}

std::shared_ptr<CommandAnswers> Server::commandAnswers() const {
  return impl_->session ? impl_->session->commandAnswers() : nullptr;
}

void Server::stop() {
  if (!thread_.joinable()) return;
  impl_->http.stop();
  thread_.join();
}

}  // namespace web
