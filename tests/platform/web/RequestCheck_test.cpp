/*
 * Checks checkRequest, which judges a request's facts against a policy and returns an optional
 * Refusal carrying an HTTP status; here, no refusal means accepted. The tables fix the order of
 * checks. A second Host or Origin header is refused with 400 first. Host, Origin and cross-site
 * checks come next with 403. When the policy has a token, its 401 follows, and only then the body
 * rules: 411 for an unknown length, 413 for too large, 415 for the wrong type or an encoding. The
 * same file checks which Host names serverHostNames yields for each listen address, and how
 * parseListenAddress reads listen addresses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/web/ListenAddress.h"
#include "platform/web/RequestCheck.h"
#include "platform/web/ServerNames.h"

namespace web {
namespace {

// The Host of the server's own page, with its port; the token is 32 characters long.
const std::string kOwn = "127.0.0.1:8080";
const std::string kToken = "0123456789abcdef0123456789abcdef";

// A page request as the server's own page sends it.
RequestFacts ownPost() {
  // Every field is set so that the request passes all loopback checks: a listed Host, a matching
  // Origin, same-origin, JSON, and a length within the limit.
  RequestFacts r;
  r.method = "POST";
  r.path = "/api/event";
  r.host = kOwn;
  r.origin = "http://" + kOwn;
  r.secFetchSite = "same-origin";
  r.contentType = "application/json";
  r.contentLength = 40;
  return r;
}

RequestFacts ownGet(const std::string& path = "/api/tree") {
  // There is no Origin, content type or length, because a GET without a body needs none of them.
  RequestFacts r;
  r.method = "GET";
  r.path = path;
  r.host = kOwn;
  return r;
}

// `r` is taken by value, so the base request stays unchanged and each case alters one copy.
template <class F>
RequestFacts with(RequestFacts r, F change) {
  change(r);
  return r;
}

TEST(RequestCheckTest, EveryRefusalInBothModes) {
  // This policy sets no token, so a request is judged without one; `beyond` differs only by
  // setting it.
  RequestPolicy loopback;
  loopback.hosts = {kOwn, "localhost:8080"};
  RequestPolicy beyond = loopback;
  beyond.token = kToken;
  auto tokenHeader = [](RequestFacts& r) { r.tokenHeader = kToken; };

  struct Case {
    const char* name;
    RequestFacts request;
    int loopbackStatus;  // 0: accepted
    int beyondStatus;    // the same request beyond loopback, without a token: who may ask
                         // is judged before the body, so only Host, Origin and cross-site
                         // refusals come before the token's 401
  };
  // "body of 64 KiB" is accepted and one byte more gives 413, so the limit is inclusive. Beyond
  // loopback, that 413 case gives 401 instead, because the token is checked before the body. The
  // type check ignores case and parameters, yet refuses "application/jsonp", so it is not a prefix
  // match.
  const std::vector<Case> cases = {
      {"own post", ownPost(), 0, 401},
      {"own get", ownGet(), 0, 401},
      {"Host localhost:PORT", with(ownGet(), [](auto& r) { r.host = "localhost:8080"; }), 0, 401},
      {"Host 127.0.0.1:PORT", with(ownGet(), [](auto& r) { r.host = "127.0.0.1:8080"; }), 0, 401},
      {"foreign host", with(ownGet(), [](auto& r) { r.host = "evil.example:8080"; }), 403, 403},
      {"own name, other port", with(ownGet(), [](auto& r) { r.host = "127.0.0.1:8081"; }), 403, 403},
      {"prefix of a name", with(ownGet(), [](auto& r) { r.host = "127.0.0.1:8080.evil.example"; }), 403, 403},
      {"no host", with(ownGet(), [](auto& r) { r.host = ""; }), 403, 403},
      {"foreign origin", with(ownPost(), [](auto& r) { r.origin = "http://evil.example"; }), 403, 403},
      {"origin of another port", with(ownPost(), [](auto& r) { r.origin = "http://127.0.0.1:9999"; }), 403, 403},
      {"origin null", with(ownPost(), [](auto& r) { r.origin = "null"; }), 403, 403},
      {"cross-site", with(ownGet(), [](auto& r) { r.secFetchSite = "cross-site"; }), 403, 403},
      {"body of 64 KiB", with(ownPost(), [](auto& r) { r.contentLength = 64 * 1024; }), 0, 401},
      {"body over 64 KiB", with(ownPost(), [](auto& r) { r.contentLength = 64 * 1024 + 1; }), 413, 401},
      {"post of unknown length", with(ownPost(), [](auto& r) { r.contentLength.reset(); }), 411, 401},
      {"text post", with(ownPost(), [](auto& r) { r.contentType = "text/plain"; }), 415, 401},
      {"form post", with(ownPost(), [](auto& r) { r.contentType = "application/x-www-form-urlencoded"; }), 415, 401},
      {"no content type", with(ownPost(), [](auto& r) { r.contentType = ""; }), 415, 401},
      {"JSON look-alike", with(ownPost(), [](auto& r) { r.contentType = "application/jsonp"; }), 415, 401},
      {"JSON with charset", with(ownPost(), [](auto& r) { r.contentType = "Application/JSON; charset=utf-8"; }), 0, 401},
  };
  for (const auto& c : cases) {
    // An accepted request counts as status 0.
    auto status = [](const std::optional<Refusal>& r) { return r ? r->status : 0; };
    // Each case is judged three ways: in loopback mode, beyond loopback without the token, and
    // beyond loopback with it.
    EXPECT_EQ(status(checkRequest(c.request, loopback)), c.loopbackStatus) << c.name << " (loopback)";
    EXPECT_EQ(status(checkRequest(c.request, beyond)), c.beyondStatus) << c.name << " (beyond, no token)";
    // With the right token beyond loopback the answer is the loopback one.
    EXPECT_EQ(status(checkRequest(with(c.request, tokenHeader), beyond)), c.loopbackStatus) << c.name << " (token)";
  }
}

// Every method, with and without a body and a token: who may ask is answered first (401
// without the token whatever the body), what the body is only then.
TEST(RequestCheckTest, TheTokenIsCheckedBeforeAnythingAboutTheBody) {
  // In this table only GET and HEAD without a body are accepted with no length. POST, PUT, DELETE,
  // OPTIONS and PATCH need one, and a chunked body counts as unknown length even on GET.
  RequestPolicy policy;
  policy.hosts = {kOwn};
  policy.token = kToken;
  enum class Body { None, Json, Large, Chunked, Gzip };
  struct Case {
    const char* method;
    Body body;
    int withoutToken;
    int withToken;  // 0: accepted
  };
  const std::vector<Case> cases = {
      {"GET", Body::None, 401, 0},        {"GET", Body::Chunked, 401, 411},  {"HEAD", Body::None, 401, 0},
      {"GET", Body::Gzip, 401, 415},      {"POST", Body::None, 401, 411},    {"POST", Body::Json, 401, 0},
      {"POST", Body::Large, 401, 413},    {"POST", Body::Chunked, 401, 411}, {"POST", Body::Gzip, 401, 415},
      {"PUT", Body::None, 401, 411},      {"PUT", Body::Json, 401, 0},       {"PUT", Body::Large, 401, 413},
      {"DELETE", Body::None, 401, 411},   {"DELETE", Body::Json, 401, 0},    {"OPTIONS", Body::None, 401, 411},
      {"OPTIONS", Body::Json, 401, 0},    {"PATCH", Body::None, 401, 411},   {"PATCH", Body::Chunked, 401, 411},
  };
  for (const auto& c : cases) {
    RequestFacts r = ownGet();
    r.method = c.method;
    switch (c.body) {
      case Body::None: break;
      // The comma operator sets both fields in one statement.
      case Body::Json: r.contentType = "application/json", r.contentLength = 2; break;
      // 1 << 20 is 1 MiB, over the 64 KiB limit, so it gives 413 with the token.
      case Body::Large: r.contentType = "application/json", r.contentLength = 1 << 20; break;
      case Body::Chunked: r.contentType = "application/json", r.transferEncoding = true; break;
      // A content encoding gives 415 even though the type is JSON.
      case Body::Gzip: r.contentType = "application/json", r.contentLength = 2, r.contentEncoding = true; break;
    }
    // The body appears by its enum number; for example, POST with Chunked reads "POST body 3".
    const std::string name = std::string(c.method) + " body " + std::to_string(static_cast<int>(c.body));
    auto status = [](const std::optional<Refusal>& refusal) { return refusal ? refusal->status : 0; };
    EXPECT_EQ(status(checkRequest(r, policy)), c.withoutToken) << name;
    EXPECT_EQ(status(checkRequest(with(r, [](auto& x) { x.tokenHeader = kToken; }), policy)), c.withToken) << name;
    // A foreign Host is refused before the token, a second Host or Origin before anything.
    EXPECT_EQ(status(checkRequest(with(r, [](auto& x) { x.host = "evil.example:8080"; }), policy)), 403) << name;
    // A doubled Host header gives 400 even without the token, ahead of the 401.
    EXPECT_EQ(status(checkRequest(with(r, [](auto& x) { x.hostHeaders = 2; }), policy)), 400) << name;
    EXPECT_EQ(status(checkRequest(with(r, [](auto& x) { x.originHeaders = 2; }), policy)), 400) << name;
  }
}

TEST(RequestCheckTest, HostsThatNameTheServerInEachWayOfListening) {
  // The machine names are listed addresses plus a host name; the name matches in any case, as
  // "DESK-1" shows.
  const MachineNames machine{{"127.0.0.1", "192.0.2.7", "10.1.2.3"}, "Desk-1"};
  // A system that lists no loopback interface: on :: the address printed to open, [::1],
  // is answered all the same.
  const MachineNames machine6{{"2001:db8::7"}, "Desk-1"};
  // IPv6 names are bracketed before the port is added; for example, "2001:db8::7" becomes
  // "[2001:db8::7]:8080".
  auto policyFor = [](const char* listen, const MachineNames& names) {
    RequestPolicy policy;
    // The listen text is assumed to parse, since the optional is dereferenced without a check.
    for (const auto& n : serverHostNames(*parseListenAddress(listen), names, {})) {
      policy.hosts.push_back((n.find(':') != std::string::npos ? "[" + n + "]" : n) + ":8080");
    }
    return policy;
  };
  const RequestPolicy loopback = policyFor("127.0.0.1", machine);
  const RequestPolicy wildcard = policyFor("0.0.0.0", machine);
  const RequestPolicy wildcard6 = policyFor("::", machine6);
  const RequestPolicy one = policyFor("192.0.2.7", machine);
  struct Case {
    const char* host;
    int loopback, wildcard, wildcard6, one;  // 0: accepted
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:8080", 0, 0, 403, 403},
      {"localhost:8080", 0, 0, 0, 403},
      {"LOCALHOST:8080", 0, 0, 0, 403},
      {"LocalHost:8080", 0, 0, 0, 403},
      {"192.0.2.7:8080", 403, 0, 403, 0},
      {"10.1.2.3:8080", 403, 0, 403, 403},
      {"desk-1:8080", 403, 0, 0, 0},
      {"DESK-1:8080", 403, 0, 0, 0},
      {"[::1]:8080", 403, 403, 0, 403},
      {"[2001:DB8::7]:8080", 403, 403, 0, 403},
      {"192.0.2.8:8080", 403, 403, 403, 403},
      {"evil.example:8080", 403, 403, 403, 403},
      {"desk-1.evil.example:8080", 403, 403, 403, 403},
      {"192.0.2.7:8081", 403, 403, 403, 403},
      {"192.0.2.7", 403, 403, 403, 403},
      {"0.0.0.0:8080", 403, 403, 403, 403},
      {":8080", 403, 403, 403, 403},
      {"", 403, 403, 403, 403},
  };
  auto status = [](const RequestFacts& r, const RequestPolicy& p) {
    auto refusal = checkRequest(r, p);
    return refusal ? refusal->status : 0;
  };
  for (const auto& c : cases) {
    const RequestFacts r = with(ownGet(), [&](auto& x) { x.host = c.host; });
    EXPECT_EQ(status(r, loopback), c.loopback) << c.host << " (127.0.0.1)";
    EXPECT_EQ(status(r, wildcard), c.wildcard) << c.host << " (0.0.0.0)";
    EXPECT_EQ(status(r, wildcard6), c.wildcard6) << c.host << " (::)";
    EXPECT_EQ(status(r, one), c.one) << c.host << " (192.0.2.7)";
    // A page of a foreign site names itself in Origin; with the own Host it is refused,
    // and a foreign Host with its matching Origin is refused for the Host.
    const RequestFacts fromEvil = with(r, [](auto& x) { x.origin = "http://evil.example:8080"; });
    // A foreign Origin is refused for every Host, including the server's own.
    EXPECT_EQ(status(fromEvil, wildcard), 403) << c.host;
    // The page's own origin, as the browser writes it (lower case), passes with its Host.
    const RequestFacts fromOwn = with(r, [&](auto& x) { x.origin = "http://" + std::string(c.host); });
    // The page's own Origin changes nothing: the answer is the same as for the Host alone.
    EXPECT_EQ(status(fromOwn, wildcard), c.wildcard) << c.host << " with its origin";
    // A second Host header is refused whatever the first, and so is a second Origin, even
    // when the first is the page's own.
    EXPECT_EQ(status(with(r, [](auto& x) { x.hostHeaders = 2; }), wildcard), 400) << c.host;
    // A second Origin gives 400 even when the first is the page's own.
    EXPECT_EQ(status(with(fromOwn, [](auto& x) { x.originHeaders = 2; }), wildcard), 400) << c.host;
  }
}

TEST(RequestCheckTest, TheTokenBeyondLoopback) {
  RequestPolicy policy;
  policy.hosts = {kOwn};
  policy.token = kToken;
  struct Case {
    const char* name;
    RequestFacts request;
    int status;
  };
  // The token is accepted from the header, or from a cookie named exactly tallify_token among
  // other cookies; a cookie whose name ends that way does not count. The query parameter counts
  // only on a GET of "/", not on another path and not on a POST.
  const std::vector<Case> cases = {
      {"header", with(ownGet(), [](auto& r) { r.tokenHeader = kToken; }), 0},
      {"cookie", with(ownGet(), [](auto& r) { r.cookie = "a=b; tallify_token=" + kToken + "; c=d"; }), 0},
      {"missing", ownGet(), 401},
      {"wrong header", with(ownGet(), [](auto& r) { r.tokenHeader = kToken.substr(1) + "0"; }), 401},
      {"header of another length", with(ownGet(), [](auto& r) { r.tokenHeader = kToken + "0"; }), 401},
      {"empty header", with(ownGet(), [](auto& r) { r.tokenHeader = ""; }), 401},
      {"wrong cookie", with(ownGet(), [](auto& r) { r.cookie = "tallify_token=nope"; }), 401},
      {"another cookie's value", with(ownGet(), [](auto& r) { r.cookie = "x_tallify_token=" + kToken; }), 401},
      {"the printed address", with(ownGet("/"), [](auto& r) { r.tokenParam = kToken; }), 0},
      {"a wrong printed address", with(ownGet("/"), [](auto& r) { r.tokenParam = "nope"; }), 401},
      {"the parameter elsewhere", with(ownGet(), [](auto& r) { r.tokenParam = kToken; }), 401},
      {"the parameter on a post", with(ownPost(), [](auto& r) {
         r.path = "/";
         r.tokenParam = kToken;
       }),
       401},
  };
  for (const auto& c : cases) {
    auto refusal = checkRequest(c.request, policy);
    EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.name;
  }
}

TEST(RequestCheckTest, AnotherRouteBringsItsOwnBodyRule) {
  RequestPolicy policy;
  policy.hosts = {kOwn};
  // The rule allows up to 1 MiB of application/octet-stream, in place of the default 64 KiB of
  // JSON.
  const BodyRule upload{1024 * 1024, "application/octet-stream"};
  auto post = with(ownPost(), [](auto& r) {
    r.contentType = "application/octet-stream";
    r.contentLength = 512 * 1024;
  });
  // An empty optional means accepted: 512 KiB passes under the upload rule, while the default rule
  // refuses it with 413.
  EXPECT_FALSE(checkRequest(post, policy, upload));
  EXPECT_EQ(checkRequest(post, policy)->status, 413);
  EXPECT_EQ(checkRequest(with(post, [](auto& r) { r.contentLength = 1024 * 1024 + 1; }), policy, upload)->status, 413);
  // Under the upload rule, JSON is the wrong type and gives 415.
  EXPECT_EQ(checkRequest(with(post, [](auto& r) { r.contentType = "application/json"; }), policy, upload)->status, 415);
  // Host, origin and cross-site rules stay whatever the body rule.
  EXPECT_EQ(checkRequest(with(post, [](auto& r) { r.origin = "http://evil.example"; }), policy, upload)->status, 403);
}

TEST(ListenAddressTest, NumericAddressesAndLocalhostOnly) {
  struct Case {
    const char* text;
    bool parses;
    std::string bind;
    bool loopback;
    bool wildcard;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", true, "127.0.0.1", true, false},
      {"127.255.3.4", true, "127.255.3.4", true, false},
      {"::1", true, "::1", true, false},
      {"localhost", true, "127.0.0.1", true, false},
      {"LocalHost", true, "127.0.0.1", true, false},
      {"192.0.2.10", true, "192.0.2.10", false, false},
      {"128.0.0.1", true, "128.0.0.1", false, false},
      {"0.0.0.0", true, "0.0.0.0", false, true},
      {"::", true, "::", false, true},
      {"2001:db8::1", true, "2001:db8::1", false, false},
      {"::ffff:127.0.0.1", true, "::ffff:127.0.0.1", false, false},
      {"127.evil.example", false, "", false, false},
      {"127.0.0.1.evil.example", false, "", false, false},
      {"localhost.evil.example", false, "", false, false},
      {"example.org", false, "", false, false},
      {"127.1", false, "", false, false},
      {"127.0.0.1 ", false, "", false, false},
      {"[::1]", false, "", false, false},
      {"", false, "", false, false},
  };
  for (const auto& c : cases) {
    std::string error;
    auto parsed = parseListenAddress(c.text, &error);
    ASSERT_EQ(parsed.has_value(), c.parses) << c.text;
    // isLoopbackAddress is false for any text that does not parse.
    EXPECT_EQ(isLoopbackAddress(c.text), c.parses && c.loopback) << c.text;
    if (!parsed) {
      // Every refusal names the same reason.
      EXPECT_NE(error.find("not a numeric address"), std::string::npos) << c.text;
      continue;
    }
    EXPECT_EQ(parsed->bindAddress, c.bind) << c.text;
    EXPECT_EQ(parsed->loopback, c.loopback) << c.text;
    EXPECT_EQ(parsed->wildcard, c.wildcard) << c.text;
  }
}

}  // namespace
}  // namespace web
