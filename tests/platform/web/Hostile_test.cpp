// Hostile requests against the real server on loopback, as another local program or a peer
// on the network would send them: the server answers them, keeps its memory, and the page
// keeps working beside them.

#include <gtest/gtest.h>

#include <httplib.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/web/Server.h"
#include "platform/web/Session.h"
#include "tests/platform/web/WebTestSupport.h"
#include "tests/support/UIKitTestSupport.h"

namespace web {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using webtest::connectTo;
using webtest::endedByServer;
using webtest::readStatus;
using webtest::sendAll;
using webtest::whileServing;
using namespace uikit;

// A button, a one-line field (a name) and a text view (a comment).
class TapScreen : public UIViewController {
 public:
  std::shared_ptr<UIButton> button;
  std::shared_ptr<UITextField> name;
  std::shared_ptr<UITextView> comment;
  int taps = 0;
  void viewDidLoad() override {
    button = make<UIButton>();
    button->frame = Rect::make(0, 80, 375, 44);
    button->setTitle("Go");
    button->addTarget([this](UIControl&) { ++taps; }, UIControlEvents::TouchUpInside);
    name = make<UITextField>(Rect::make(0, 130, 375, 44));
    comment = make<UITextView>(Rect::make(0, 180, 375, 200));
    for (const std::shared_ptr<UIView>& v : {std::shared_ptr<UIView>(button), std::shared_ptr<UIView>(name),
                                              std::shared_ptr<UIView>(comment)}) {
      view()->addSubview(v);
    }
  }
};

// The process's peak resident memory in KiB (VmHWM).
long peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

std::string gzipped(const std::string& text) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// An event that nests `depth` levels: the event object, and arrays in its value.
std::string nestedEvent(size_t depth) {
  return R"({"v":0,"id":1,"kind":"tap","value":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

class HostileTest : public testsupport::UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    screen = std::make_shared<TapScreen>();
    window = make<UIWindow>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
  }
  void startServer(ServerOptions options) {
    options.port = 0;
    options.requireAccessToken = true;
    server = std::make_unique<Server>(options, window);
    ASSERT_TRUE(server->start());
    own = "127.0.0.1:" + std::to_string(server->port());
  }
  // The head of a POST to `path` from the page, with the token, and `more` headers.
  std::string post(const std::string& path, const std::string& more, const char* type = "application/json") const {
    return "POST " + path + " HTTP/1.1\r\nHost: " + own + "\r\nOrigin: http://" + own + "\r\nContent-Type: " + type +
           "\r\nX-Tallify-Token: " + server->accessToken() + "\r\n" + more;
  }
  // A tap on the screen's button through a normal client; -1 when no answer came within half
  // a minute, far above what an answer takes on a slow, busy machine.
  int tap() {
    return whileServing([&] {
      httplib::Client client("127.0.0.1", server->port());
      client.set_connection_timeout(30);
      client.set_read_timeout(30);
      const httplib::Headers token{{"X-Tallify-Token", server->accessToken()}};
      auto tree = client.Get("/api/tree", token);
      if (!tree || tree->status != 200) return tree ? tree->status : -1;
      const json event{{"v", json::parse(tree->body)["v"]}, {"id", screen->button->viewId()}, {"kind", "tap"}};
      auto res = client.Post("/api/event", token, event.dump(), "application/json");
      return res ? res->status : -1;
    });
  }
  // Sends `request` on a new connection and, when `body` is given, `repeat` copies of it
  // (as far as the server takes them); the status of the answer.
  int send(const std::string& request, const std::string& body = "", size_t repeat = 0) {
    return whileServing([&] {
      const int fd = connectTo(server->port());
      sendAll(fd, request);
      for (size_t i = 0; i < repeat && sendAll(fd, body); ++i) {
      }
      const int status = readStatus(fd);
      ::close(fd);
      return status;
    });
  }

  std::shared_ptr<TapScreen> screen;
  std::shared_ptr<UIWindow> window;
  std::unique_ptr<Server> server;
  std::string own;
};

TEST_F(HostileTest, DeepOrUnmeasuredBodiesAreRefusedWithoutHarmOrMemory) {
  startServer({});
  const std::string deep = gzipped(nestedEvent(1'000'000));
  const std::string megabyte(1 << 20, 'x');
  struct Case {
    const char* name;
    std::string request;
    std::string body;  // sent `repeat` times after the request, as far as the server takes it
    size_t repeat;
    int status;
  };
  const std::vector<Case> cases = {
      {"depth 64", post("/api/event", "Content-Length: " + std::to_string(nestedEvent(64).size()) + "\r\n\r\n") +
                       nestedEvent(64), "", 0, 409},
      {"depth 65", post("/api/event", "Content-Length: " + std::to_string(nestedEvent(65).size()) + "\r\n\r\n") +
                       nestedEvent(65), "", 0, 400},
      {"depth 32,000", post("/api/event", "Content-Length: " + std::to_string(nestedEvent(32'000).size()) +
                                              "\r\n\r\n") + nestedEvent(32'000), "", 0, 400},
      {"depth 1,000,000, gzip", post("/api/event", "Content-Encoding: gzip\r\nContent-Length: " +
                                                       std::to_string(deep.size()) + "\r\n\r\n") + deep, "", 0, 415},
      {"chunked event", post("/api/event", "Transfer-Encoding: chunked\r\n\r\n"), "100000\r\n" + megabyte + "\r\n",
       200, 411},
      {"chunked upload of 100 MiB", post("/api/upload?v=1&id=1&name=a.vcf", "Transfer-Encoding: chunked\r\n\r\n",
                                         "application/octet-stream"), "100000\r\n" + megabyte + "\r\n", 100, 411},
      {"false length", post("/api/event", "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n"),
       "100000\r\n" + megabyte + "\r\n", 200, 411},
      {"longer than declared", post("/api/event", "Content-Length: 2\r\n\r\n") + "{}", megabyte, 200, 400},
  };
  // The client's own bytes are made: what the process takes from here on is the server's.
  ASSERT_EQ(tap(), 200);
  const long idle = peakResidentKiB();
  for (const auto& c : cases) EXPECT_EQ(send(c.request, c.body, c.repeat), c.status) << c.name;
  // The page still works, and none of it was read into memory.
  EXPECT_EQ(tap(), 200);
  EXPECT_EQ(screen->taps, 2);
  EXPECT_LT(peakResidentKiB() - idle, 8 * 1024);
}

TEST_F(HostileTest, SlowAndSilentConnectionsFromHereAndElsewhereLeaveThePageAnswering) {
  ServerOptions options;
  options.listenAddress = "0.0.0.0";
  options.allowNonLoopback = true;
  // The server closes none of these connections while the test runs (two minutes, far above
  // what opening them and a tap take on a slow, busy machine), so the page's answer cannot
  // come from a thread a closed one gave back: it comes while all of them are held.
  options.connectionLimits.headDeadline = 2min;
  options.connectionLimits.idleSeconds = 120;
  startServer(options);
  std::vector<int> hostile;
  auto open = [&](int count, const char* from, const std::string& partialHead) {
    for (int i = 0; i < count; ++i) {
      const int fd = connectTo(server->port(), from);
      if (fd < 0) continue;
      if (!partialHead.empty()) sendAll(fd, partialHead);
      hostile.push_back(fd);
    }
  };
  const std::string slowHead = "GET /api/tree HTTP/1.1\r\nHost: " + own + "\r\nX-Slow: 1\r\n";
  open(40, nullptr, slowHead);
  open(300, nullptr, "");
  open(20, "127.0.0.2", slowHead);
  // A server that gave its threads to those connections would keep the page waiting until it
  // closed them, beyond the client's half minute.
  EXPECT_EQ(tap(), 200);
  EXPECT_EQ(screen->taps, 1);
  int ended = 0;
  for (const int fd : hostile) ended += endedByServer(fd, 0ms) ? 1 : 0;
  EXPECT_EQ(ended, 0) << "the page was answered only after the server dropped other connections";
  for (const int fd : hostile) ::close(fd);
}

TEST_F(HostileTest, ControlCharactersFromThePageNeverEnterAText) {
  using namespace std::string_literals;
  Session session(window);
  const std::string typed = "A\0B\x01\x1b[31mC\x7f\tD\r\nE"s;
  for (const auto& field : {std::shared_ptr<UITextInput>(screen->name), std::shared_ptr<UITextInput>(screen->comment)}) {
    const uint64_t v = json::parse(session.currentTree())["v"];
    const json edit{{"loc", 0u}, {"len", 0u}, {"text", typed}};
    EXPECT_EQ(session.apply(json{{"v", v}, {"id", field->viewId()}, {"kind", "edit"}, {"value", edit}}).status, 200);
  }
  // Only a comment keeps its tab and line breaks.
  EXPECT_EQ(screen->name->text(), "AB[31mCDE");
  EXPECT_EQ(screen->comment->text(), "AB[31mC\tD\r\nE");
}

// A name sent with a character that would turn the words around it (an override, an
// embedding, an isolate) or print as a stray glyph (a C1 control) keeps only its letters;
// the direction marks stay. A comment keeps the direction controls with its line breaks.
TEST_F(HostileTest, DirectionAndC1ControlsFromThePageNeverEnterAName) {
  struct Case {
    const char* sent;
    const char* name;     // as the name keeps it
    const char* comment;  // as the comment keeps it
  };
  const std::vector<Case> cases = {
      {"Bob\u202e evil", "Bob evil", "Bob\u202e evil"},
      {"\u202aA\u202bB\u202cC\u202dD", "ABCD", "\u202aA\u202bB\u202cC\u202dD"},
      {"\u2066A\u2067B\u2068C\u2069", "ABC", "\u2066A\u2067B\u2068C\u2069"},
      {"Line\u0085Next\u009b1m", "LineNext1m", "LineNext1m"},
      {"\u05d3\u05e0\u05d4\u200f (Dana)\u200e", "\u05d3\u05e0\u05d4\u200f (Dana)\u200e",
       "\u05d3\u05e0\u05d4\u200f (Dana)\u200e"},
  };
  Session session(window);
  for (const auto& c : cases) {
    for (const auto& field : {std::shared_ptr<UITextInput>(screen->name), std::shared_ptr<UITextInput>(screen->comment)}) {
      field->setText("");
      const uint64_t v = json::parse(session.currentTree())["v"];
      const json edit{{"loc", 0u}, {"len", 0u}, {"text", c.sent}};
      EXPECT_EQ(session.apply(json{{"v", v}, {"id", field->viewId()}, {"kind", "edit"}, {"value", edit}}).status, 200)
          << c.sent;
    }
    EXPECT_EQ(screen->name->text(), c.name) << c.sent;
    EXPECT_EQ(screen->comment->text(), c.comment) << c.sent;
  }
}

}  // namespace
}  // namespace web
