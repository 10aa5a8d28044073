// The running program and its app home: one program per home, and an access token that
// other users could read replaced by a new one.

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "tests/app/ProgramHome.h"
#include "tests/app/TallifyProcess.h"

namespace tallify {
namespace {

namespace fs = std::filesystem;
using testsupport::TallifyProcess;

constexpr const char* kAddressLine = "Tallify is running at ";

// The address a program printed: "http://127.0.0.1:PORT/?token=TOKEN".
struct Address {
  int port = 0;
  std::string token;
};
std::optional<Address> printedAddress(const std::string& output) {
  const size_t at = output.find(kAddressLine);
  if (at == std::string::npos) return std::nullopt;
  const size_t from = at + std::string(kAddressLine).size();
  const std::string line = output.substr(from, output.find('\n', from) - from);
  const std::string start = "http://127.0.0.1:", query = "/?token=";
  const size_t tokenAt = line.find(query);
  if (line.rfind(start, 0) != 0 || tokenAt == std::string::npos) return std::nullopt;
  return Address{std::stoi(line.substr(start.size(), tokenAt - start.size())), line.substr(tokenAt + query.size())};
}

std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The status the program on `port` answers a request for its tree with `token`.
int treeStatusWith(int port, const std::string& token) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(std::chrono::seconds(60));
  auto answer = client.Get("/api/tree", {{"X-Tallify-Token", token}});
  return answer ? answer->status : -1;
}

using HomeRunningProgram = testsupport::ProgramHomeTest;

// A second start on a home in use is refused: it says which program holds the home and
// ends with status 1 before it reads or changes anything there (the store's bytes stay as
// they are, and a file left open to others is not narrowed). The lock goes with its holder,
// however that ends: after a SIGKILL the next start takes the home.
TEST_F(HomeRunningProgram, OneProgramPerHomeAndAKilledHolderLetsTheNextOneIn) {
  TallifyProcess holder(home_, {}, {});
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(holder.waitForOutput(kAddressLine)) << holder.output();
  const auto address = printedAddress(holder.output());
  ASSERT_TRUE(address) << holder.output();
  const fs::path store = home_ / "Documents" / "Tallify.sqlite";
  const std::string storeBytes = bytesOf(store);
  ASSERT_FALSE(storeBytes.empty());
  const fs::path note = home_ / "Documents" / "note.txt";
  std::ofstream(note) << "open to others\n";
  fs::permissions(note, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  {
    TallifyProcess second(home_, {}, {});
    ASSERT_TRUE(second.started());
    EXPECT_FALSE(second.waitForOutput(kAddressLine)) << "it serves beside the holder";
    EXPECT_EQ(second.stop(), 1) << second.output();
    const std::string said = "another Tallify is using this home, " + home_.string() + ", at http://127.0.0.1:" +
                             std::to_string(address->port) + "/.";
    EXPECT_NE(second.output().find(said), std::string::npos) << second.output();
    EXPECT_EQ(second.output().find(address->token), std::string::npos) << "the holder's token is not shown";
  }
  EXPECT_EQ(bytesOf(store), storeBytes);
  EXPECT_EQ(fs::status(note).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(treeStatusWith(address->port, address->token), 200) << "the holder serves on";

  holder.killNow();
  TallifyProcess next(home_, {}, {});
  ASSERT_TRUE(next.started());
  EXPECT_TRUE(next.waitForOutput(kAddressLine)) << next.output();
  EXPECT_EQ(next.stop(), 0) << next.output();
}

// A token that other users could read (every folder down to it searchable by them, and
// the file readable) may have been read: the start that narrows the home makes a new one,
// says so, and the old address is refused. A home merely wider than the folders and file
// of its token keeps the token, so its printed address stays the same.
TEST_F(HomeRunningProgram, ATokenOthersCouldReadIsReplaced) {
  const fs::path library = home_ / "Library";
  const fs::path support = library / "Application Support";
  const fs::path tokenFile = support / "AccessToken";
  const char* kReplacedSentence = "they could read the access token, so it is replaced by a new one";
  using P = fs::perms;
  const P folder0777 = P::all, folder0755 = P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec,
          folder0750 = P::owner_all | P::group_read | P::group_exec, folder0700 = P::owner_all;
  const P file0644 = P::owner_read | P::owner_write | P::group_read | P::others_read,
          file0640 = P::owner_read | P::owner_write | P::group_read, file0600 = P::owner_read | P::owner_write;
  const struct {
    const char* name;
    P home, library, support, token;
    bool replaced;
  } cases[] = {
      {"folders 0777, token 0644", folder0777, folder0777, folder0777, file0644, true},
      {"home 0755 over a private token", folder0755, folder0700, folder0700, file0600, false},
      {"a token 0644 behind a private folder", folder0755, folder0755, folder0700, file0644, false},
      {"folders 0755, token 0600", folder0755, folder0755, folder0755, file0600, false},
      {"readable by the group", folder0750, folder0750, folder0750, file0640, true},
  };

  std::string token;
  {
    TallifyProcess first(home_, {}, {});
    ASSERT_TRUE(first.waitForOutput(kAddressLine)) << first.output();
    token = printedAddress(first.output()).value_or(Address{}).token;
    ASSERT_EQ(first.stop(), 0);
  }
  ASSERT_EQ(token.size(), 64u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::permissions(tokenFile, c.token);
    fs::permissions(support, c.support);
    fs::permissions(library, c.library);
    fs::permissions(home_, c.home);
    TallifyProcess program(home_, {}, {});
    ASSERT_TRUE(program.waitForOutput(kAddressLine)) << program.output();
    const auto address = printedAddress(program.output());
    ASSERT_TRUE(address) << program.output();
    EXPECT_NE(program.output().find("took the access of other users away"), std::string::npos) << program.output();
    EXPECT_EQ(program.output().find(kReplacedSentence) != std::string::npos, c.replaced) << program.output();
    EXPECT_EQ(address->token != token, c.replaced);
    EXPECT_EQ(fs::status(tokenFile).permissions() & P::all, file0600);
    EXPECT_EQ(treeStatusWith(address->port, address->token), 200);
    if (c.replaced) {
      EXPECT_EQ(treeStatusWith(address->port, token), 401) << "the old token is refused";
    }
    EXPECT_EQ(program.stop(), 0);
    token = address->token;
  }
}

}  // namespace
}  // namespace tallify
