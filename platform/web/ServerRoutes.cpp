// The server's third step: its routes, the page and its files and the API the page calls.
// Every route runs after the request policy admitted the request (ServerPolicy.cpp); what
// touches the program runs on the main queue.

#include <charconv>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/dispatch/MainActivity.h"
#include "platform/dispatch/Queue.h"
#include "platform/web/Assets.h"
#include "platform/web/DocumentRoutes.h"
#include "platform/web/ImageRoute.h"
#include "platform/web/RequestJson.h"
#include "platform/web/ServerImpl.h"

namespace web {
namespace {

// The page's answers to commands that want one (see CommandAnswers).
constexpr const char* kAnswerPath = "/api/answer";

// What the page's own document may load and run.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self'; "
    "connect-src 'self'; frame-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// What the main thread does while it answers a request, for a program ended in the middle.
constexpr dispatch::Activity kAnswering{"answering the page", dispatch::ActivityKind::Busy};

// Runs `work` on the main queue and waits for it; throws MainThreadAway, `work` not run,
// when the main thread is stopping the server itself and would not come to it.
template <class F>
void onMain(F&& work) {
  const bool ran = dispatch::syncOnMainUnlessAway([&work] {
    dispatch::MainActivityScope answering(kAnswering);
    dispatch::holdIfTestAsks("answering");
    work();
  });
  if (!ran) throw MainThreadAway{};
}

// The answer to a body that is not JSON the server takes.
Session::Outcome malformed(JsonRefusal refusal, const char* what) {
  return {400, refusal == JsonRefusal::TooDeep ? "nested too deeply" : what};
}

// GET / (trading a token for its cookie), the page's files (/index.html, the scripts, the
// style sheet); the fonts and the bundle's images.
void addPageRoutes(HttpRoutes& http, const std::string& token, const std::string& cookie,
                   const std::string& assets) {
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
    if (asset->contentType.rfind("text/html", 0) == 0) res.set_header("Content-Security-Policy", kPagePolicy);
    setSharedContent(res, {asset->body, asset->keeper}, asset->contentType);
  });
  http.Get(R"(/fonts/[A-Za-z-]+\.ttf)", [](const httplib::Request& req, httplib::Response& res) {
    if (auto asset = fontAsset(req.path)) {
      setSharedContent(res, {asset->body, asset->keeper}, asset->contentType);
    } else {
      refuse(res, 404, "not found");
    }
  });
  http.Get(R"(/images/[^/]+)", [](const httplib::Request& req, httplib::Response& res) {
    if (auto asset = imageAsset(req.path)) {
      res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
      setSharedContent(res, {asset->body, asset->keeper}, asset->contentType);
    } else {
      refuse(res, 404, "not found");
    }
  });
}

// The tree as it is now for the page that asked with `req`, noted as told to that page.
std::string treeFor(Session& session, PushChannel* channel, const httplib::Request& req) {
  std::string tree = session.currentTree();
  if (channel && req.has_header(kPageHeader)) channel->sent(req.get_header_value(kPageHeader), session.version());
  return tree;
}

// GET /api/tree, POST /api/event, POST /api/upload and POST /api/answer, on the session of
// the current run.
void addApiRoutes(HttpRoutes& http, const std::unique_ptr<Session>& session, const std::shared_ptr<PushChannel>& channel) {
  http.Get("/api/tree", [&session, channel](const httplib::Request& req, httplib::Response& res) {
    // The page says with every fetch whether its device is touch-first (?pointer=coarse).
    const std::string pointer = req.has_param("pointer") ? req.get_param_value("pointer") : "";
    std::string body;
    onMain([&] {
      if (!pointer.empty()) session->notePointer(pointer);
      body = treeFor(*session, channel.get(), req);
    });
    res.set_content(body, "application/json");
  });
  http.Post("/api/event", [&session, channel](const httplib::Request& req, httplib::Response& res) {
    JsonRefusal refusal = JsonRefusal::Malformed;
    const auto event = parseRequestJson(req.body, &refusal);
    Session::Outcome outcome;
    std::string state;
    onMain([&] {
      outcome = event ? session->apply(*event) : malformed(refusal, "malformed event");
      state = treeFor(*session, channel.get(), req);
    });
    answer(res, outcome, state);
  });
  http.Post(kUploadPath, [&session, channel](const httplib::Request& req, httplib::Response& res) {
    // The request policy admitted it; the tree may have changed while it arrived.
    const auto target = uploadOf(req);
    const std::vector<uint8_t> bytes(req.body.begin(), req.body.end());
    Session::Outcome outcome;
    std::string state;
    onMain([&] {
      outcome = target ? session->applyUpload(*target, bytes) : Session::Outcome{400, "malformed upload"};
      state = treeFor(*session, channel.get(), req);
    });
    answer(res, outcome, state);
  });
  http.Post(kAnswerPath, [&session](const httplib::Request& req, httplib::Response& res) {
    JsonRefusal refusal = JsonRefusal::Malformed;
    const auto body = parseRequestJson(req.body, &refusal);
    Session::Outcome outcome = malformed(refusal, "malformed answer");
    if (body) onMain([&] { outcome = session->answer(*body); });
    if (!outcome.error.empty()) {
      refuse(res, outcome.status, outcome.error);
    } else {
      res.set_content("{\"ok\":true}", "application/json");
    }
  });
}

// POST /api/presence: {"page": ID, "visible": Boolean}.
void addPresenceRoute(HttpRoutes& http, const std::shared_ptr<PagePresence>& presence) {
  std::weak_ptr<PagePresence> weak = presence;
  http.Post(kPresencePath, [weak](const httplib::Request& req, httplib::Response& res) {
    JsonRefusal refusal = JsonRefusal::Malformed;
    const auto body = parseRequestJson(req.body, &refusal);
    const bool wellFormed = body && body->is_object() && body->size() == 2 && body->contains("page") &&
                            (*body)["page"].is_string() && body->contains("visible") && (*body)["visible"].is_boolean();
    bool taken = false;
    if (wellFormed) {
      const std::string page = (*body)["page"].get<std::string>();
      const bool visible = (*body)["visible"].get<bool>();
      onMain([&] {
        if (auto tracker = weak.lock()) taken = tracker->report(page, visible);
      });
    }
    if (!taken) {
      refuse(res, 400, malformed(refusal, "malformed presence").error);
      return;
    }
    res.set_content("{\"ok\":true}", "application/json");
  });
}

}  // namespace

void answerWait(const std::weak_ptr<PushChannel>& channel, const httplib::Request& req, httplib::Response& res,
                const HttpDaemon::AnswerLater& later) {
  if (req.method != "GET") {
    refuse(res, 405, "method not allowed");
    return;
  }
  const std::string page = req.get_header_value(kPageHeader);
  uint64_t version = 0;
  const std::string v = req.has_param("v") ? req.get_param_value("v") : "";
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), version);
  if (!PagePresence::isValidPageID(page) || v.empty() || ec != std::errc() || end != v.data() + v.size()) {
    refuse(res, 400, "malformed wait");
    return;
  }
  const std::string run = req.has_param("run") ? req.get_param_value("run") : "";
  auto pending = later();
  auto reply = [pending](int status, const std::string& body) {
    httplib::Response out;
    out.headers = defaultHeaders();
    out.status = status;
    out.set_content(body, "application/json");
    (void)pending->send(std::move(out));
  };
  // Not waited for: this thread goes back to the daemon while the page waits.
  dispatch::Queue::main()->async([channel, page, version, run, reply] {
    if (auto open = channel.lock()) {
      open->wait(page, version, run, reply);
    } else {
      reply(503, "{\"error\":\"stopping\",\"ok\":false}");
    }
  });
}

void answer(httplib::Response& res, const Session::Outcome& outcome, const std::string& state) {
  res.status = outcome.status;
  const bool ok = outcome.error.empty();
  const std::string code = outcome.code.empty() ? "" : ",\"code\":" + nlohmann::json(outcome.code).dump();
  const std::string say =
      outcome.say.empty()
          ? ""
          : ",\"say\":" + nlohmann::json(outcome.say).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  res.set_content(std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"error\":" + nlohmann::json(outcome.error).dump() +
                      code + say + ",\"state\":" + state + "}",
                  "application/json");
}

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

void Server::addRoutes() {
  auto& http = impl_->routes;
  const std::unique_ptr<Session>& session = impl_->session;
  addPageRoutes(http, token_, impl_->policy.tokenCookie, options_.assetsDirectory);
  addApiRoutes(http, session, impl_->channel);
  addPresenceRoute(http, impl_->presence);
  addDocumentRoutes(http, [&session](const std::string& path) {
    std::optional<Session::Document> document;
    onMain([&] { document = session->servedDocument(path); });
    return document;
  });
  addImageRoute(http, [&session](const std::string& hex) {
    std::optional<Session::Image> image;
    onMain([&] { image = session->servedImage(hex); });
    return image;
  });
}

}  // namespace web
