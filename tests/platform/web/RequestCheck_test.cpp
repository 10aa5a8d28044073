#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/web/ListenAddress.h"
#include "platform/web/RequestCheck.h"

namespace web {
namespace {

const std::string kOwn = "127.0.0.1:8080";
const std::string kToken = "0123456789abcdef0123456789abcdef";

// A page request as the server's own page sends it.
RequestFacts ownPost() {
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
  RequestFacts r;
  r.method = "GET";
  r.path = path;
  r.host = kOwn;
  return r;
}

template <class F>
RequestFacts with(RequestFacts r, F change) {
  change(r);
  return r;
}

TEST(RequestCheckTest, EveryRefusalInBothModes) {
  RequestPolicy loopback;
  loopback.hosts = {kOwn, "localhost:8080"};
  RequestPolicy beyond = loopback;
  beyond.token = kToken;
  auto tokenHeader = [](RequestFacts& r) { r.tokenHeader = kToken; };

  struct Case {
    const char* name;
    RequestFacts request;
    int loopbackStatus;  // 0: accepted
    int beyondStatus;    // the same request beyond loopback, without a token
  };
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
      {"body over 64 KiB", with(ownPost(), [](auto& r) { r.contentLength = 64 * 1024 + 1; }), 413, 413},
      {"post of unknown length", with(ownPost(), [](auto& r) { r.contentLength.reset(); }), 411, 411},
      {"text post", with(ownPost(), [](auto& r) { r.contentType = "text/plain"; }), 415, 415},
      {"form post", with(ownPost(), [](auto& r) { r.contentType = "application/x-www-form-urlencoded"; }), 415, 415},
      {"no content type", with(ownPost(), [](auto& r) { r.contentType = ""; }), 415, 415},
      {"JSON look-alike", with(ownPost(), [](auto& r) { r.contentType = "application/jsonp"; }), 415, 415},
      {"JSON with charset", with(ownPost(), [](auto& r) { r.contentType = "Application/JSON; charset=utf-8"; }), 0, 401},
  };
  for (const auto& c : cases) {
    auto status = [](const std::optional<Refusal>& r) { return r ? r->status : 0; };
    EXPECT_EQ(status(checkRequest(c.request, loopback)), c.loopbackStatus) << c.name << " (loopback)";
    EXPECT_EQ(status(checkRequest(c.request, beyond)), c.beyondStatus) << c.name << " (beyond, no token)";
    // With the right token beyond loopback the answer is the loopback one.
    EXPECT_EQ(status(checkRequest(with(c.request, tokenHeader), beyond)), c.loopbackStatus) << c.name << " (token)";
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
  const BodyRule upload{1024 * 1024, "application/octet-stream"};
  auto post = with(ownPost(), [](auto& r) {
    r.contentType = "application/octet-stream";
    r.contentLength = 512 * 1024;
  });
  EXPECT_FALSE(checkRequest(post, policy, upload));
  EXPECT_EQ(checkRequest(post, policy)->status, 413);
  EXPECT_EQ(checkRequest(with(post, [](auto& r) { r.contentLength = 1024 * 1024 + 1; }), policy, upload)->status, 413);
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
    EXPECT_EQ(isLoopbackAddress(c.text), c.parses && c.loopback) << c.text;
    if (!parsed) {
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
