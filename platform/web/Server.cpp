#include "platform/web/Server.h"

#include <array>
#include <cstdint>

#include <httplib.h>
#include <openssl/crypto.h>

#include <nlohmann/json.hpp>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Hex.h"
#include "platform/security/RandomSource.h"
#include "platform/web/Assets.h"
#include "platform/web/Session.h"

namespace web {
namespace {

constexpr size_t kMaxBody = 64 * 1024;
constexpr const char* kTokenCookie = "tallify_token";

std::string randomToken() {
  std::array<uint8_t, 32> bytes{};
  if (security::SecRandomCopyBytes(bytes.size(), bytes.data()) != security::errSecSuccess) return "";
  return foundation::hexEncode(bytes, foundation::HexCase::Lower);
}

bool sameSecret(const std::string& a, const std::string& b) {
  return !a.empty() && a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string cookieValue(const std::string& header, const std::string& name) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(pos, end - pos);
    const size_t first = part.find_first_not_of(' ');
    if (first != std::string::npos) part = part.substr(first);
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
    pos = end + 1;
  }
  return "";
}

bool isWildcard(const std::string& address) { return address == "0.0.0.0" || address == "::" || address.empty(); }

std::string hostPort(const std::string& host, int port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

void refuse(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_content(nlohmann::json{{"ok", false}, {"error", why}}.dump(), "application/json");
}

}  // namespace

bool isLoopbackAddress(const std::string& address) {
  return address == "localhost" || address == "::1" || address.rfind("127.", 0) == 0;
}

struct Server::Impl {
  httplib::Server http;
  std::unique_ptr<Session> session;
  std::shared_ptr<uikit::UIWindow> window;
  std::vector<std::string> allowedHosts;  // "host:port"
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
  std::string host = isWildcard(options_.listenAddress) ? "127.0.0.1" : options_.listenAddress;
  std::string out = "http://" + hostPort(host, port_) + "/";
  if (!token_.empty()) out += "?token=" + token_;
  return out;
}

std::optional<foundation::Error> Server::start() {
  auto fail = [](int64_t code, std::string message) {
    return foundation::Error{"WebServerErrorDomain", code, std::move(message), {}};
  };
  if (thread_.joinable()) return fail(1, "the server is already running");
  const bool loopback = isLoopbackAddress(options_.listenAddress);
  if (!loopback && !options_.allowNonLoopback) {
    return fail(2, "refusing to listen on " + options_.listenAddress +
                       ": only loopback addresses are allowed without the explicit permission");
  }
  if (!loopback || options_.requireAccessToken) {
    token_ = randomToken();
    if (token_.empty()) return fail(3, "no random source for the access token");
  }
  auto& http = impl_->http;
  if (options_.port == 0) {
    port_ = http.bind_to_any_port(options_.listenAddress);
    if (port_ <= 0) return fail(4, "cannot bind " + options_.listenAddress);
  } else {
    if (!http.bind_to_port(options_.listenAddress, options_.port)) {
      return fail(4, "cannot bind " + hostPort(options_.listenAddress, options_.port));
    }
    port_ = options_.port;
  }

  impl_->wildcard = isWildcard(options_.listenAddress);
  std::vector<std::string> names = options_.extraHostNames;
  names.push_back(options_.listenAddress);
  if (loopback) names.insert(names.end(), {"127.0.0.1", "localhost"});
  for (const auto& n : names) impl_->allowedHosts.push_back(hostPort(n, port_));
  impl_->session = std::make_unique<Session>(impl_->window);

  http.set_payload_max_length(kMaxBody);
  http.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                            {"Referrer-Policy", "no-referrer"},
                            {"X-Frame-Options", "DENY"},
                            {"Cache-Control", "no-store"}});

  Impl* impl = impl_.get();
  const std::string token = token_;
  http.set_pre_routing_handler([impl, token](const httplib::Request& req, httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    const std::string host = req.get_header_value("Host");
    const bool hostOk = impl->wildcard ? !host.empty()
                                       : std::find(impl->allowedHosts.begin(), impl->allowedHosts.end(), host) !=
                                             impl->allowedHosts.end();
    if (!hostOk) {
      refuse(res, 403, "unknown host");
      return R::Handled;
    }
    if (req.has_header("Origin") && req.get_header_value("Origin") != "http://" + host) {
      refuse(res, 403, "foreign origin");
      return R::Handled;
    }
    if (req.get_header_value("Sec-Fetch-Site") == "cross-site") {
      refuse(res, 403, "cross-site request");
      return R::Handled;
    }
    if (req.method == "POST" && req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
      refuse(res, 415, "JSON only");
      return R::Handled;
    }
    if (!token.empty()) {
      const bool opening = req.method == "GET" && req.path == "/" && req.has_param("token");
      const std::string given = req.has_header("X-Tallify-Token") ? req.get_header_value("X-Tallify-Token")
                                                                 : cookieValue(req.get_header_value("Cookie"), kTokenCookie);
      if (!opening && !sameSecret(given, token)) {
        refuse(res, 401, "access token required");
        return R::Handled;
      }
    }
    return R::Unhandled;
  });

  const std::string assets = options_.assetsDirectory;
  http.Get(R"(/(index\.html|app\.js|app\.css)?)", [token, assets](const httplib::Request& req, httplib::Response& res) {
    if (!token.empty() && req.path == "/" && req.has_param("token")) {
      if (!sameSecret(req.get_param_value("token"), token)) {
        refuse(res, 401, "wrong access token");
        return;
      }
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

  thread_ = std::thread([this] { impl_->http.listen_after_bind(); });
  return std::nullopt;
}

void Server::stop() {
  if (!thread_.joinable()) return;
  impl_->http.stop();
  thread_.join();
}

}  // namespace web
