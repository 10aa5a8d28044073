/*
 * Builds a window whose root is a navigation controller over a table screen, then checks three
 * layers against it: the tree that serializeWindow writes along with its ViewIndex, the Session
 * that applies events to views named in that tree, and the Server that exposes both over HTTP.
 * Server tests start on port 0, run their client through whileServing so this thread keeps
 * draining the main queue, and stop the server once the client returns. The Host, Origin and token
 * rules are checked from tables of cases, each status compared by the case's name. The last tests
 * check which listen addresses start at all and what address the server prints.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <future>

#include "platform/dispatch/RunLoop.h"
#include "platform/web/Server.h"
#include "platform/web/Session.h"
#include "tests/platform/web/WebTestSupport.h"
#include "tests/support/UIKitTestSupport.h"

namespace web {
namespace {

using nlohmann::json;
using webtest::whileServing;
using webtest::findWhere;
using namespace uikit;

// A screen with a label, an enabled and a disabled button, a hidden button and a table.
class Screen : public UITableViewController {
 public:
  // Kept as fields so the tests can find these views in the tree and in events by their viewId.
  std::shared_ptr<UILabel> label;
  std::shared_ptr<UIButton> button, disabled, hiddenButton;
  // Counts TouchUpInside actions on `button`; the session test uses it to show that refused events
  // reach no target.
  int taps = 0;
  void viewDidLoad() override {
    setTitle("Screen");
    label = make<UILabel>();
    // Markup and an entity, so the tree test can check that the text arrives exactly as set,
    // neither escaped nor parsed.
    label->text = "<b>&amp;";
    button = make<UIButton>();
    button->setTitle("Go");
    button->addTarget([this](UIControl&) { ++taps; }, UIControlEvents::TouchUpInside);
    disabled = make<UIButton>();
    disabled->setTitle("Off");
    // The disabled and hidden buttons are targets the session must refuse; the hidden one must
    // also be absent from both the tree and the index.
    disabled->enabled = false;
    hiddenButton = make<UIButton>();
    hiddenButton->hidden = true;
    // A 375 by 100 header holds all four controls, so they appear inside the table's part of the
    // tree.
    auto header = make<UIView>(Rect::make(0, 0, 375, 100));
    for (auto& v : std::initializer_list<std::shared_ptr<UIView>>{label, button, disabled, hiddenButton}) header->addSubview(v);
    tableView()->setTableHeaderView(header);
  }
  // Two rows, so the tree test can reach rows[1] and its text "row 1".
  size_t numberOfRowsInSection(UITableView&, size_t) override { return 2; }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView&, const IndexPath& p) override {
    auto cell = make<UITableViewCell>(UITableViewCellStyle::Default, "Row");
    cell->textLabel()->text = "row " + std::to_string(p.row);
    return cell;
  }
};

// Each test gets a fresh screen inside a navigation controller, made the root of a key window,
// because serializeWindow, Session and Server all start from the window.
class WebTest : public testsupport::UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    screen = std::make_shared<Screen>();
    nav = std::make_shared<UINavigationController>(screen);
    window = make<UIWindow>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
  }
  std::shared_ptr<Screen> screen;
  std::shared_ptr<UINavigationController> nav;
  std::shared_ptr<UIWindow> window;
};

TEST_F(WebTest, TheTreeNamesWhatIsDrawnWithTextsAsTheyAre) {
  ViewIndex index;
  json tree = serializeWindow(*window, index);
  // With nothing presented there is a single level.
  ASSERT_EQ(tree["levels"].size(), 1u);
  auto bar = findWhere(tree, [](const json& n) { return n.value("t", "") == "navbar"; });
  ASSERT_TRUE(bar);
  EXPECT_EQ((*bar)["title"][0]["text"], "Screen");
  // The screen is the navigation controller's root, so its bar has no back item.
  EXPECT_FALSE(bar->contains("back"));
  auto label = findWhere(tree, [&](const json& n) { return n.value("id", 0ull) == screen->label->viewId(); });
  ASSERT_TRUE(label);
  EXPECT_EQ((*label)["text"], "<b>&amp;");
  auto off = findWhere(tree, [&](const json& n) { return n.value("id", 0ull) == screen->disabled->viewId(); });
  ASSERT_TRUE(off);
  EXPECT_EQ((*off)["dis"], true);
  // The hidden button is in neither the tree nor the index, so no event can name it.
  EXPECT_FALSE(findWhere(tree, [&](const json& n) { return n.value("id", 0ull) == screen->hiddenButton->viewId(); }));
  EXPECT_FALSE(index.count(screen->hiddenButton->viewId()));
  auto table = findWhere(tree, [](const json& n) { return n.value("t", "") == "table"; });
  ASSERT_TRUE(table);
  EXPECT_EQ((*table)["rows"].size(), 2u);
  // The path through the nested "k" arrays leads from the row's cell to its text label.
  EXPECT_EQ((*table)["rows"][1]["cell"]["k"][0]["k"][0]["text"], "row 1");

  // An alert is a level of its own over the screen, which is then inert.
  auto alert = UIAlertController::alertControllerWithTitle("Title", "Message", UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::Default));
  screen->presentViewController(alert, false);
  // Serialized again into the same index, now with the alert presented.
  tree = serializeWindow(*window, index);
  ASSERT_EQ(tree["levels"].size(), 2u);
  EXPECT_TRUE(tree["levels"][0]["inert"].get<bool>());
  EXPECT_TRUE(tree["levels"][1]["overlay"].get<bool>());
  const json& a = tree["levels"][1]["root"];
  EXPECT_EQ(a["t"], "alert");
  EXPECT_EQ(a["title"], "Title");
  EXPECT_EQ(a["actions"][0]["title"], "OK");
}

TEST_F(WebTest, TheSessionRefusesStaleUnknownHiddenAndDisabledTargets) {
  Session session(window);
  auto state = json::parse(session.currentTree());
  // The tree's version; each event must carry it to be applied.
  const uint64_t v = state["v"];
  auto event = [&](uint64_t version, uint64_t id, const char* kind) {
    return session.apply(json{{"v", version}, {"id", id}, {"kind", kind}});
  };
  // A version ahead of the tree gives 409, an id the index lacks gives 422, and the hidden button
  // is reported as an unknown view just like a missing id.
  EXPECT_EQ(event(v + 1, screen->button->viewId(), "tap").status, 409);
  EXPECT_EQ(event(v, 424242424242ull, "tap").status, 422);
  EXPECT_EQ(event(v, screen->hiddenButton->viewId(), "tap").error, "unknown view");
  EXPECT_EQ(event(v, screen->disabled->viewId(), "tap").error, "disabled");
  // An event with neither id nor kind is malformed: 400.
  EXPECT_EQ(session.apply(json{{"v", v}}).status, 400);
  // None of the refusals above touched the button.
  EXPECT_EQ(screen->taps, 0);
  EXPECT_EQ(event(v, screen->button->viewId(), "tap").status, 200);
  EXPECT_EQ(screen->taps, 1);
  // Nothing on screen changed: the same tree and version.
  EXPECT_EQ(json::parse(session.currentTree())["v"], v);
}

TEST_F(WebTest, AnEventsAnswerNamesARefusalThePageTellsApartByItsCode) {
  ServerOptions options;
  options.port = 0;
  Server server(options, window);
  ASSERT_TRUE(server.start());
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const auto answers = whileServing([&] {
    httplib::Client http("127.0.0.1", server.port());
    const httplib::Headers headers{{"Host", host}};
    std::vector<json> out;
    auto tree = http.Get("/api/tree", headers);
    // If the tree request fails, v stays 0 and the events below are sent with it anyway; the
    // assertions on their answers then fail.
    const uint64_t v = tree ? json::parse(tree->body)["v"].get<uint64_t>() : 0;
    for (uint64_t id : {screen->hiddenButton->viewId(), screen->disabled->viewId(), screen->button->viewId()}) {
      auto res = http.Post("/api/event", headers, json{{"v", v}, {"id", id}, {"kind", "tap"}}.dump(), "application/json");
      // A failed request still pushes an entry, a null json, so each answer stays at the index of
      // its view.
      out.push_back(res ? json::parse(res->body) : json());
    }
    return out;
  });
  server.stop();
  ASSERT_EQ(answers.size(), 3u);
  // The hidden view's refusal carries kViewGoneCode, while the disabled one has only an error
  // text, so the page can tell the two apart.
  EXPECT_EQ(answers[0].value("code", ""), kViewGoneCode);
  EXPECT_FALSE(answers[1].contains("code")) << answers[1].dump();
  EXPECT_EQ(answers[1]["error"], "disabled");
  EXPECT_FALSE(answers[2].contains("code")) << answers[2].dump();
  EXPECT_EQ(answers[2]["ok"], true);
}

TEST_F(WebTest, TheServerAnswersOnlyItsOwnHostAndOriginAndChecksTheToken) {
  ServerOptions options;
  options.port = 0;
  options.requireAccessToken = true;
  Server server(options, window);
  ASSERT_TRUE(server.start());
  const std::string token = server.accessToken();
  // The token is 64 characters long.
  ASSERT_EQ(token.size(), 64u);
  const std::string own = "127.0.0.1:" + std::to_string(server.port());
  struct Case {
    const char* name;
    std::string method, path, host, origin, type;
    bool withToken;
    int status;
  };
  // An empty origin sends no Origin header, and withToken false omits X-Tallify-Token, so each
  // case changes one thing against the own page.
  const std::vector<Case> cases = {
      {"own page", "GET", "/", own, "", "", true, 200},
      {"no token", "GET", "/api/tree", own, "", "", false, 401},
      {"foreign host", "GET", "/api/tree", "evil.example:" + std::to_string(server.port()), "", "", true, 403},
      {"foreign origin", "POST", "/api/event", own, "http://evil.example", "application/json", true, 403},
      {"not JSON", "POST", "/api/event", own, "http://" + own, "text/plain", true, 415},
      {"malformed event", "POST", "/api/event", own, "http://" + own, "application/json", true, 400},
      {"token opens the page", "GET", "/?token=" + token, own, "", "", false, 303},
      {"wrong token", "GET", "/?token=nope", own, "", "", false, 401},
      {"no such file", "GET", "/images/..%2Fsecret.png", own, "", "", true, 404},
  };
  auto statuses = whileServing([&] {
    httplib::Client client("127.0.0.1", server.port());
    std::vector<int> out;
    for (const auto& c : cases) {
      httplib::Headers headers{{"Host", c.host}};
      if (!c.origin.empty()) headers.emplace("Origin", c.origin);
      if (c.withToken) headers.emplace("X-Tallify-Token", token);
      // Every POST sends the body "{}" with the case's type; as JSON that is the malformed event
      // refused with 400.
      auto res = c.method == "GET" ? client.Get(c.path.c_str(), headers)
                                   : client.Post(c.path.c_str(), headers, "{}", c.type.c_str());
      // -1 marks a request that got no answer at all.
      out.push_back(res ? res->status : -1);
    }
    return out;
  });
  server.stop();
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(statuses[i], cases[i].status) << cases[i].name;
}

// Listening on every interface, the server still answers only to names of its own: an
// interface's address, localhost or the machine's host name, in any case, and refuses a
// request without the token 401 before it looks at the body. A second Host or Origin
// header is refused, whichever comes first.
TEST_F(WebTest, OnEveryInterfaceOnlyTheMachinesOwnNamesAreAnswered) {
  ServerOptions options;
  options.listenAddress = "0.0.0.0";
  options.allowNonLoopback = true;
  options.port = 0;
  Server server(options, window);
  ASSERT_TRUE(server.start());
  const std::string port = std::to_string(server.port());
  const std::string token = server.accessToken();
  // A zero-filled buffer and size minus one keep the name null-terminated even when gethostname
  // truncates it.
  char name[256] = {};
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  std::string upperName = name;
  // Passing unsigned char to toupper keeps bytes above 127 valid input.
  for (auto& c : upperName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::string head;  // the request's head without its last empty line
    bool withToken;
    int status;
  };
  // Builds a head with no closing blank line; the token line and the final CRLF are appended when
  // it is sent.
  auto get = [&](const std::string& host) { return "GET /api/tree HTTP/1.1\r\nHost: " + host + "\r\n"; };
  // A second Host or Origin gives 400 whichever comes first, a bodiless PUT with the token gives
  // 411, and the chunked POST without token gets 401 before any body is sent.
  const std::vector<Case> cases = {
      {"an interface's address", get("127.0.0.1:" + port), true, 200},
      {"an interface's address, no token", get("127.0.0.1:" + port), false, 401},
      {"localhost", get("localhost:" + port), true, 200},
      {"localhost in upper case", get("LOCALHOST:" + port), true, 200},
      {"the host name", get(std::string(name) + ":" + port), true, 200},
      {"the host name in upper case", get(upperName + ":" + port), true, 200},
      {"a foreign name", get("evil.example:" + port), true, 403},
      {"a foreign name with its own origin", get("evil.example:" + port) + "Origin: http://evil.example:" + port + "\r\n",
       true, 403},
      {"another port", get("127.0.0.1:1"), true, 403},
      {"own Host, then a foreign one", get("127.0.0.1:" + port) + "Host: evil.example:" + port + "\r\n", true, 400},
      {"a foreign Host, then the own", get("evil.example:" + port) + "Host: 127.0.0.1:" + port + "\r\n", true, 400},
      {"the own Origin", get("127.0.0.1:" + port) + "Origin: http://127.0.0.1:" + port + "\r\n", true, 200},
      {"the own Origin, then a foreign one",
       get("127.0.0.1:" + port) + "Origin: http://127.0.0.1:" + port + "\r\nOrigin: http://evil.example\r\n", true, 400},
      {"a foreign Origin, then the own",
       get("127.0.0.1:" + port) + "Origin: http://evil.example\r\norigin: http://127.0.0.1:" + port + "\r\n", true, 400},
      {"a bodiless PUT without token", "PUT /api/event HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n", false, 401},
      {"a bodiless PUT with the token", "PUT /api/event HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n", true, 411},
      {"a chunked POST without token",
       "POST /api/event HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nTransfer-Encoding: chunked\r\n", false, 401},
  };
  auto statuses = whileServing([&] {
    std::vector<int> out;
    for (const auto& c : cases) {
      const std::string tokenLine = c.withToken ? "X-Tallify-Token: " + token + "\r\n" : "";
      // Raw bytes through exchange put duplicate and mixed-case headers on the wire exactly as
      // written; exchange always connects to 127.0.0.1.
      out.push_back(webtest::exchange(server.port(), c.head + tokenLine + "\r\n"));
    }
    return out;
  });
  server.stop();
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(statuses[i], cases[i].status) << cases[i].name;
}

// However the server listens, the address it gives to open answers on this machine, under
// the Host a browser sends for it: on every interface that is the loopback address of the
// socket's family (a socket on :: takes IPv6 alone, so 127.0.0.1 would not answer there).
TEST_F(WebTest, ThePrintedAddressAnswersForEveryWayOfListening) {
  struct Case {
    const char* listen;
    const char* opened;  // the address's host, as printed
    bool v6;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1", false}, {"localhost", "127.0.0.1", false}, {"0.0.0.0", "127.0.0.1", false},
      {"::1", "[::1]", true},            {"::", "[::1]", true},
  };
  // Checked once, so cases that need ::1 are skipped on a machine without it.
  const bool v6 = webtest::hasIPv6Loopback();
  for (const auto& c : cases) {
    if (c.v6 && !v6) continue;
    SCOPED_TRACE(c.listen);
    ServerOptions options;
    options.listenAddress = c.listen;
    options.allowNonLoopback = true;
    options.requireAccessToken = true;
    options.port = 0;
    Server server(options, window);
    ASSERT_TRUE(server.start());
    const std::string authority = std::string(c.opened) + ":" + std::to_string(server.port());
    // With requireAccessToken set, the printed URL carries the token as a query.
    ASSERT_EQ(server.url(), "http://" + authority + "/?token=" + server.accessToken());
    const int status = whileServing([&] {
      // The client connects to the loopback address of the case's family and sends the printed
      // authority as Host, as a browser opening that URL would.
      httplib::Client client(c.v6 ? "::1" : "127.0.0.1", server.port());
      auto res = client.Get("/?token=" + server.accessToken(), {{"Host", authority}});
      return res ? res->status : -1;
    });
    // 303 shows the token was accepted at the printed address.
    EXPECT_EQ(status, 303);
    server.stop();
  }
  // Skipped only after the IPv4 cases have run, so a machine without ::1 reports the test as
  // skipped rather than passed.
  if (!v6) GTEST_SKIP() << "this machine has no IPv6 loopback address (::1): only IPv4 listens were tried";
}

TEST_F(WebTest, ListeningBeyondLoopbackNeedsTheExplicitPermission) {
  ServerOptions options;
  options.listenAddress = "0.0.0.0";
  options.port = 0;
  Server server(options, window);
  foundation::Error error;
  ASSERT_FALSE(server.start(&error));
  EXPECT_NE(error.localizedDescription.find("only loopback"), std::string::npos);
  EXPECT_TRUE(isLoopbackAddress("127.0.0.1"));
  EXPECT_TRUE(isLoopbackAddress("::1"));
  EXPECT_FALSE(isLoopbackAddress("192.0.2.1"));
}

TEST_F(WebTest, AHostNameIsRefusedAndLocalhostBindsLoopback) {
  ServerOptions options;
  options.port = 0;
  // A host name is refused whether or not non-loopback is permitted, with the same message both
  // times.
  for (const bool permitted : {false, true}) {
    options.listenAddress = "127.evil.example";
    options.allowNonLoopback = permitted;
    Server named(options, window);
    foundation::Error error;
    ASSERT_FALSE(named.start(&error)) << permitted;
    EXPECT_EQ(error.localizedDescription,
              "\"127.evil.example\" is not a numeric address: give an IPv4 or IPv6 address "
              "(such as 127.0.0.1) or localhost; host names are not looked up");
  }
  options.listenAddress = "localhost";
  options.allowNonLoopback = false;
  Server local(options, window);
  ASSERT_TRUE(local.start());
  // requireAccessToken is not set here, so the token is empty and the URL has no query.
  EXPECT_EQ(local.accessToken(), "");
  // localhost is printed as 127.0.0.1.
  EXPECT_EQ(local.url(), "http://127.0.0.1:" + std::to_string(local.port()) + "/");
  local.stop();
}

}  // namespace
}  // namespace web
