// The running program and its app home: one program per home.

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

}  // namespace
}  // namespace tallify
