#include "platform/foundation/SettingsFile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/AnswerInChild.h"
#include "tests/support/NotAFile.h"

namespace foundation {
namespace {

namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tallify-settings-file-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // What the read gave, in one line: the outcome, the length, the reason; run in a child,
  // so that a read that waits or grows fails the case instead of holding the test.
  static std::string readInChild(const fs::path& path, uint64_t cap = kSettingsFileCap) {
    return testsupport::answerInChild([&] {
      const SettingsFile file = readSettingsFile(path, cap);
      const char* outcomes[] = {"Read", "Missing", "NotAFile", "TooLarge", "Unreadable"};
      return std::string(outcomes[static_cast<int>(file.outcome)]) + " " + std::to_string(file.length) + " " +
             std::to_string(file.bytes.size()) + (file.reason.empty() ? "" : " " + file.reason);
    });
  }

  fs::path root_;
};

TEST_F(SettingsFileTest, WhatIsNotARegularFileWithinTheCapIsNamedAndNeverWaitedOn) {
  for (const auto& kind : testsupport::notAFileKinds()) {
    SCOPED_TRACE(kind.what);
    const fs::path path = root_ / (std::string("settings-") + kind.name);
    kind.make(path);
    const std::string outcome = std::string(kind.what).find("8 GiB") != std::string::npos
                                    ? "TooLarge " + std::to_string(uint64_t{8} << 30) + " 0"
                                    : "NotAFile 0 0";
    EXPECT_EQ(readInChild(path), outcome + " " + path.string() + " " + kind.said);
  }

  // A socket cannot even be opened: what it is is named all the same.
  const fs::path socketPath = root_ / "socket";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(readInChild(socketPath), "NotAFile 0 0 " + socketPath.string() + " is a socket, not a file");
  ::close(listener);

  fs::create_symlink(root_ / "nowhere", root_ / "dangling");
  EXPECT_EQ(readInChild(root_ / "dangling"), "Missing 0 0 " + (root_ / "dangling").string() + " does not exist");
}

TEST_F(SettingsFileTest, AFileIsReadWholeUpToTheCapWhateverItsLengthSays) {
  const fs::path full = root_ / "full", over = root_ / "over", empty = root_ / "empty";
  { std::ofstream(full, std::ios::binary) << std::string(kSettingsFileCap, 'x'); }
  testsupport::makeSparseFile(over, kSettingsFileCap + 1);
  { std::ofstream{empty}; }
  ::chmod(full.c_str(), 0640);

  SettingsFile read = readSettingsFile(full);
  EXPECT_TRUE(read.read());
  EXPECT_EQ(read.bytes, std::vector<uint8_t>(kSettingsFileCap, 'x'));
  EXPECT_EQ(read.length, kSettingsFileCap);
  EXPECT_EQ(read.mode & 07777, 0640u) << "the mode of the file read, for the caller's checks";
  EXPECT_EQ(read.bytes.capacity(), kSettingsFileCap) << "no more room than the file takes";
  EXPECT_EQ(readInChild(over), "TooLarge 1048577 0 " + over.string() + " is larger than 1 MiB");
  EXPECT_EQ(readInChild(empty), "Read 0 0");
  EXPECT_EQ(readInChild(full, 1000), "TooLarge 1048576 0 " + full.string() + " is larger than 1000 bytes");

  // A file that claims no length and holds more, as the system's own files do: its length
  // is no guide, the read stops one byte past the cap.
  const std::string status = "/proc/self/status";
  EXPECT_EQ(readInChild(status, 64), "TooLarge 65 0 " + status + " is larger than 64 bytes");
}

}  // namespace
}  // namespace foundation
