/*
 * Checks how a session handles an event whose handler throws. Each event is bracketed by the event
 * scope: beginEvent first, then endEvent on success. A runtime error or a ProgrammingError ends
 * the event with cancelEvent, a 500 answer carrying "the screen failed: " and the message, and a
 * line on standard error. A bad_alloc, or a throw not derived from std::exception, leaves the
 * session and still closes the bracket with endEvent. After each failure the next event is checked
 * to work, both directly through a Session and over HTTP through a Server.
 */
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console/Console.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/web/Server.h"
#include "platform/web/Session.h"
#include "tests/support/UIKitTestSupport.h"

namespace web {
namespace {

using nlohmann::json;
using namespace uikit;

// Not derived from std::exception, as a test's stand-in for ending the process is.
struct ProcessEnd {};

// A screen whose buttons fail in each way a handler can.
class FailingScreen : public UIViewController {
 public:
  // One button for each way of failing, plus one that only counts its taps.
  std::shared_ptr<UIButton> fine, runtimeError, programmingError, outOfMemory, processEnd;
  int fineTaps = 0;

  void viewDidLoad() override {
    // Makes a button whose tap runs `action`, adds it to the view and returns it.
    auto button = [this](const char* title, std::function<void()> action) {
      auto b = make<UIButton>();
      b->setTitle(title);
      b->addTarget([action](UIControl&) { action(); }, UIControlEvents::TouchUpInside);
      view()->addSubview(b);
      return b;
    };
    fine = button("Fine", [this] { ++fineTaps; });
    runtimeError = button("Runtime", [] { throw std::runtime_error("decimal overflow"); });
    programmingError = button("Programming", [] { throw ProgrammingError("row out of range"); });
    outOfMemory = button("Memory", [] { throw std::bad_alloc(); });
    processEnd = button("End", [] { throw ProcessEnd{}; });
  }
};

// Records what the session asks of it.
class RecordingScope : public EventScope {
 public:
  // The scope calls in order, so tests can compare the whole sequence.
  std::vector<std::string> calls;
  // What cancelEvent reports. When it is false, the session logs that the changes could not be
  // taken back.
  bool canTakeBack = true;
  void beginEvent() override { calls.push_back("begin"); }
  void endEvent() override { calls.push_back("end"); }
  bool cancelEvent() override {
    calls.push_back("cancel");
    return canTakeBack;
  }
};

class EventFailureTest : public testsupport::UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    screen = std::make_shared<FailingScreen>();
    window = make<UIWindow>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
  }
  // Builds a tap event on the version of the tree the session draws now, as the page would send
  // it.
  Session::Outcome tap(Session& session, const std::shared_ptr<UIButton>& button) {
    const uint64_t v = json::parse(session.currentTree())["v"];
    return session.apply(json{{"v", v}, {"id", button->viewId()}, {"kind", "tap"}});
  }

  std::shared_ptr<FailingScreen> screen;
  std::shared_ptr<UIWindow> window;
  // Captures standard error for the whole test, so the log checks search all the text written so
  // far.
  console::ScopedCapture err{console::Channel::StandardError};
};

TEST_F(EventFailureTest, AFailingHandlerIsAnsweredTakenBackAndLoggedAndTheNextEventWorks) {
  auto scope = std::make_shared<RecordingScope>();
  Session session(window, scope);
  struct Case {
    const char* name;
    std::shared_ptr<UIButton> button;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"runtime error", screen->runtimeError, "the screen failed: decimal overflow"},
      {"programming error", screen->programmingError, "the screen failed: row out of range"},
  };
  // Each case is followed by a working tap. That shows the failed event's bracket was closed and
  // the session still takes events.
  for (const auto& c : cases) {
    scope->calls.clear();
    auto outcome = tap(session, c.button);
    EXPECT_EQ(outcome.status, 500) << c.name;
    EXPECT_EQ(outcome.error, c.error) << c.name;
    EXPECT_EQ(scope->calls, (std::vector<std::string>{"begin", "cancel"})) << c.name;
    // Strips the 19-character "the screen failed: " prefix, because the log must hold the
    // exception's own message.
    EXPECT_NE(err.text().find(c.error.substr(std::string("the screen failed: ").size())), std::string::npos) << c.name;
    EXPECT_NE(err.text().find("its changes were taken back"), std::string::npos) << c.name;

    scope->calls.clear();
    const int before = screen->fineTaps;
    EXPECT_EQ(tap(session, screen->fine).status, 200) << c.name;
    EXPECT_EQ(screen->fineTaps, before + 1) << c.name;
    EXPECT_EQ(scope->calls, (std::vector<std::string>{"begin", "end"})) << c.name;
  }

  // The log says so when the scope could not take the event back.
  scope->canTakeBack = false;
  EXPECT_EQ(tap(session, screen->runtimeError).status, 500);
  EXPECT_NE(err.text().find("could not be taken back"), std::string::npos);
}

TEST_F(EventFailureTest, OutOfMemoryAndTheProcessEndPassThroughAndCloseTheBracket) {
  auto scope = std::make_shared<RecordingScope>();
  Session session(window, scope);
  EXPECT_THROW((void)tap(session, screen->outOfMemory), std::bad_alloc);
  // These exceptions close the bracket with endEvent rather than cancelEvent.
  EXPECT_EQ(scope->calls, (std::vector<std::string>{"begin", "end"}));
  scope->calls.clear();
  EXPECT_THROW((void)tap(session, screen->processEnd), ProcessEnd);
  EXPECT_EQ(scope->calls, (std::vector<std::string>{"begin", "end"}));
}

TEST_F(EventFailureTest, WithoutAScopeAFailureIsStillAnswered) {
  // A session built without a scope has nothing to cancel, so it logs the failure as not taken
  // back.
  Session session(window);
  auto outcome = tap(session, screen->runtimeError);
  EXPECT_EQ(outcome.status, 500);
  EXPECT_NE(err.text().find("could not be taken back"), std::string::npos);
  EXPECT_EQ(tap(session, screen->fine).status, 200);
}

TEST_F(EventFailureTest, OverHttpAFailingEventIsAnsweredAndTheServerGoesOnServing) {
  ServerOptions options;
  options.port = 0;
  auto scope = std::make_shared<RecordingScope>();
  options.eventScope = scope;
  Server server(options, window);
  ASSERT_TRUE(server.start());
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  // The client runs on its own thread while this thread drains the main queue, so work the server
  // posts there can run.
  auto client = std::async(std::launch::async, [&] {
    httplib::Client http("127.0.0.1", server.port());
    // Sends the server's own host and port as Host.
    const httplib::Headers headers{{"Host", host}};
    std::vector<std::string> out;
    auto tree = http.Get("/api/tree", headers);
    const uint64_t v = tree ? json::parse(tree->body)["v"].get<uint64_t>() : 0;
    for (const auto& button : {screen->runtimeError, screen->fine}) {
      const json event{{"v", v}, {"id", button->viewId()}, {"kind", "tap"}};
      auto res = http.Post("/api/event", headers, event.dump(), "application/json");
      // dump() keeps the JSON quotes. A success with an empty error therefore records "200 \"\"".
      out.push_back(res ? std::to_string(res->status) + " " + json::parse(res->body)["error"].dump() : "no answer");
    }
    return out;
  });
  while (client.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) dispatch::drainMainQueue();
  const auto answers = client.get();
  server.stop();
  EXPECT_EQ(answers, (std::vector<std::string>{"500 \"the screen failed: decimal overflow\"", "200 \"\""}));
  EXPECT_EQ(screen->fineTaps, 1);
  // Two brackets in order: the failed tap is cancelled, and the fine tap ends normally.
  EXPECT_EQ(scope->calls, (std::vector<std::string>{"begin", "cancel", "begin", "end"}));
}

}  // namespace
}  // namespace web
