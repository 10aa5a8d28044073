// GCC 12 warns of uninitialised members deep inside std::regex's own code; the warning is
// known to be false there.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "platform/web/HttpRoutes.h"

#include <regex>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace web {

// Each route keeps its pattern compiled once, when it is added; dispatch tries the routes in the
// order they were added, so an earlier match wins.
struct HttpRoutes::Route {
  std::string method;
  std::regex pattern;
  Handler handler;
};

HttpRoutes::HttpRoutes() = default;
HttpRoutes::~HttpRoutes() = default;

// std::regex throws std::regex_error for a malformed pattern, so a bad pattern fails here, when
// the route is added, not when a request arrives.
void HttpRoutes::Get(const std::string& pattern, Handler handler) {
  routes_.push_back(Route{"GET", std::regex(pattern), std::move(handler)});
}

void HttpRoutes::Post(const std::string& pattern, Handler handler) {
  routes_.push_back(Route{"POST", std::regex(pattern), std::move(handler)});
}

void HttpRoutes::dispatch(const httplib::Request& req, httplib::Response& res) const {
  // A HEAD request looks up the GET routes, since HEAD has none of its own.
  const std::string& method = req.method == "HEAD" ? std::string("GET") : req.method;
  for (const auto& route : routes_) {
    // regex_match must cover the whole path: a pattern "/a" does not match "/a/b".
    if (route.method == method && std::regex_match(req.path, route.pattern)) {
      route.handler(req, res);
      return;
    }
  }
  res.status = 404;
  res.set_content("{\"ok\":false,\"error\":\"not found\"}", "application/json");
}

void answerError(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_content(nlohmann::json{{"ok", false}, {"error", why}}.dump(), "application/json");
}

}  // namespace web
