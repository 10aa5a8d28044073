#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <httplib.h>

#include "platform/dispatch/RunLoop.h"
#include "platform/web/Server.h"
#include "platform/web/Session.h"
#include "tests/platform/web/WebTestSupport.h"
#include "tests/support/UIKitTestSupport.h"

namespace web {
namespace {

using nlohmann::json;
using webtest::connectTo;
using webtest::exchange;
using webtest::whileServing;
using namespace uikit;

// A screen with two file inputs (one taking at most 1 KiB) and a button.
class FileScreen : public UIViewController {
 public:
  std::shared_ptr<UIFileInput> small, large;
  std::shared_ptr<UIButton> button;
  std::vector<std::string> tooLarge;
  std::string receivedName;
  std::vector<uint8_t> received;
  int files = 0;
  void viewDidLoad() override {
    small = make<UIFileInput>(Rect::make(0, 80, 375, 44));
    small->title = "Choose a card";
    small->accept = ".vcf,text/vcard";
    small->setMaximumBytes(1024);
    large = make<UIFileInput>(Rect::make(0, 130, 375, 44));
    large->capture = UIFileInputCapture::Environment;
    button = make<UIButton>();
    button->frame = Rect::make(0, 180, 375, 44);
    button->setTitle("Go");
    for (auto& input : {small, large}) {
      input->fileHandler = [this](UIFileInput&, const std::string& name, const std::vector<uint8_t>& bytes) {
        ++files;
        receivedName = name;
        received = bytes;
      };
      input->tooLargeHandler = [this](UIFileInput&, const std::string& name) { tooLarge.push_back(name); };
      view()->addSubview(input);
    }
    view()->addSubview(button);
  }
};

class UploadTest : public testsupport::UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    screen = std::make_shared<FileScreen>();
    window = make<UIWindow>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
  }
  std::shared_ptr<FileScreen> screen;
  std::shared_ptr<UIWindow> window;
};

TEST_F(UploadTest, TheUploadRouteChecksTheRequestTheTargetAndTheSizeBeforeReading) {
  ServerOptions options;
  options.port = 0;
  options.requireAccessToken = true;
  Server server(options, window);
  ASSERT_TRUE(server.start());
  const std::string own = "127.0.0.1:" + std::to_string(server.port());
  std::string bytes("BEGIN\0\r\n\xff\xfe" "END", 13);
  // The version of the tree as it is now (a chosen file's name changes it).
  auto currentVersion = [&] {
    return json::parse(whileServing([&] {
      httplib::Client client("127.0.0.1", server.port());
      auto res = client.Get("/api/tree", {{"X-Tallify-Token", server.accessToken()}});
      return res ? res->body : std::string("{}");
    }))["v"].get<uint64_t>();
  };

  struct Case {
    const char* name;
    uint64_t versionsAhead, id;  // 0: the current version
    size_t declared;       // the Content-Length sent
    bool sendBody;         // false: only the head is sent, the body never comes
    std::string extraHeaders;
    bool withToken;
    int status;
  };
  const uint64_t small = screen->small->viewId(), large = screen->large->viewId();
  const std::string origin = "Origin: http://" + own + "\r\n";
  const std::vector<Case> cases = {
      {"over the route's cap", 0, large, UIFileInput::kMaximumBytes + 1, false, origin, true, 413},
      {"over the control's cap", 0, small, 1025, false, origin, true, 413},
      {"foreign origin", 0, small, bytes.size(), true, "Origin: http://evil.example\r\n", true, 403},
      {"cross-site", 0, small, bytes.size(), true, "Sec-Fetch-Site: cross-site\r\n", true, 403},
      {"no token", 0, small, bytes.size(), true, origin, false, 401},
      {"no token, too large", 0, small, 1025, false, origin, false, 401},
      {"stale tree version", 1, small, bytes.size(), true, origin, true, 409},
      {"not a file input", 0, screen->button->viewId(), bytes.size(), true, origin, true, 422},
      {"a good file", 0, small, bytes.size(), true, origin, true, 200},
  };
  for (const auto& c : cases) {
    std::string request = "POST /api/upload?v=" + std::to_string(currentVersion() + c.versionsAhead) + "&id=" + std::to_string(c.id) +
                          "&name=C%3A%5Cfakepath%5Ccard.vcf HTTP/1.1\r\nHost: " + own +
                          "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                          std::to_string(c.declared) + "\r\n" + c.extraHeaders +
                          (c.withToken ? "X-Tallify-Token: " + server.accessToken() + "\r\n" : "") + "\r\n";
    if (c.sendBody) request += bytes;
    const int status = whileServing([&] { return exchange(server.port(), request); });
    EXPECT_EQ(status, c.status) << c.name;
  }
  server.stop();
  // The two too-large files that passed every other check told their control; only the
  // good file reached a handler, byte for byte, under its name without the path.
  EXPECT_EQ(screen->tooLarge, (std::vector<std::string>{"card.vcf", "card.vcf"}));
  EXPECT_EQ(screen->files, 1);
  EXPECT_EQ(std::string(screen->received.begin(), screen->received.end()), bytes);
  EXPECT_EQ(screen->receivedName, "card.vcf");
  EXPECT_EQ(screen->small->chosenFileName(), "card.vcf");
}

TEST_F(UploadTest, TheEventRouteKeepsItsSmallLimit) {
  ServerOptions options;
  options.port = 0;
  Server server(options, window);
  ASSERT_TRUE(server.start());
  const std::string head = "POST /api/event HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                           "\r\nContent-Type: application/json\r\nContent-Length: ";
  const int over = whileServing([&] { return exchange(server.port(), head + std::to_string(64 * 1024 + 1) + "\r\n\r\n"); });
  const int unknown = whileServing([&] {
    return exchange(server.port(), "POST /api/event HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                       "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
  });
  server.stop();
  EXPECT_EQ(over, 413);
  EXPECT_EQ(unknown, 411);
}

TEST_F(UploadTest, IdleConnectionsDoNotStallARequest) {
  ServerOptions options;
  options.port = 0;
  // The silent connections outlast the test: a server that let them hold its workers would
  // answer the request only once they were gone, long after the client below gave up.
  options.connectionLimits.idleSeconds = 600;
  options.connectionLimits.headDeadline = std::chrono::minutes(10);
  Server server(options, window);
  ASSERT_TRUE(server.start());
  // Another local program opens 64 connections and sends nothing.
  std::vector<int> idle;
  for (int i = 0; i < 64; ++i) {
    const int fd = connectTo(server.port());
    ASSERT_GE(fd, 0) << i;
    idle.push_back(fd);
  }
  // A normal request is answered while they are all still open. The client's half minute
  // only bounds a server that never answers: an answer takes a fraction of a second even on
  // a slow, busy machine, and the stall lasts as long as the silent connections.
  const int status = whileServing([&] {
    httplib::Client client("127.0.0.1", server.port());
    client.set_connection_timeout(30);
    client.set_read_timeout(30);
    client.set_write_timeout(30);
    auto res = client.Get("/api/tree");
    return res ? res->status : -1;
  });
  // None of them has been answered or ended meanwhile (a server makes room by closing them).
  std::vector<pollfd> watched;
  for (const int fd : idle) watched.push_back({fd, POLLIN, 0});
  const int ended = ::poll(watched.data(), watched.size(), 0);
  for (const int fd : idle) ::close(fd);
  server.stop();
  EXPECT_EQ(status, 200);
  EXPECT_EQ(ended, 0) << "silent connections answered or ended";
}

TEST_F(UploadTest, TwoProtectedServersOnOneHostKeepTheirOwnCookies) {
  ServerOptions options;
  options.port = 0;
  options.requireAccessToken = true;
  Server first(options, window), second(options, window);
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(second.start());
  // The cookie each hands out for its printed address.
  auto cookieOf = [](Server& server) {
    return whileServing([&] {
      httplib::Client client("127.0.0.1", server.port());
      auto res = client.Get(("/?token=" + server.accessToken()).c_str());
      const std::string set = res ? res->get_header_value("Set-Cookie") : "";
      return set.substr(0, set.find(';'));
    });
  };
  const std::string firstCookie = cookieOf(first), secondCookie = cookieOf(second);
  EXPECT_EQ(firstCookie, "tallify_token_" + std::to_string(first.port()) + "=" + first.accessToken());
  EXPECT_EQ(secondCookie, "tallify_token_" + std::to_string(second.port()) + "=" + second.accessToken());
  // A browser keeps cookies per host, so it sends both to either port.
  auto status = [](Server& server, const std::string& cookies) {
    return whileServing([&] {
      httplib::Client client("127.0.0.1", server.port());
      auto res = client.Get("/api/tree", {{"Cookie", cookies}});
      return res ? res->status : -1;
    });
  };
  EXPECT_EQ(status(first, firstCookie + "; " + secondCookie), 200);
  EXPECT_EQ(status(second, firstCookie + "; " + secondCookie), 200);
  EXPECT_EQ(status(first, secondCookie), 401);
  first.stop();
  second.stop();
}

TEST_F(UploadTest, TheFileInputIsItsOwnNode) {
  ViewIndex index;
  json tree = serializeWindow(*window, index);
  const json& kids = tree["levels"][0]["root"]["k"];
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(kids[0]["t"], "file");
  EXPECT_EQ(kids[0]["title"], "Choose a card");
  EXPECT_EQ(kids[0]["accept"], ".vcf,text/vcard");
  EXPECT_EQ(kids[0]["max"], 1024);
  EXPECT_FALSE(kids[0].contains("capture"));
  EXPECT_EQ(kids[1]["capture"], "environment");
  EXPECT_EQ(kids[1]["max"], UIFileInput::kMaximumBytes);
}

}  // namespace
}  // namespace web
