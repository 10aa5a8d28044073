/*
 * Checks places supplied by the page: PageLocationSource is installed as LocationManager's source
 * over the command answers of a Server or a Session. Each requestLocation puts a "locate" command
 * with a one-time id into the tree, and the page's answer, posted to /api/answer or passed to
 * Session::answer, ends that request. The first test posts answers of many shapes and checks the
 * status and what the completion hears; the others end requests with Timeout or NoPage under the
 * manual clock. SetUp installs that clock before any request so timers follow dispatch::advance;
 * TearDown removes the source and drains queued work before the clock is restored.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>

#include <httplib.h>

#include "platform/dispatch/RunLoop.h"
#include "platform/base/Clock.h"
#include "platform/location/LocationManager.h"
#include "platform/web/CommandAnswers.h"
#include "platform/web/PageLocationSource.h"
#include "platform/web/Server.h"
#include "platform/web/Session.h"
#include "tests/platform/web/WebTestSupport.h"
#include "tests/support/UIKitTestSupport.h"

namespace web {
namespace {

using location::CLLocation;
using location::ErrorReason;
using location::LocationResult;
using nlohmann::json;
using webtest::whileServing;

// Places asked of the page under a manual clock, with what each request's completion got.
class PageLocationTest : public testsupport::UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    foundation::Clock::setCurrent(clock);
    window = uikit::make<uikit::UIWindow>();
    window->setRootViewController(std::make_shared<uikit::UIViewController>());
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    location::LocationManager::shared().setSource(nullptr);
    dispatch::runUntilIdle();
    foundation::Clock::setCurrent(nullptr);
    UIKitTest::TearDown();
  }

  // Asks for a place; its completions land in the vector returned.
  std::shared_ptr<std::vector<LocationResult>> request() {
    // Completions collect in a shared vector so a test can count them: one per request is
    // expected.
    auto got = std::make_shared<std::vector<LocationResult>>();
    location::LocationManager::shared().requestLocation([got](const LocationResult& r) { got->push_back(r); });
    return got;
  }
  // The "locate" commands of one tree as the page receives it.
  static std::vector<json> locateCommands(const std::string& tree) {
    std::vector<json> out;
    const json state = json::parse(tree);
    // Only commands with a "locate" member are kept; other commands in the same tree are passed
    // over.
    for (const auto& c : state["commands"]) {
      if (c.contains("locate")) out.push_back(c);
    }
    return out;
  }

  std::shared_ptr<foundation::ManualClock> clock = std::make_shared<foundation::ManualClock>();
  std::shared_ptr<uikit::UIWindow> window;
};

// Builds the body {"id":..., "position":{...}} from raw JSON text, so values JSON cannot carry can
// still be sent.
std::string position(const std::string& id, const std::string& fields) {
  return R"({"id":")" + id + R"(","position":{)" + fields + "}}";
}
// Timestamp in milliseconds; altitude and its accuracy null, read as altitude 0 and vertical
// accuracy -1, as the paris value below shows.
const std::string kParis = R"("latitude":48.8566,"longitude":2.3522,"accuracy":20,"altitude":null,)"
                           R"("altitudeAccuracy":null,"timestamp":1767225600000)";

TEST_F(PageLocationTest, AnswersPostedToTheServerAreCheckedBeforeTheyReachTheCompletion) {
  ServerOptions options;
  options.port = 0;
  Server server(options, window);
  ASSERT_TRUE(server.start());
  location::LocationManager::shared().setSource(std::make_shared<PageLocationSource>(server.commandAnswers()));
  // Each call is made inside whileServing; a failed GET yields "{}" and a failed POST -1.
  auto get = [&](const std::string& path) {
    return whileServing([&] {
      httplib::Client client("127.0.0.1", server.port());
      auto res = client.Get(path);
      return res ? res->body : std::string("{}");
    });
  };
  auto post = [&](const std::string& body, const httplib::Headers& headers = {},
                  const char* type = "application/json") {
    return whileServing([&] {
      httplib::Client client("127.0.0.1", server.port());
      auto res = client.Post("/api/answer", headers, body, type);
      return res ? res->status : -1;
    });
  };
  // A request whose command the page has received: its id and what it got.
  auto asked = [&] {
    // Makes a request and fetches the tree once, expecting its single locate command; the id is
    // empty if none came.
    auto got = request();
    auto commands = locateCommands(get("/api/tree"));
    EXPECT_EQ(commands.size(), 1u);
    const std::string id = commands.empty() ? "" : commands[0]["id"].get<std::string>();
    return std::make_pair(id, got);
  };

  // The command carries a fresh one-time id and the page's timeout, and reaches the page once.
  {
    auto [first, got] = asked();
    auto [second, other] = asked();
    // Ids are 64 characters and differ per request; the next fetch carries neither command again.
    EXPECT_EQ(first.size(), 64u);
    EXPECT_NE(first, second);
    EXPECT_TRUE(locateCommands(get("/api/tree")).empty());
    // Both are answered, so no open request spills into the cases below.
    EXPECT_EQ(post(position(first, kParis)), 200);
    EXPECT_EQ(post(position(second, kParis)), 200);
  }

  const std::string unknownId(64, '0');
  struct Case {
    const char* name;
    std::function<std::string(const std::string& id)> body;
    int status;
    std::optional<LocationResult> got;  // nothing: the completion hears nothing
  };
  // Fields in the order the checks below compare them: latitude, longitude, altitude, horizontal
  // and vertical accuracy, timestamp; millisecond timestamps become seconds, 1767225600500 giving
  // 1767225600.5.
  CLLocation paris{48.8566, 2.3522, 0, 20, -1, foundation::Date::fromTimeIntervalSince1970(1767225600)};
  CLLocation high{-90, 180, 35, 0, 5, foundation::Date::fromTimeIntervalSince1970(1767225600.5)};
  auto withPosition = [](std::string fields) { return [fields](const std::string& id) { return position(id, fields); }; };
  auto withError = [](std::string reason) {
    return [reason](const std::string& id) { return json{{"id", id}, {"error", reason}}.dump(); };
  };
  // Status by shape: 400 for a body that is no JSON or lacks a string id, 404 for an id not open,
  // 422 for JSON with bad values (out of range, wrong type, no accuracy, both position and error,
  // an unknown or upper-case reason), 200 for good ones.
  const std::vector<Case> cases = {
      {"valid, altitude unknown", withPosition(kParis), 200, paris},
      {"valid at the edges, altitude known",
       withPosition(R"("latitude":-90,"longitude":180,"accuracy":0,"altitude":35,"altitudeAccuracy":5,"timestamp":1767225600500)"),
       200, high},
      {"unknown id", [&](const std::string&) { return position(unknownId, kParis); }, 404, std::nullopt},
      {"NaN is no JSON", withPosition(R"("latitude":NaN,"longitude":2,"accuracy":5,"timestamp":0)"), 400, std::nullopt},
      {"infinite latitude is no JSON either", withPosition(R"("latitude":1e999,"longitude":2,"accuracy":5,"timestamp":0)"), 400, std::nullopt},
      {"latitude null (NaN as the page sends it)", withPosition(R"("latitude":null,"longitude":2,"accuracy":5,"timestamp":0)"), 422, std::nullopt},
      {"latitude as text", withPosition(R"("latitude":"48","longitude":2,"accuracy":5,"timestamp":0)"), 422, std::nullopt},
      {"latitude 91", withPosition(R"("latitude":91,"longitude":2,"accuracy":5,"timestamp":0)"), 422, std::nullopt},
      {"longitude -181", withPosition(R"("latitude":1,"longitude":-181,"accuracy":5,"timestamp":0)"), 422, std::nullopt},
      {"accuracy -1", withPosition(R"("latitude":1,"longitude":2,"accuracy":-1,"timestamp":0)"), 422, std::nullopt},
      {"altitude accuracy -1", withPosition(R"("latitude":1,"longitude":2,"accuracy":1,"altitude":3,"altitudeAccuracy":-1,"timestamp":0)"), 422, std::nullopt},
      {"no accuracy", withPosition(R"("latitude":1,"longitude":2,"timestamp":0)"), 422, std::nullopt},
      {"timestamp beyond any date", withPosition(R"("latitude":1,"longitude":2,"accuracy":1,"timestamp":1e300)"), 422, std::nullopt},
      {"malformed JSON", [](const std::string& id) { return R"({"id":")" + id + R"(","error":)"; }, 400, std::nullopt},
      {"id not a string", [](const std::string&) { return R"({"id":7,"error":"denied"})"; }, 400, std::nullopt},
      {"position and error", [](const std::string& id) { return position(id, kParis).insert(1, R"("error":"denied",)"); }, 422, std::nullopt},
      {"denied", withError("denied"), 200, ErrorReason::Denied},
      {"unavailable", withError("unavailable"), 200, ErrorReason::Unavailable},
      {"timeout", withError("timeout"), 200, ErrorReason::Timeout},
      {"no page is not the page's to say", withError("no page"), 422, std::nullopt},
      {"DENIED", withError("DENIED"), 422, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [id, got] = asked();
    EXPECT_EQ(post(c.body(id)), c.status);
    dispatch::drainMainQueue();
    // On a refusal the completion hears nothing, and a correct answer afterwards still completes
    // it with a place.
    if (!c.got) {
      EXPECT_TRUE(got->empty());
      // A refused answer leaves the request open for the real one.
      EXPECT_EQ(post(position(id, kParis)), 200);
      dispatch::drainMainQueue();
      ASSERT_EQ(got->size(), 1u);
      EXPECT_TRUE(std::holds_alternative<CLLocation>(got->front()));
      continue;
    }
    ASSERT_EQ(got->size(), 1u);
    // The same alternative first, a place or an error reason, then its fields.
    ASSERT_EQ(got->front().index(), c.got->index());
    if (const auto* place = std::get_if<CLLocation>(&got->front())) {
      const auto& want = std::get<CLLocation>(*c.got);
      EXPECT_EQ(place->latitude, want.latitude);
      EXPECT_EQ(place->longitude, want.longitude);
      EXPECT_EQ(place->altitude, want.altitude);
      EXPECT_EQ(place->horizontalAccuracy, want.horizontalAccuracy);
      EXPECT_EQ(place->verticalAccuracy, want.verticalAccuracy);
      EXPECT_EQ(place->timestamp, want.timestamp);
    } else {
      EXPECT_EQ(std::get<ErrorReason>(got->front()), std::get<ErrorReason>(*c.got));
    }
    // The id was good for one answer only.
    EXPECT_EQ(post(c.body(id)), 404);
    dispatch::drainMainQueue();
    EXPECT_EQ(got->size(), 1u);
  }

  // Values JSON cannot carry are refused all the same should they reach the reader.
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    for (const char* key : {"latitude", "longitude", "accuracy", "altitude", "timestamp"}) {
      json answer = json::parse(position("x", kParis));
      answer["position"][key] = bad;
      EXPECT_TRUE(std::holds_alternative<std::string>(PageLocationSource::readAnswer(answer))) << key << " " << bad;
    }
  }

  // The route is under the same checks as every post; a refused request reaches nothing.
  {
    // An origin from elsewhere and a cross-site fetch header get 403, a non-JSON type 415, and
    // none reaches the completion; the same body from the server's own origin then succeeds.
    auto [id, got] = asked();
    const std::string own = "http://127.0.0.1:" + std::to_string(server.port());
    EXPECT_EQ(post(position(id, kParis), {{"Origin", "http://evil.example"}}), 403);
    EXPECT_EQ(post(position(id, kParis), {{"Sec-Fetch-Site", "cross-site"}}), 403);
    EXPECT_EQ(post(position(id, kParis), {{"Origin", own}}, "text/plain"), 415);
    dispatch::drainMainQueue();
    EXPECT_TRUE(got->empty());
    EXPECT_EQ(post(position(id, kParis), {{"Origin", own}}), 200);
  }
  server.stop();
}

TEST_F(PageLocationTest, ARequestEndsOnceWithTimeoutWhenThePageDoesNotAnswerInTime) {
  Session session(window);
  location::LocationManager::shared().setSource(std::make_shared<PageLocationSource>(session.commandAnswers()));
  auto got = request();
  dispatch::advance(5);  // the page takes the command after 5 s: the answer time runs from then
  const auto commands = locateCommands(session.currentTree());
  ASSERT_EQ(commands.size(), 1u);
  // The command carries the page's own timeout, in milliseconds.
  EXPECT_EQ(commands[0]["locate"]["timeout"], PageLocationSource::kPageTimeoutMs);
  const std::string id = commands[0]["id"];

  // The answer window is kAnswerSeconds from the fetch: 0.1 s short of it nothing has come, at the
  // full span Timeout.
  dispatch::advance(PageLocationSource::kAnswerSeconds - 0.1);
  EXPECT_TRUE(got->empty());
  dispatch::advance(0.1);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(std::get<ErrorReason>(got->front()), ErrorReason::Timeout);
  // Too late: the id is gone, and the completion heard once.
  EXPECT_EQ(session.answer(json::parse(position(id, kParis))).status, 404);
  dispatch::advance(60);
  EXPECT_EQ(got->size(), 1u);
  // The timed-out request no longer counts as open.
  EXPECT_EQ(session.commandAnswers()->openRequests(), 0u);
}

TEST_F(PageLocationTest, WithoutAPageTakingTheCommandTheRequestEndsWithNoPage) {
  auto session = std::make_unique<Session>(window);
  location::LocationManager::shared().setSource(std::make_shared<PageLocationSource>(session->commandAnswers()));
  auto got = request();
  // While no page fetches the command, the request waits kPageWaitSeconds, then its completion
  // hears NoPage.
  dispatch::advance(CommandAnswers::kPageWaitSeconds - 0.1);
  EXPECT_TRUE(got->empty());
  dispatch::advance(0.1);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(std::get<ErrorReason>(got->front()), ErrorReason::NoPage);
  // The command is withdrawn: a page that comes later does not ask the browser for it.
  EXPECT_TRUE(locateCommands(session->currentTree()).empty());

  // A request still open when the renderer goes ends with NoPage, and one made after.
  auto pending = request();
  (void)session->currentTree();
  session.reset();
  // Made once the session is gone; it too ends with NoPage when queued work runs.
  auto later = request();
  dispatch::runUntilIdle();
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_EQ(std::get<ErrorReason>(pending->front()), ErrorReason::NoPage);
  ASSERT_EQ(later->size(), 1u);
  EXPECT_EQ(std::get<ErrorReason>(later->front()), ErrorReason::NoPage);
  // Later time brings no second completion.
  dispatch::advance(60);
  EXPECT_EQ(pending->size(), 1u);
}

}  // namespace
}  // namespace web
