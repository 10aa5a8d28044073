// The address the program prints when told where to listen: one that answers on this
// machine, opened as a browser opens it (the Host it names, the token it carries).

#include <gtest/gtest.h>

#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/app/TallifyProcess.h"
#include "tests/platform/web/WebTestSupport.h"

namespace {

namespace fs = std::filesystem;

// "http://AUTHORITY/?token=TOKEN" taken apart.
struct PrintedAddress {
  std::string authority, token;
};

std::optional<PrintedAddress> parsePrinted(const std::string& output) {
  const std::string line = "Tallify is running at http://", query = "/?token=";
  const size_t at = output.find(line);
  if (at == std::string::npos) return std::nullopt;
  const size_t start = at + line.size();
  const size_t end = output.find('\n', start);
  const std::string address = output.substr(start, end == std::string::npos ? end : end - start);
  const size_t tokenAt = address.find(query);
  if (tokenAt == std::string::npos) return std::nullopt;
  return PrintedAddress{address.substr(0, tokenAt), address.substr(tokenAt + query.size())};
}

class ListenProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TALLIFY_APP")) GTEST_SKIP() << "TALLIFY_APP names no program";
    std::string pattern = (fs::temp_directory_path() / "tallify-listen-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    root = pattern;
  }
  void TearDown() override {
    if (!root.empty()) fs::remove_all(root);
  }
  fs::path root;
};

// On every IPv6 interface (::, a socket that takes IPv6 alone) the program prints the IPv6
// loopback address, and that address answers: the token it carries opens the page, whose
// cookie then brings the tree, all under the Host a browser sends for it.
TEST_F(ListenProgramTest, OnEveryIPv6InterfaceThePrintedAddressAnswers) {
  if (!webtest::hasIPv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback address (::1) to open";
  testsupport::TallifyProcess program(root / "home", {"--listen", "::"}, {});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.waitForOutput("/?token=")) << program.output();
  const auto printed = parsePrinted(program.output());
  ASSERT_TRUE(printed) << program.output();
  const std::string prefix = "[::1]:";
  ASSERT_EQ(printed->authority.rfind(prefix, 0), 0u) << program.output();
  const int port = std::stoi(printed->authority.substr(prefix.size()));
  ASSERT_EQ(printed->token.size(), 64u);

  httplib::Client client("::1", port);
  client.set_read_timeout(std::chrono::seconds(60));
  const httplib::Headers host = {{"Host", printed->authority}};
  auto opened = client.Get("/?token=" + printed->token, host);
  ASSERT_TRUE(opened) << "nothing answers at " << printed->authority;
  EXPECT_EQ(opened->status, 303);
  const std::string setCookie = opened->get_header_value("Set-Cookie");
  const std::string cookie = setCookie.substr(0, setCookie.find(';'));
  EXPECT_EQ(cookie, "tallify_token_" + std::to_string(port) + "=" + printed->token);
  httplib::Headers withCookie = host;
  withCookie.emplace("Cookie", cookie);
  auto page = client.Get("/", withCookie);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  auto tree = client.Get("/api/tree", withCookie);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->status, 200);
  EXPECT_EQ(program.stop(), 0);
}

}  // namespace
