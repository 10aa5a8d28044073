/*
 * Tests the web server's image route and the camera choice that follows the page's pointer. Each
 * test shows a PhotoScreen in a key window, starts a Server on a free port, and talks to it over
 * HTTP through get, which runs the request inside whileServing. A photo's address is learnt from
 * its image node in the JSON tree at /api/tree, and that address is fetched afterwards. The route
 * answers only for photos in the tree it last sent, so each display change is followed by a tree()
 * call before the photo is fetched.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <span>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Hex.h"
#include "platform/security/Digest.h"
#include "platform/web/Server.h"
#include "tests/platform/web/WebTestSupport.h"
#include "tests/support/UIKitTestSupport.h"

namespace web {
namespace {

using nlohmann::json;
using webtest::whileServing;
using webtest::findNode;
using namespace uikit;

// Its one subview's accessibility label comes back as the image node's alt text.
class PhotoScreen : public UIViewController {
 public:
  std::shared_ptr<ImageScrollView> photoView;
  void viewDidLoad() override {
    photoView = make<ImageScrollView>();
    photoView->frame = Rect::make(0, 64, 375, 500);
    photoView->accessibilityLabel = "The expense's photo";
    view()->addSubview(photoView);
  }
};

// The bytes need not form a real PNG: the tests pass markup and three plain bytes, labelled
// image/png at 3 by 2 pixels, which the node reports as px [3, 2].
std::shared_ptr<UIImage> photo(std::vector<uint8_t> bytes) {
  return std::make_shared<UIImage>(UIImage::Data{std::move(bytes), "image/png", 3, 2});
}

// Gives 64 lower-case hex digits, the form the image addresses use; the same digits in upper case
// are refused below.
std::string sha256Hex(const std::vector<uint8_t>& bytes) {
  return foundation::hexEncode(*security::sha256(std::span<const uint8_t>(bytes)), foundation::HexCase::Lower);
}

struct ImageAnswer {
  int status = -1;
  httplib::Headers headers;
  std::string body;
};

class ImageRouteTest : public testsupport::UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    screen = std::make_shared<PhotoScreen>();
    window = make<UIWindow>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    ServerOptions options;
    // Port 0 lets the system pick a free port, read back later through server->port().
    options.port = 0;
    server = std::make_unique<Server>(options, window);
    ASSERT_TRUE(server->start());
  }
  void TearDown() override {
    // The server goes before the UIKit teardown, while the window it was given still stands.
    server.reset();
    UIKitTest::TearDown();
  }
  ImageAnswer get(const std::string& path, httplib::Headers headers = {}) {
    return whileServing([&] {
      httplib::Client client("127.0.0.1", server->port());
      auto res = client.Get(path, headers);
      // With no answer at all, the status stays -1 and the body stays empty.
      return res ? ImageAnswer{res->status, res->headers, res->body} : ImageAnswer{};
    });
  }
  // The query reaches /api/tree as given, for example ?pointer=coarse, and only the "tree" member
  // is kept.
  json tree(const std::string& query = "") { return json::parse(get("/api/tree" + query).body)["tree"]; }

  std::shared_ptr<PhotoScreen> screen;
  std::shared_ptr<UIWindow> window;
  std::unique_ptr<Server> server;
};

TEST_F(ImageRouteTest, ServesThePhotosOfTheTreeLastSentByContentAddressAndNothingElse) {
  // Bytes that a browser sniffing them would take for a page.
  const std::vector<uint8_t> bytes = {'<', 'h', 't', 'm', 'l', '>', 0, 0xff, 0x89};
  // Loading the view runs viewDidLoad, so photoView exists before display is called on it.
  screen->view();
  screen->photoView->display(photo(bytes));
  const json node = findNode(tree(), "image");
  const std::string address = "/api/image/" + sha256Hex(bytes);
  EXPECT_EQ(node.value("src", ""), address) << node.dump();
  EXPECT_EQ(node["px"], json::array({3, 2}));
  EXPECT_EQ(node.value("alt", ""), "The expense's photo");
  EXPECT_EQ(node.value("zoom", false), true);
  EXPECT_FALSE(node.contains("img"));

  // These headers describe a same-origin image fetch from the page.
  const ImageAnswer served = get(address, {{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Dest", "image"}});
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body, std::string(bytes.begin(), bytes.end()));
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"Content-Type", "image/png"},
           {"X-Content-Type-Options", "nosniff"},
           {"Content-Security-Policy", "default-src 'none'"}}) {
    // Each header must appear exactly once, not merely somewhere among duplicates.
    EXPECT_EQ(served.headers.count(name), 1u) << name;
    auto it = served.headers.find(name);
    EXPECT_EQ(it == served.headers.end() ? "" : it->second, value) << name;
  }

  // The same bytes in a new image object have the same address; other bytes replace them.
  const std::vector<uint8_t> other = {1, 2, 3};
  screen->photoView->display(photo(other));
  const std::string otherAddress = findNode(tree(), "image").value("src", "");
  EXPECT_EQ(otherAddress, "/api/image/" + sha256Hex(other));

  std::string upper = sha256Hex(other);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::string path;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"the photo shown", otherAddress, {}, 200},
      {"a photo no longer in the tree", address, {}, 404},
      {"an unknown digest", "/api/image/" + std::string(64, 'a'), {}, 404},
      {"upper-case digits", "/api/image/" + upper, {}, 404},
      {"a digest cut short", otherAddress.substr(0, otherAddress.size() - 1), {}, 404},
      {"a path", "/api/image/..%2Findex.html", {}, 404},
      {"a named image", "/api/image/icon_film.png", {}, 404},
      {"nothing", "/api/image/", {}, 404},
      {"a foreign origin", otherAddress, {{"Origin", "http://evil.example"}}, 403},
      {"cross-site", otherAddress, {{"Sec-Fetch-Site", "cross-site"}}, 403},
      {"a foreign host", otherAddress, {{"Host", "evil.example:80"}}, 403},
  };
  // Only the shown photo's exact lower-case digest passes; a wrong origin, site or host gives 403
  // even for that address.
  for (const auto& c : cases) EXPECT_EQ(get(c.path, c.headers).status, c.status) << c.name;

  // A named image is sent by name; a hidden view's photo is not served.
  screen->photoView->display(UIImage::imageNamed("icon_film.png"));
  EXPECT_EQ(findNode(tree(), "image").value("img", ""), "icon_film.png");
  screen->photoView->display(photo(other));
  screen->photoView->hidden = true;
  // The tree is sent again without the hidden view's photo, so the route no longer serves it.
  tree();
  EXPECT_EQ(get(otherAddress).status, 404);
}

TEST_F(ImageRouteTest, ThePagesPointerDecidesWhetherTheCameraIsOffered) {
  using Source = UIImagePickerControllerSourceType;
  struct Step {
    const char* query;
    bool camera;
  };
  // Nothing reported yet: no camera; an unknown report changes nothing.
  EXPECT_FALSE(UIImagePickerController::isSourceTypeAvailable(Source::Camera));
  // Order matters: coarse turns the camera on, an empty or bogus report leaves it on, and fine
  // turns it off.
  for (const Step& s : {Step{"?pointer=coarse", true}, Step{"", true}, Step{"?pointer=bogus", true},
                        Step{"?pointer=fine", false}}) {
    tree(s.query);
    EXPECT_EQ(UIImagePickerController::isSourceTypeAvailable(Source::Camera), s.camera) << s.query;
    // The photo library is offered whatever the pointer.
    EXPECT_TRUE(UIImagePickerController::isSourceTypeAvailable(Source::PhotoLibrary)) << s.query;
  }
}

}  // namespace
}  // namespace web
