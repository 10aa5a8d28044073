// How long a home may be for the databases kept in it: the longest home the arithmetic
// allows holds a database the installed store library opens, and one byte more does not;
// and a home is measured as the library sees it, its links resolved.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/HomePathLength.h"
#include "platform/sqlite/Database.h"
#include "tests/app/PathOfLength.h"
#include "tests/app/ProgramHome.h"

namespace tallify {
namespace {

namespace fs = std::filesystem;

class HomePathLength : public testsupport::ProgramHomeTest {
 protected:
  // root_ as the library sees it, so that a home's path below it is measured exactly.
  fs::path base() const { return fs::canonical(root_); }
};

// In both journal modes, a database at `below` opens and takes a write in a home of
// longestHomeFor(below) bytes, and does not in a home one byte longer.
TEST_F(HomePathLength, TheLongestHomeHoldsADatabaseAndOneByteMoreDoesNot) {
  const fs::path belows[] = {"Documents/Tallify.sqlite", "Library/Application Support/Vorare/Measurement/a.sql"};
  int run = 0;
  for (const fs::path& below : belows) {
    for (const char* mode : {"DELETE", "WAL"}) {
      for (const size_t past : {0, 1}) {
        SCOPED_TRACE(below.string() + ", " + mode + ", " + std::to_string(past) + " byte(s) past the longest");
        const fs::path home = testsupport::pathOfLength(base() / std::to_string(++run), longestHomeFor(below) + past);
        const fs::path file = home / below;
        ASSERT_TRUE(fs::create_directories(file.parent_path()));
        foundation::Error error;
        auto database = sqlite::Database::open(file, {}, &error);
        const bool written =
            database && database->exec(std::string("PRAGMA journal_mode=") + mode + "; CREATE TABLE t(x);" +
                                           "INSERT INTO t VALUES (1);",
                                       &error);
        EXPECT_EQ(written, past == 0) << file.native().size() << " bytes: " << error.localizedDescription;
      }
    }
  }
  EXPECT_EQ(longestHomeFor(fs::path(std::string(kDatabasePathLimit, 'f'))), 0u);
}

// A home is measured where it leads: through a link to a folder, and, not made yet, from
// its nearest existing folder with the rest as it will be made.
TEST_F(HomePathLength, AHomeIsMeasuredWithItsLinksResolved) {
  const fs::path real = testsupport::pathOfLength(base() / "real", 300);
  ASSERT_TRUE(fs::create_directories(real));
  fs::create_directory_symlink(real, base() / "link");
  const fs::path link = base() / "link";
  const struct {
    const char* name;
    fs::path home;
    fs::path measured;
  } cases[] = {
      {"a home that is a link", link, real},
      {"a home not made yet below a link", link / "new" / "home", real / "new" / "home"},
      {"a home not made yet that climbs back", link / "new" / ".." / "home", real / "home"},
      {"a home ending in a separator", link / "new" / "", real / "new"},
      {"a home as it is", real, real},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolvedHome(c.home).native(), c.measured.native());
  }
}

}  // namespace
}  // namespace tallify
