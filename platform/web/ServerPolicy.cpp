// The server's second step: what every request must be before any route sees it (see
// checkRequest), how an upload is admitted before its body is read, and the headers every
// answer carries.

#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/web/DocumentRoutes.h"
#include "platform/web/ServedDocuments.h"
#include "platform/web/ServerNames.h"
#include "platform/web/ServerImpl.h"

namespace web {
namespace {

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
  facts.hostHeaders = req.get_header_value_count("Host");
  facts.origin = header(req, "Origin");
  facts.originHeaders = req.get_header_value_count("Origin");
  facts.secFetchSite = req.get_header_value("Sec-Fetch-Site");
  facts.contentType = req.get_header_value("Content-Type");
  facts.contentLength = contentLength(req);
  facts.tokenHeader = header(req, kTokenHeader);
  facts.cookie = req.get_header_value("Cookie");
  if (req.has_param("token")) facts.tokenParam = req.get_param_value("token");
  facts.transferEncoding = req.has_header("Transfer-Encoding");
  facts.contentEncoding = req.has_header("Content-Encoding");
  return facts;
}

// The body each route takes: the upload route raw bytes up to the largest file input's
// limit; every other route the default (small JSON).
BodyRule bodyRuleFor(const std::string& path) {
  if (path == kUploadPath) return BodyRule{uikit::UIFileInput::kMaximumBytes, "application/octet-stream"};
  return BodyRule{};
}

// An upload that passed every check but perhaps its size: judged by its declared size
// against its file input's own limit, before a byte of it is read. One over the route's
// limit is refused all the same; its input hears of it only when the request passes every
// other check. True when it answered (nothing of the body is then read).
bool admitUpload(const httplib::Request& req, httplib::Response& res, const RequestFacts& facts,
                            std::optional<Refusal> refusal, const RequestPolicy& policy, Session& session) {
  auto target = uploadOf(req);
  if (!target) {
    refuse(res, 400, "malformed upload");
    return true;
  }
  if (refusal) {
    BodyRule unbounded = bodyRuleFor(req.path);
    unbounded.maxBytes = std::numeric_limits<size_t>::max();
    if (auto other = checkRequest(facts, policy, unbounded)) refusal = other;
  }
  Session::Outcome outcome;
  std::string state;
  // Not waited for while the main thread stops the server itself: it would not come.
  const bool asked = dispatch::syncOnMainUnlessAway([&] {
    if (refusal && refusal->status != 413) return;
    outcome = session.admitUpload(*target, facts.contentLength.value_or(0));
    if (!outcome.error.empty()) state = session.currentTree();
  });
  if (!asked) {
    refuse(res, 503, "stopping");
  } else if (refusal && refusal->status != 413) {
    refuse(res, refusal->status, refusal->reason);
  } else if (!outcome.error.empty()) {
    answer(res, outcome, state);
  } else if (refusal) {
    refuse(res, refusal->status, refusal->reason);
  } else {
    return false;
  }
  // The body is left unread, so the connection cannot carry another request.
  res.set_header("Connection", "close");
  return true;
}

}  // namespace

void Server::applyRequestPolicy(const ListenAddress& address) {
  RequestPolicy& policy = impl_->policy;
  policy.token = token_;
  policy.tokenCookie = tokenCookieName(port_);
  const MachineNames machine = address.loopback ? MachineNames{} : machineNames(address);
  for (const auto& n : serverHostNames(address, machine, options_.extraHostNames)) {
    policy.hosts.push_back(hostPort(n, port_));
  }

  Impl* impl = impl_.get();
  impl->admit = [impl](const httplib::Request& req, httplib::Response& res) -> HttpDaemon::Admission {
    const auto facts = factsOf(req);
    const BodyRule rule = bodyRuleFor(req.path);
    auto refusal = checkRequest(facts, impl->policy, rule);
    if (refusal && isServedDocumentPath(req.path)) {
      refuse(res, refusal->status, refusal->reason);
      return {true};
    }
    if (refuseDocumentMethod(req.method, req.path, res)) return {true};
    const bool upload = req.path == kUploadPath && req.method == "POST";
    if (upload && (!refusal || refusal->status == 413)) {
      if (admitUpload(req, res, facts, refusal, impl->policy, *impl->session)) return {true};
      return {false, rule.maxBytes};
    }
    if (!refusal) return {false, rule.maxBytes};
    refuse(res, refusal->status, refusal->reason);
    return {true};
  };
}

httplib::Headers defaultHeaders() {
  return {{"X-Content-Type-Options", "nosniff"},
          {"Referrer-Policy", "no-referrer"},
          {"X-Frame-Options", "DENY"},
          {"Cache-Control", "no-store"}};
}

}  // namespace web
