#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace web {

// The header that carries the access token, and the start of the cookie's name.
inline constexpr const char* kTokenHeader = "X-Tallify-Token";
inline constexpr const char* kTokenCookie = "tallify_token";

// The name of the token cookie of the server on `port`: "tallify_token_<port>". Browsers
// keep cookies per host, not per port, so two servers on one host need names of their own
// or each would overwrite the other's.
std::string tokenCookieName(int port);

// What the server accepts from any request, whatever its route.
struct RequestPolicy {
  // The Host values ("name:port", in lower case) that name this server (see
  // serverHostNames); a request's Host is compared with them without regard to case.
  std::vector<std::string> hosts;
  // The access token every request must carry; empty when none is needed.
  std::string token;
  // The cookie that may carry the token (see tokenCookieName).
  std::string tokenCookie = kTokenCookie;
};

// What one route accepts as a request body. The event route takes the default; a route
// that takes other bodies (the upload route) passes its own limit and type.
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
  std::string host;                       // the (first) Host header ("" when absent)
  size_t hostHeaders = 1;                 // how many Host headers the request has
  std::optional<std::string> origin;      // the (first) Origin header, when sent
  size_t originHeaders = 0;               // how many Origin headers the request has
  std::string secFetchSite;               // the Sec-Fetch-Site header ("" when absent)
  std::string contentType;                // the Content-Type header ("" when absent)
  // The body's size as its Content-Length declares it (nothing when the header is absent
  // or not a number), checked before a byte of the body is read.
  std::optional<size_t> contentLength;
  std::optional<std::string> tokenHeader; // the X-Tallify-Token header, when sent
  std::string cookie;                     // the Cookie header ("" when absent)
  std::optional<std::string> tokenParam;  // the query's "token", when present
  bool transferEncoding = false;          // whether a Transfer-Encoding header was sent
  bool contentEncoding = false;           // whether a Content-Encoding header was sent
};

// Why a request was refused: the HTTP status to answer and a short reason.
struct Refusal {
  int status = 403;
  std::string reason;
};

// Decides whether the server may act on a request, before any route sees it; nothing when
// it may. Who may ask comes first, then what the body is, so a request without the token
// learns nothing about what the server would accept. In this order:
//  - exactly one Host header (400 "more than one Host": two could be read differently by
//    two readers), and at most one Origin header (400 "more than one Origin", for the
//    same reason: a check of the first would let a foreign second one pass);
//  - Host must be one of policy.hosts, compared without regard to case (403 "unknown
//    host"), so a page of another site cannot reach the server through a name it
//    controls;
//  - Origin, when sent, must be "http://" + Host (403 "foreign origin");
//  - Sec-Fetch-Site may not be "cross-site" (403 "cross-site request");
//  - with a token: the X-Tallify-Token header, else the cookie policy.tokenCookie, must be
//    the token (401 "access token required"); only GET / may bring it as ?token=..., the
//    address printed at start (401 "wrong access token" when it is not the token);
//  - no Transfer-Encoding (411 "length required": a body of unknown length could only be
//    measured by reading it) and no Content-Encoding (415: a body is never decoded);
//  - a request other than GET and HEAD must declare its length in Content-Length (411
//    "length required"), and that length may be at most body.maxBytes (413 "request too
//    large");
//  - a request other than GET and HEAD must declare body.contentType (415).
// Tokens are compared in constant time.
[[nodiscard]] std::optional<Refusal> checkRequest(const RequestFacts& request, const RequestPolicy& policy,
                                                  const BodyRule& body = {});

// The value of cookie `name` in a Cookie header, or "".
std::string cookieValue(const std::string& header, const std::string& name);

}  // namespace web
