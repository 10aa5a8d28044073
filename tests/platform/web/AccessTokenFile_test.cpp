#include "platform/web/AccessTokenFile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/TemporaryAppHome.h"

namespace web {
namespace {

namespace fs = std::filesystem;

unsigned modeOf(const fs::path& path) {
  struct stat facts {};
  return ::lstat(path.c_str(), &facts) == 0 ? facts.st_mode & 07777 : 0;
}

// The token is kept across reads; a replacement is a new one, kept from then on, and the
// file stays the owner's alone. A link where the file should be is left as it is.
TEST(AccessTokenFileTest, AReplacedTokenIsNewAndKeptAndALinkIsNeverReplaced) {
  testsupport::ScopedTemporaryAppHome temporary;
  const fs::path file = temporary.root() / "AccessToken";
  const auto made = accessTokenFromFile(file);
  ASSERT_TRUE(made && isAccessToken(*made));
  EXPECT_EQ(accessTokenFromFile(file), made);

  fs::permissions(file, fs::perms(0644));
  const auto replaced = replaceAccessTokenInFile(file);
  ASSERT_TRUE(replaced && isAccessToken(*replaced));
  EXPECT_NE(replaced, made);
  EXPECT_EQ(accessTokenFromFile(file), replaced);
  EXPECT_EQ(modeOf(file), 0600u);

  const fs::path link = temporary.root() / "Linked";
  fs::create_symlink(file, link);
  foundation::Error error;
  EXPECT_FALSE(replaceAccessTokenInFile(link, &error));
  EXPECT_FALSE(error.localizedDescription.empty());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(accessTokenFromFile(file), replaced);
}

// What stands where the token belongs and is no file of the user's is neither read nor
// replaced, and the error says what it is and what to do, without holding the start: a
// link, a FIFO (which a reader would wait on for ever, or read another program's bytes
// from), a folder.
TEST(AccessTokenFileTest, ALinkAFifoOrAFolderIsRefusedSayingWhatItIs) {
  testsupport::ScopedTemporaryAppHome temporary;
  const fs::path real = temporary.root() / "Real";
  ASSERT_TRUE(accessTokenFromFile(real));
  const fs::path link = temporary.root() / "Linked";
  fs::create_symlink(real, link);
  const fs::path fifo = temporary.root() / "Fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A writer holds the FIFO with bytes in it, so a reader neither waits nor finds it empty.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "x\n", 2), 2);
  const fs::path folder = temporary.root() / "Folder";
  fs::create_directory(folder);
  const struct {
    fs::path path;
    const char* says;
    fs::file_type stays;
  } cases[] = {
      {link, " is a symbolic link", fs::file_type::symlink},
      {fifo, " is a FIFO, not a regular file", fs::file_type::fifo},
      {folder, " is a folder, not a regular file", fs::file_type::directory},
  };
  for (const auto& c : cases) {
    for (bool replacing : {false, true}) {
      foundation::Error error;
      EXPECT_FALSE(replacing ? replaceAccessTokenInFile(c.path, &error) : accessTokenFromFile(c.path, &error))
          << c.path;
      const std::string said = error.localizedDescription;
      EXPECT_EQ(said.rfind("the access token " + c.path.string() + c.says, 0), 0u) << said;
      EXPECT_NE(said.find("then start Tallify again"), std::string::npos) << said;
      EXPECT_EQ(fs::symlink_status(c.path).type(), c.stays) << c.path;
    }
  }
  ::close(writer);
}

// Reads the token at `file` with the limit on open files lowered to the descriptors the
// process holds, then says what came of it on standard error and ends the process.
[[noreturn]] void readTokenWithNoDescriptorFree(const fs::path& file) {
  // The lowest free descriptor becomes the limit: the next open finds none.
  const int lowest = ::dup(STDERR_FILENO);
  ::close(lowest);
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const rlimit none{static_cast<rlim_t>(lowest), limit.rlim_max};
  ::setrlimit(RLIMIT_NOFILE, &none);
  foundation::Error error;
  const bool read = accessTokenFromFile(file, &error).has_value();
  ::setrlimit(RLIMIT_NOFILE, &limit);
  std::fprintf(stderr, "%s %s\n", read ? "read" : "not read", error.localizedDescription.c_str());
  std::_Exit(0);
}

// A token that cannot be read for want of a descriptor says so with the limit on open files,
// so that whoever started the program knows which one to raise. In a child, whose limit is
// lowered.
TEST(AccessTokenFileDeathTest, ATokenUnreadableForWantOfADescriptorNamesTheLimit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testsupport::ScopedTemporaryAppHome temporary;
  const fs::path file = temporary.root() / "AccessToken";
  ASSERT_TRUE(accessTokenFromFile(file));
  EXPECT_EXIT(readTokenWithNoDescriptorFree(file), ::testing::ExitedWithCode(0),
              "not read cannot read the access token .*: too many open files; the limit on open files "
              "\\(ulimit -n\\) is [0-9]+\n");
}

}  // namespace
}  // namespace web
