#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace web {

// The header and cookie that carry the access token.
inline constexpr const char* kTokenHeader = "X-Tallify-Token";
inline constexpr const char* kTokenCookie = "tallify_token";

// What the server accepts from any request, whatever its route.
struct RequestPolicy {
  // The Host values ("name:port") that name this server. Ignored when anyHost is set.
  std::vector<std::string> hosts;
  // Listening on every interface: any non-empty Host is accepted (the token guards it).
  bool anyHost = false;
  // The access token every request must carry; empty when none is needed.
  std::string token;
};

// What one route accepts as a request body. The event route takes the default; a route
// that takes other bodies (an upload) passes its own limit and type.
struct BodyRule {
  size_t maxBytes = 64 * 1024;
  // The media type (without parameters, compared without regard to case) every request
  // other than GET and HEAD must declare in Content-Type.
  std::string contentType = "application/json";
};

// The parts of a request the check reads, taken from the request as it came.
struct RequestFacts {
  std::string method;
  std::string path;
  std::string host;                       // the Host header ("" when absent)
  std::optional<std::string> origin;      // the Origin header, when sent
  std::string secFetchSite;               // the Sec-Fetch-Site header ("" when absent)
  std::string contentType;                // the Content-Type header ("" when absent)
  size_t bodySize = 0;
  std::optional<std::string> tokenHeader; // the X-Tallify-Token header, when sent
  std::string cookie;                     // the Cookie header ("" when absent)
  std::optional<std::string> tokenParam;  // the query's "token", when present
};

// Why a request was refused: the HTTP status to answer and a short reason.
struct Refusal {
  int status = 403;
  std::string reason;
};

// Decides whether the server may act on a request, before any route sees it; nothing when
// it may. In this order:
//  - Host must be one of policy.hosts (403 "unknown host"), so a page of another site
//    cannot reach the server through a name it controls;
//  - Origin, when sent, must be "http://" + Host (403 "foreign origin");
//  - Sec-Fetch-Site may not be "cross-site" (403 "cross-site request");
//  - the body may hold at most body.maxBytes (413 "request too large");
//  - a request other than GET and HEAD must declare body.contentType (415);
//  - with a token: the X-Tallify-Token header, else the cookie "tallify_token", must be
//    the token (401 "access token required"); only GET / may bring it as ?token=..., the
//    address printed at start (401 "wrong access token" when it is not the token).
// Tokens are compared in constant time.
[[nodiscard]] std::optional<Refusal> checkRequest(const RequestFacts& request, const RequestPolicy& policy,
                                                  const BodyRule& body = {});

// The value of cookie `name` in a Cookie header, or "".
std::string cookieValue(const std::string& header, const std::string& name);

}  // namespace web
