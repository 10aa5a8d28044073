/*
 * Implements the check every request passes before routing. checkRequest runs the header-count,
 * host, origin and fetch-site rules, then checkToken, then the body rules, and returns the first
 * refusal. cookieValue and trimmed parse the Cookie header, and token comparison goes through
 * CRYPTO_memcmp.
 */
#include "platform/web/RequestCheck.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>

namespace web {
namespace {

bool sameSecret(const std::string& a, const std::string& b) {
  // An empty string never matches, so an empty given token is refused; CRYPTO_memcmp runs only
  // once the lengths agree.
  return !a.empty() && a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The token's part of checkRequest.
std::optional<Refusal> checkToken(const RequestFacts& request, const RequestPolicy& policy) {
  if (policy.token.empty()) return std::nullopt;
  // Only GET / reads the query token; there a wrong one is refused even if a valid header or
  // cookie came too.
  if (request.method == "GET" && request.path == "/" && request.tokenParam) {
    if (!sameSecret(*request.tokenParam, policy.token)) return Refusal{401, "wrong access token"};
    return std::nullopt;
  }
  // A sent header wins over the cookie: a wrong header with a right cookie is refused.
  const std::string given = request.tokenHeader ? *request.tokenHeader : cookieValue(request.cookie, policy.tokenCookie);
  if (!sameSecret(given, policy.token)) return Refusal{401, "access token required"};
  return std::nullopt;
}

bool sameMediaType(const std::string& header, const std::string& type) {
  // Parameters after ';' and surrounding blanks are dropped, so 'Application/JSON; charset=utf-8'
  // compares equal to 'application/json'.
  const std::string given = trimmed(header.substr(0, header.find(';')));
  return given.size() == type.size() &&
         std::equal(given.begin(), given.end(), type.begin(), [](unsigned char a, unsigned char b) {
           return std::tolower(a) == std::tolower(b);
         });
}

}  // namespace

std::string tokenCookieName(int port) { return std::string(kTokenCookie) + "_" + std::to_string(port); }

std::string cookieValue(const std::string& header, const std::string& name) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    const std::string part = trimmed(header.substr(pos, end - pos));
    // The match needs '=' right after the name, so for the name tallify_token_8 the part
    // tallify_token_80=x does not match; the first matching part wins.
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
    pos = end + 1;
  }
  return "";
}

std::optional<Refusal> checkRequest(const RequestFacts& request, const RequestPolicy& policy, const BodyRule& body) {
  if (request.hostHeaders > 1) return Refusal{400, "more than one Host"};
  if (request.originHeaders > 1) return Refusal{400, "more than one Origin"};
  // policy.hosts holds lower-case names, so lowering the Host makes the comparison case-blind.
  const std::string host = lowered(request.host);
  if (std::find(policy.hosts.begin(), policy.hosts.end(), host) == policy.hosts.end()) {
    return Refusal{403, "unknown host"};
  }
  if (request.origin && lowered(*request.origin) != "http://" + host) return Refusal{403, "foreign origin"};
  if (request.secFetchSite == "cross-site") return Refusal{403, "cross-site request"};
  if (auto refusal = checkToken(request, policy)) return refusal;
  if (request.transferEncoding) return Refusal{411, "length required"};
  if (request.contentEncoding) return Refusal{415, "encoded bodies are not accepted"};
  const bool bodyBearing = request.method != "GET" && request.method != "HEAD";
  if (bodyBearing && !request.contentLength) return Refusal{411, "length required"};
  // A declared length is checked against the limit for GET and HEAD too.
  if (request.contentLength && *request.contentLength > body.maxBytes) return Refusal{413, "request too large"};
  if (bodyBearing && !sameMediaType(request.contentType, body.contentType)) {
    return Refusal{415, "the body must be " + body.contentType};
  }
  return std::nullopt;
}

}  // namespace web
