#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/base/Clock.h"
#include "platform/uikit/UIKit.h"
#include "platform/web/PushChannel.h"
#include "platform/web/Server.h"
#include "tests/support/UIKitTestSupport.h"

namespace web {
namespace {

const std::string kPageA(32, 'a');
const std::string kPageB(32, 'b');

// A channel over a program whose version and commands the test sets, under a manual clock;
// each page's answers are kept as "status body".
class PushChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatch::drainMainQueue();
    foundation::Clock::setCurrent(clock);
    PushChannel::Settings settings;
    settings.maximumWait = 10;
    settings.maximumWaits = 2;
    channel = PushChannel::create("run", [this] { return now; }, settings);
  }
  void TearDown() override {
    channel.reset();
    dispatch::runUntilIdle();
    foundation::Clock::setCurrent(nullptr);
  }
  void wait(const std::string& page, uint64_t version, const std::string& run = "run") {
    channel->wait(page, version, run, [this, page](int status, const std::string& body) {
      answers[page].push_back(std::to_string(status) + " " + body);
    });
  }

  std::shared_ptr<foundation::ManualClock> clock = std::make_shared<foundation::ManualClock>();
  PushChannel::Now now{3, false};
  std::shared_ptr<PushChannel> channel;
  std::map<std::string, std::vector<std::string>> answers;
};

const std::string kChanged = "200 {\"changed\":true}";
const std::string kNothing = "200 {\"changed\":false}";
const std::string kStopping = "503 {\"error\":\"stopping\",\"ok\":false}";

TEST_F(PushChannelTest, APageHearsOfNewsAtOnceAndOnlyOfWhatItWasNotSent) {
  // A page behind the program, or of another run, hears at once.
  wait(kPageA, 2);
  wait(kPageB, 3, "an older run");
  EXPECT_EQ(answers[kPageA], std::vector<std::string>{kChanged});
  EXPECT_EQ(answers[kPageB], std::vector<std::string>{kChanged});
  answers.clear();

  // Both wait; the program moves on; page A was sent the new tree with an event's answer.
  wait(kPageA, 3);
  wait(kPageB, 3);
  channel->check();
  EXPECT_TRUE(answers.empty());
  now.version = 4;
  channel->sent(kPageA, 4);
  channel->check();
  EXPECT_TRUE(answers[kPageA].empty());
  EXPECT_EQ(answers[kPageB], std::vector<std::string>{kChanged});

  // Commands waiting for a page are news too.
  wait(kPageB, 4);
  now.commands = true;
  channel->check();
  EXPECT_EQ(answers[kPageA], std::vector<std::string>{kChanged});
  EXPECT_EQ(answers[kPageB].size(), 2u);
  EXPECT_EQ(channel->waiting(), 0u);
}

TEST_F(PushChannelTest, EveryWaitEndsAfterTheLongestWaitReplacedByTheNextOrAtTheStop) {
  wait(kPageA, 3);
  dispatch::advance(9.9);
  EXPECT_TRUE(answers[kPageA].empty());
  dispatch::advance(0.1);
  EXPECT_EQ(answers[kPageA], std::vector<std::string>{kNothing});

  // A page that waits again (a reload) ends its wait before; its timer no longer counts.
  wait(kPageA, 3);
  dispatch::advance(5);
  wait(kPageA, 3);
  EXPECT_EQ(answers[kPageA], (std::vector<std::string>{kNothing, kNothing}));
  dispatch::advance(9.9);
  EXPECT_EQ(answers[kPageA].size(), 2u);

  // At most two pages wait; a third is refused at once.
  wait(kPageB, 3);
  const std::string third(32, 'c');
  wait(third, 3);
  EXPECT_EQ(answers[third], std::vector<std::string>{"429 {\"error\":\"too many waits\",\"ok\":false}"});

  // The stop ends every wait, and every later one, with 503.
  channel->stop();
  wait(third, 3);
  EXPECT_EQ(answers[kPageA].back(), kStopping);
  EXPECT_EQ(answers[kPageB], std::vector<std::string>{kStopping});
  EXPECT_EQ(answers[third].back(), kStopping);
  dispatch::advance(20);
  EXPECT_EQ(answers[kPageA].size(), 3u);
}

// The server with the program's run loop: what changes on the main queue reaches a waiting
// page at once, whichever block made it, and the server's stop answers the wait.
class ServerWaitTest : public testsupport::UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    screen = std::make_shared<uikit::UIViewController>();
    label = uikit::make<uikit::UILabel>();
    label->text = "before";
    screen->view()->addSubview(label);
    window = uikit::make<uikit::UIWindow>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
  }
  std::shared_ptr<uikit::UIViewController> screen;
  std::shared_ptr<uikit::UILabel> label;
  std::shared_ptr<uikit::UIWindow> window;
};

// Whether the server holds a page's wait, asked on the main queue until it does; false
// after a minute (a bound for a broken server, not a pace). Called off the main thread,
// while the main run loop runs.
bool untilAPageWaits(const Server& server) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    size_t waiting = 0;
    dispatch::Queue::main()->sync([&] { waiting = server.waitingPages(); });
    if (waiting > 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
}

// Runs `client` on a thread of its own while this thread runs the main run loop.
template <class F>
auto whileRunLoopRuns(F client) {
  auto future = std::async(std::launch::async, [&client] {
    auto result = client();
    dispatch::RunLoop::main().stop();
    return result;
  });
  dispatch::RunLoop::main().run();
  return future.get();
}

TEST_F(ServerWaitTest, AWaitingPageHearsOfAChangeTheProgramMadeByItselfAndOfTheStop) {
  ServerOptions options;
  options.port = 0;
  options.requireAccessToken = true;
  Server server(options, window);
  ASSERT_TRUE(server.start());
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const httplib::Headers own = {{"Host", host}, {"X-Tallify-Token", server.accessToken()}, {"X-Tallify-Page", kPageA}};
  httplib::Headers noPage = own;
  noPage.erase("X-Tallify-Page");
  httplib::Headers noToken = own;
  noToken.erase("X-Tallify-Token");

  struct Outcome {
    std::vector<int> refusals;
    std::string run;
    int status = 0;
    std::string body;
    int stopStatus = 0;
    bool changedWhileHeld = false;
    bool stoppedWhileHeld = false;
  };
  const Outcome outcome = whileRunLoopRuns([&] {
    Outcome out;
    httplib::Client client("127.0.0.1", server.port());
    for (const auto& headers : {noPage, noToken}) {
      auto res = client.Get("/api/wait?v=1&run=x", headers);
      out.refusals.push_back(res ? res->status : -1);
    }
    auto tree = client.Get("/api/tree", own);
    const auto state = nlohmann::json::parse(tree->body);
    out.run = state["run"];
    const std::string path = "/api/wait?v=" + std::to_string(state["v"].get<uint64_t>()) + "&run=" + out.run;
    // The program changes the screen by itself once the server holds the page's wait.
    auto waited = std::async(std::launch::async, [&] {
      httplib::Client waiter("127.0.0.1", server.port());
      waiter.set_read_timeout(60, 0);
      return waiter.Get(path, own);
    });
    out.changedWhileHeld = untilAPageWaits(server);
    dispatch::Queue::main()->async([this] { label->text = "after"; });
    auto res = waited.get();
    out.status = res ? res->status : -1;
    out.body = res ? res->body : "";
    // The next wait stands until the stop, which it hears of; the API refuses from then on.
    auto stopped = std::async(std::launch::async, [&] {
      httplib::Client waiter("127.0.0.1", server.port());
      waiter.set_read_timeout(60, 0);
      auto again = client.Get("/api/tree", own);
      const auto v = nlohmann::json::parse(again->body)["v"].get<uint64_t>();
      return waiter.Get("/api/wait?v=" + std::to_string(v) + "&run=" + out.run, own);
    });
    std::thread stopper([&] {
      // The stop comes while the wait stands: it is answered, not cut.
      out.stoppedWhileHeld = untilAPageWaits(server);
      server.stop();
    });
    auto last = stopped.get();
    stopper.join();
    out.stopStatus = last ? last->status : -1;
    return out;
  });
  EXPECT_EQ(outcome.refusals, (std::vector<int>{400, 401}));
  EXPECT_TRUE(outcome.changedWhileHeld) << "the server held the wait before the change";
  EXPECT_TRUE(outcome.stoppedWhileHeld) << "the server held the wait before the stop";
  EXPECT_EQ(outcome.status, 200);
  EXPECT_EQ(outcome.body, "{\"changed\":true}");
  EXPECT_EQ(outcome.stopStatus, 503);
}

}  // namespace
}  // namespace web
