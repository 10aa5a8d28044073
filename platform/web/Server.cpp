#include "platform/web/Server.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Hex.h"
#include "platform/security/RandomSource.h"
#include "platform/web/Assets.h"
#include "platform/web/ListenAddress.h"
#include "platform/web/RequestCheck.h"
#include "platform/web/Session.h"

namespace web {
namespace {

std::string randomToken() {
  std::array<uint8_t, 32> bytes{};
  if (security::SecRandomCopyBytes(bytes.size(), bytes.data()) != security::errSecSuccess) return "";
  return foundation::hexEncode(bytes, foundation::HexCase::Lower);
}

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

RequestFacts factsOf(const httplib::Request& req) {
  RequestFacts facts;
  facts.method = req.method;
  facts.path = req.path;
  facts.host = req.get_header_value("Host");
  facts.origin = header(req, "Origin");
  facts.secFetchSite = req.get_header_value("Sec-Fetch-Site");
  facts.contentType = req.get_header_value("Content-Type");
  facts.bodySize = req.body.size();
  facts.tokenHeader = header(req, kTokenHeader);
  facts.cookie = req.get_header_value("Cookie");
  if (req.has_param("token")) facts.tokenParam = req.get_param_value("token");
  return facts;
}

// The body each route takes; every other route takes the default (small JSON).
BodyRule bodyRuleFor(const std::string& /*path*/) { return BodyRule{}; }
// The largest body any route takes: the HTTP layer reads no more.
constexpr size_t kLargestBody = BodyRule{}.maxBytes;

}  // namespace

struct Server::Impl {
  httplib::Server http;
  std::unique_ptr<Session> session;
  std::shared_ptr<uikit::UIWindow> window;
  RequestPolicy policy;
  std::string bindAddress;
  bool wildcard = false;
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
  const std::string& bind = address->bindAddress;
  if (options_.port == 0) {
    port_ = http.bind_to_any_port(bind);
    if (port_ <= 0) return fail(4, "cannot bind " + bind);
  } else {
    if (!http.bind_to_port(bind, options_.port)) return fail(4, "cannot bind " + hostPort(bind, options_.port));
    port_ = options_.port;
  }

  impl_->bindAddress = bind;
  impl_->wildcard = address->wildcard;
  RequestPolicy& policy = impl_->policy;
  policy.anyHost = address->wildcard;
  policy.token = token_;
  std::vector<std::string> names = options_.extraHostNames;
  names.push_back(bind);
  if (address->loopback) names.insert(names.end(), {"127.0.0.1", "localhost"});
  for (const auto& n : names) policy.hosts.push_back(hostPort(n, port_));
  impl_->session = std::make_unique<Session>(impl_->window, options_.eventScope);

  http.set_payload_max_length(kLargestBody);
  http.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                            {"Referrer-Policy", "no-referrer"},
                            {"X-Frame-Options", "DENY"},
                            {"Cache-Control", "no-store"}});

  Impl* impl = impl_.get();
  const std::string token = token_;
  http.set_pre_routing_handler([impl](const httplib::Request& req, httplib::Response& res) {
    if (auto refusal = checkRequest(factsOf(req), impl->policy, bodyRuleFor(req.path))) {
      refuse(res, refusal->status, refusal->reason);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  const std::string assets = options_.assetsDirectory;
  http.Get(R"(/(index\.html|app\.js|app\.css)?)", [token, assets](const httplib::Request& req, httplib::Response& res) {
    // The access check let the token through: trade it for the cookie.
    if (!token.empty() && req.path == "/" && req.has_param("token")) {
      res.set_header("Set-Cookie", std::string(kTokenCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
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
                     "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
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
  http.Get("/api/tree", [impl](const httplib::Request&, httplib::Response& res) {
    std::string body;
    dispatch::Queue::main()->sync([&] { body = impl->session->currentTree(); });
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
    res.status = outcome.status;
    const bool ok = outcome.error.empty();
    res.set_content(std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"error\":" +
                        nlohmann::json(outcome.error).dump() + ",\"state\":" + state + "}",
                    "application/json");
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

void Server::stop() {
  if (!thread_.joinable()) return;
  impl_->http.stop();
  thread_.join();
}

}  // namespace web
