#pragma once

// The server's insides, shared by the files that make up its start (Server.cpp: start and
// stop; ServerListen.cpp: binding and listening; ServerPolicy.cpp: the checks every request
// passes; ServerRoutes.cpp: the routes). Not for use beyond them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <httplib.h>

#include "platform/base/Error.h"
#include "platform/web/HttpDaemon.h"
#include "platform/web/HttpRoutes.h"
#include "platform/web/PushChannel.h"
#include "platform/uikit/UIWindow.h"
#include "platform/web/RequestCheck.h"
#include "platform/web/Server.h"
#include "platform/web/Session.h"

namespace web {

struct Server::Impl {
  ~Impl();
  HttpRoutes routes;
  // Decides on a request as soon as its head is in (see applyRequestPolicy).
  HttpDaemon::Admit admit;
  std::unique_ptr<HttpDaemon> daemon;
  std::unique_ptr<Session> session;
  std::shared_ptr<PagePresence> presence;
  // The pages' waits for news, looked at each time the main run loop has run blocks
  // (the observer's id, 0 when none is added).
  std::shared_ptr<PushChannel> channel;
  uint64_t channelObserver = 0;
  // The stop has begun: the API refuses every request (503) from then on.
  std::atomic<bool> stopping{false};
  std::shared_ptr<uikit::UIWindow> window;
  RequestPolicy policy;
  std::string bindAddress;
  bool wildcard = false;
  // The bound, listening socket until the daemon takes it over; -1 after.
  int listenSocket = -1;
};

// Thrown by a route's work that would wait for the main thread while it is away from its
// run loop, stopping the server itself for want of a thread (dispatch::syncOnMainUnlessAway):
// the request is refused 503 "stopping", as the API's requests are once the stop began.
struct MainThreadAway {};

// The pages' presence reports (POST /api/presence).
inline constexpr const char* kPresencePath = "/api/presence";

// Notes a request of the page `req` names in kPageHeader, on the main queue without
// waiting (see PagePresence::noteRequest).
void notePageRequest(const std::shared_ptr<PagePresence>& presence, const httplib::Request& req);

// The pages' waits for news (GET /api/wait?v=VERSION&run=RUN; see PushChannel).
inline constexpr const char* kWaitPath = "/api/wait";

// Answers a wait through `later` once the page's channel has news for it: 405 for another
// method than GET, 400 without a page ID in kPageHeader or a number in v.
void answerWait(const std::weak_ptr<PushChannel>& channel, const httplib::Request& req, httplib::Response& res,
                const HttpDaemon::AnswerLater& later);

// The upload route (POST /api/upload?v=VERSION&id=VIEW&name=FILE).
inline constexpr const char* kUploadPath = "/api/upload";

// "name:port", the name bracketed when it is an IPv6 address.
std::string hostPort(const std::string& host, int port);

// Fills `*error` (when given) with the server's error `code` and `message`; false.
bool failed(foundation::Error* error, int64_t code, std::string message);

// The headers every answer starts with.
httplib::Headers defaultHeaders();

// Answers `status` with {"ok":false,"error":why}.
void refuse(httplib::Response& res, int status, const std::string& why);

// Answers a session's outcome with the tree as it is now: {"ok":..,"error":..,"state":..},
// with "code" too when the outcome has one.
void answer(httplib::Response& res, const Session::Outcome& outcome, const std::string& state);

// The upload a request names in its query, or nothing when v or id is not a number.
std::optional<Session::Upload> uploadOf(const httplib::Request& req);

}  // namespace web
