#include "platform/web/AccessTokenFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace web
