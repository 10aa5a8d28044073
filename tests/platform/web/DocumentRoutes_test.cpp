/*
 * Checks that a screen's download link and framed HTML document are given to the page as token
 * addresses in the view tree, and that the server answers those addresses only while the view is
 * on screen and only to its own page. Each request goes through a real server on loopback with an
 * httplib client. The fixture writes a PDF to a temporary directory and shows a screen holding the
 * link and the frame. Its request helper adds the server's access token whenever the server has
 * one, so only the test that leaves it out sees the token check.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include <unistd.h>

#include <httplib.h>

#include "platform/dispatch/RunLoop.h"
#include "platform/uikit/UIDownloadLink.h"
#include "platform/web/DocumentRoutes.h"
#include "platform/web/Server.h"
#include "tests/platform/web/WebTestSupport.h"
#include "tests/support/UIKitTestSupport.h"

namespace web {
namespace {

using nlohmann::json;
using webtest::whileServing;
using webtest::findNode;
using namespace uikit;

// An HTML document shown in a frame, as a mail body preview is.
class FrameView : public UIView, public UIServedDocument {
 public:
  using UIView::UIView;
  // The markup that the frame's address serves, set by the screen once its view loads.
  std::string html;
  Kind servedKind() const override { return Kind::Frame; }
  std::optional<std::string> servedContent() const override { return html; }
  std::string servedTitle() const override { return "Preview"; }
};

// Builds a download link to the fixture's file and a frame of fixed markup. The file must be set
// before the window loads the view.
class DocumentScreen : public UIViewController {
 public:
  std::filesystem::path file;
  std::shared_ptr<UIDownloadLink> link;
  std::shared_ptr<FrameView> frame;
  void viewDidLoad() override {
    link = make<UIDownloadLink>(Rect::make(0, 80, 375, 44));
    link->title = "Save";
    link->file = file;
    link->contentType = "application/pdf";
    frame = make<FrameView>(Rect::make(0, 130, 375, 300));
    // Holds an inline handler and a script. The preview is expected back byte for byte, with its
    // headers checked further down.
    frame->html = "<p onclick=\"x()\">Hallo \xc3\xa4</p><script>alert(1)</script>";
    view()->addSubview(link);
    view()->addSubview(frame);
  }
};

struct Answer {
  // Keeps -1 when no answer came at all.
  int status = -1;
  httplib::Headers headers;
  std::string body;
};

class DocumentRoutesTest : public testsupport::UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    // The process id in the directory name keeps test processes running side by side from sharing
    // one file.
    directory = std::filesystem::temp_directory_path() / ("tallify-docs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    file = directory / "tallify-report.pdf";
    // The explicit length keeps the bytes past the embedded NUL, so the download must carry binary
    // content intact.
    pdf = std::string("%PDF-1.4\n\0\x01\xff\r\n%%EOF\n", 18);
    std::ofstream(file, std::ios::binary) << pdf;
    screen = std::make_shared<DocumentScreen>();
    screen->file = file;
    window = make<UIWindow>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    std::error_code ec;
    // Uses the error_code overload, so a failed cleanup cannot throw out of TearDown.
    std::filesystem::remove_all(directory, ec);
    UIKitTest::TearDown();
  }

  Answer request(Server& server, const std::string& method, const std::string& path, httplib::Headers headers = {}) {
    return whileServing([&] {
      httplib::Client client("127.0.0.1", server.port());
      // Adds the header only when the server has a token, so the same helper works with and
      // without one.
      if (!server.accessToken().empty()) headers.emplace("X-Tallify-Token", server.accessToken());
      httplib::Result res = method == "GET"    ? client.Get(path, headers)
                            : method == "HEAD" ? client.Head(path, headers)
                                               : client.Post(path, headers, "{}", "application/json");
      return res ? Answer{res->status, res->headers, res->body} : Answer{};
    });
  }
  // Fetches the page's view tree and returns only its "tree" member, where the nodes are.
  json tree(Server& server) { return json::parse(request(server, "GET", "/api/tree").body)["tree"]; }

  std::filesystem::path directory, file;
  std::string pdf;
  std::shared_ptr<DocumentScreen> screen;
  std::shared_ptr<UIWindow> window;
};

TEST_F(DocumentRoutesTest, ServesEachDocumentOnlyToTheServersOwnPageWhileItIsOnScreen) {
  ServerOptions options;
  options.port = 0;
  Server server(options, window);
  // Port 0 lets the system pick a free port, and server.port() reports it.
  ASSERT_TRUE(server.start());
  const std::string own = "http://127.0.0.1:" + std::to_string(server.port());

  const json sent = tree(server);
  const json link = findNode(sent, "download"), frame = findNode(sent, "frame");
  ASSERT_TRUE(link.contains("href") && frame.contains("src")) << sent.dump();
  EXPECT_EQ(link["name"], "tallify-report.pdf");
  EXPECT_EQ(link["title"], "Save");
  EXPECT_EQ(frame["title"], "Preview");
  const std::string href = link["href"], src = frame["src"];
  ASSERT_EQ(href.rfind("/download/", 0), 0u);
  ASSERT_EQ(src.rfind("/mail-preview/", 0), 0u);
  // The token after "/download/" is 64 characters long.
  EXPECT_EQ(href.size(), std::string("/download/").size() + 64);
  // The address stays the same while the view stays.
  EXPECT_EQ(findNode(tree(server), "download")["href"], href);

  struct Case {
    const char* name;
    std::string method, path;
    httplib::Headers headers;
    int status;
  };
  // Has the shape of a real token, so the 404 comes from the lookup and not from the format.
  const std::string unknown = "/download/" + std::string(64, 'a');
  // A request with a same-origin fetch header or the server's own Origin is answered. A foreign
  // Origin, a cross-site fetch or a foreign Host gets 403, and HEAD or POST gets 405. A token used
  // on the other route gets 404. href.substr(10) drops the ten characters of "/download/", which
  // leaves the bare token.
  const std::vector<Case> cases = {
      {"download", "GET", href, {{"Sec-Fetch-Site", "same-origin"}}, 200},
      {"frame", "GET", src, {{"Sec-Fetch-Site", "same-origin"}, {"Origin", own}}, 200},
      {"unknown token", "GET", unknown, {}, 404},
      {"a download token on the frame route", "GET", "/mail-preview/" + href.substr(10), {}, 404},
      {"a path in place of a token", "GET", "/download/..%2F..%2Fetc%2Fpasswd", {}, 404},
      {"foreign origin", "GET", href, {{"Origin", "http://evil.example"}}, 403},
      {"cross-site", "GET", src, {{"Sec-Fetch-Site", "cross-site"}}, 403},
      {"foreign host", "GET", href, {{"Host", "evil.example:80"}}, 403},
      {"HEAD", "HEAD", href, {}, 405},
      {"POST", "POST", src, {}, 405},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(request(server, c.method, c.path, c.headers).status, c.status) << c.name;
  }

  // Carries none of the origin headers, and is still answered.
  const Answer download = request(server, "GET", href);
  EXPECT_EQ(download.body, pdf);
  const Answer preview = request(server, "GET", src);
  EXPECT_EQ(preview.body, screen->frame->html);
  const std::vector<std::tuple<const Answer*, const char*, std::string>> headers = {
      {&download, "Content-Type", "application/pdf"},
      {&download, "Content-Disposition", "attachment; filename=\"tallify-report.pdf\""},
      {&download, "X-Content-Type-Options", "nosniff"},
      {&download, "Cache-Control", "no-store"},
      {&preview, "Content-Type", "text/html; charset=utf-8"},
      {&preview, "Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'self'; sandbox"},
      {&preview, "X-Content-Type-Options", "nosniff"},
      {&preview, "Cache-Control", "no-store"},
      {&preview, "X-Frame-Options", "SAMEORIGIN"},
  };
  for (const auto& [answer, name, value] : headers) {
    // Each header must appear exactly once, not only carry the right value.
    EXPECT_EQ(answer->headers.count(name), 1u) << name;
    auto it = answer->headers.find(name);
    // A missing header is compared as "", so the failure message still names it.
    EXPECT_EQ(it == answer->headers.end() ? "" : it->second, value) << name;
  }

  // The file is read at each request: a new export is what the next download gets.
  const std::string second = "%PDF-1.4\nsecond\n%%EOF\n";
  // Overwrites the file under the same token. Only the file's contents change, not the address.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << second;
  EXPECT_EQ(request(server, "GET", href).body, second);
  // A file gone missing is not found, not an empty PDF.
  std::filesystem::remove(file);
  EXPECT_EQ(request(server, "GET", href).status, 404);
  // Puts the file back so the steps below can download it again.
  std::ofstream(file, std::ios::binary) << pdf;

  // Leaving the screen withdraws the address at once, before the page sees another tree;
  // the next tree without the view drops it for good, and coming back mints a new one.
  screen->link->hidden = true;
  EXPECT_EQ(request(server, "GET", href).status, 404);
  EXPECT_TRUE(findNode(tree(server), "download").is_null());
  screen->link->hidden = false;
  // Showing the link again does not bring back the withdrawn token.
  EXPECT_EQ(request(server, "GET", href).status, 404);
  const json again = findNode(tree(server), "download");
  EXPECT_NE(again.value("href", ""), href);
  // The freshly minted address serves the file again.
  EXPECT_EQ(request(server, "GET", again.value("href", "")).status, 200);
  screen->frame->removeFromSuperview();
  // Taking the frame out of the hierarchy withdraws its address just as hiding the link did.
  EXPECT_EQ(request(server, "GET", src).status, 404);
  server.stop();
}

TEST_F(DocumentRoutesTest, BeyondLoopbackADocumentNeedsTheAccessToken) {
  ServerOptions options;
  options.port = 0;
  options.requireAccessToken = true;
  Server server(options, window);
  ASSERT_TRUE(server.start());
  const std::string href = findNode(tree(server), "download").value("href", "");
  ASSERT_FALSE(href.empty());
  const int withToken = request(server, "GET", href).status;
  // A plain client sends no token header, unlike the fixture's helper.
  const int without = whileServing([&] {
    httplib::Client client("127.0.0.1", server.port());
    auto res = client.Get(href);
    return res ? res->status : -1;
  });
  server.stop();
  EXPECT_EQ(withToken, 200);
  EXPECT_EQ(without, 401);
}

// Quotes, backslashes, CR and LF each become '_', and each byte of a non-ASCII character becomes
// its own '_'. For example, each two-byte é in "résumé.pdf" turns into "__". An empty name becomes
// "download".
TEST(HeaderSafeFileName, KeepsPlainNamesAndReplacesWhatCouldBreakTheHeader) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tallify-report.pdf", "tallify-report.pdf"},
      {"a \"b\".pdf", "a _b_.pdf"},
      {"a\\b\r\nSet-Cookie: x.pdf", "a_b__Set-Cookie: x.pdf"},
      {"r\xc3\xa9sum\xc3\xa9.pdf", "r__sum__.pdf"},
      {"", "download"},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(headerSafeFileName(name), safe) << name;
}

}  // namespace
}  // namespace web
