/*
 * Tests the application's home: where its root comes from (the environment, setCurrent, the scoped
 * temporary home), that each sandbox folder is made when first asked for and an error comes back
 * when it cannot be, that new and secured folders and files end up the owner's alone, and how
 * wasReadableByOthers judges whether another account could have read a file. ScopedEnvironment and
 * ScopedUmask change state the whole process shares for one scope and put it back when it ends, so
 * one case's environment or umask does not reach the tests after it.
 */
#include "platform/foundation/AppHome.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TemporaryAppHome.h"

namespace foundation {
namespace {

namespace fs = std::filesystem;

// Sets or clears environment variables for one scope and puts the old values back.
class ScopedEnvironment {
 public:
  void set(const char* name, const char* value) {
    const char* old = ::getenv(name);
    // The old value is saved before the change; nullopt stands for a variable that was not set, so
    // the destructor unsets it instead of setting it to an empty string.
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    // Restores in reverse order, so a name set twice in one scope ends with its first saved value,
    // the one from before the scope.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(AppHomeTest, CreatesEachSandboxDirectoryOnDemand) {
  testsupport::ScopedTemporaryAppHome temporary;
  AppHome home = AppHome::current();
  EXPECT_EQ(home.root(), temporary.root());

  // Each getter is called while the array is built, so every folder has been asked for, and thus
  // made, before the loop looks at the disk.
  const std::pair<std::optional<fs::path>, const char*> cases[] = {
      {home.documentsDirectory(), "Documents"},
      {home.libraryDirectory(), "Library"},
      {home.applicationSupportDirectory(), "Library/Application Support"},
      {home.preferencesDirectory(), "Library/Preferences"},
      {home.cachesDirectory(), "Library/Caches"},
      {home.temporaryDirectory(), "tmp"},
  };
  for (const auto& [path, relative] : cases) {
    ASSERT_TRUE(path) << relative;
    EXPECT_EQ(*path, temporary.root() / relative);
    bool isDirectory = false;
    EXPECT_TRUE(FileManager::fileExistsAtPath(*path, &isDirectory) && isDirectory) << relative;
  }
}

TEST(AppHomeTest, ReportsADirectoryThatCannotBeCreated) {
  testsupport::ScopedTemporaryAppHome temporary;
  // A regular file where a folder would have to be: making root/file/home/Documents must fail with
  // ENOTDIR, and the error's description names the folder asked for.
  ASSERT_TRUE(FileManager::writeAtomically(std::string_view("x"), temporary.root() / "file"));
  AppHome blocked(temporary.root() / "file" / "home");

  Error error;
  EXPECT_FALSE(blocked.documentsDirectory(&error));
  EXPECT_EQ(error.domain, kPOSIXErrorDomain);
  EXPECT_EQ(error.code, ENOTDIR);
  EXPECT_NE(error.localizedDescription.find("Documents"), std::string::npos);
}

TEST(AppHomeTest, DefaultRootFollowsTheEnvironment) {
  struct Case {
    const char* tallifyHome;
    const char* xdgDataHome;
    const char* home;
    const char* expected;
  };
  // The cases show the order of choice: a non-empty TALLIFY_HOME as it is; an empty one counts as
  // unset; then XDG_DATA_HOME with tallify appended, but only when absolute; otherwise
  // HOME/.local/share/tallify.
  const Case cases[] = {
      {"/srv/tallify", "/data", "/home/u", "/srv/tallify"},
      {"", "/data", "/home/u", "/data/tallify"},
      {nullptr, "relative/data", "/home/u", "/home/u/.local/share/tallify"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/share/tallify"},
  };
  for (const auto& c : cases) {
    // A fresh scope per case, so each case starts from the values the process had and not from the
    // case before.
    ScopedEnvironment environment;
    environment.set("TALLIFY_HOME", c.tallifyHome);
    environment.set("XDG_DATA_HOME", c.xdgDataHome);
    environment.set("HOME", c.home);
    EXPECT_EQ(AppHome::defaultRoot(), fs::path(c.expected)) << c.expected;
  }
}

TEST(AppHomeTest, SetCurrentMakesTheRootAbsoluteAndTheScopeRestoresIt) {
  fs::path before = AppHome::current().root();
  {
    testsupport::ScopedTemporaryAppHome temporary;
    AppHome::setCurrent("relative/home");
    EXPECT_TRUE(AppHome::current().root().is_absolute());
    // A relative root is taken against the working directory when it is set, not when it is used.
    EXPECT_EQ(AppHome::current().root(), fs::current_path() / "relative/home");
  }
  // Leaving the temporary home's scope brings back the root from before it, even though setCurrent
  // was called inside.
  EXPECT_EQ(AppHome::current().root(), before);
}

}  // namespace
}  // namespace foundation

namespace foundation {
namespace {

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  // lstat gives a link's own mode, not its target's; a missing path gives 0, which no expected
  // mode equals, so absence fails the check.
  if (::lstat(path.c_str(), &info) != 0) return 0;
  // Keeps the permission bits with setuid, setgid and sticky, and drops the file-type bits.
  return info.st_mode & 07777;
}

// Sets the process's umask for one scope (the common 022 lets new files be read by all).
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(AppHomeTest, AFreshHomeAndItsPreferencesAreTheOwnersAlone) {
  // With umask 022 new folders would be 0755, so getting 0700 shows the home sets the mode itself
  // instead of leaning on the umask.
  ScopedUmask umask(022);
  testsupport::ScopedTemporaryAppHome temporary;
  const AppHome home(temporary.root() / "fresh");
  ASSERT_TRUE(home.preferencesDirectory());
  ASSERT_TRUE(home.documentsDirectory());
  // The empty relative path checks the root folder itself.
  for (const char* relative : {"", "Library", "Library/Preferences", "Documents"}) {
    EXPECT_EQ(modeOf(home.root() / relative), 0700u) << relative;
  }
  // The preferences make their own folders in a home that has none yet.
  ASSERT_FALSE(FileManager::fileExistsAtPath(temporary.root() / "Library"));
  auto& defaults = UserDefaults::standard();
  defaults.setInteger(7, "answer");
  ASSERT_TRUE(defaults.synchronize());
  auto files = FileManager::contentsOfDirectoryAtPath(temporary.home().pathFor(AppHome::Directory::Preferences));
  ASSERT_TRUE(files && !files->empty());
  EXPECT_EQ(modeOf(temporary.root() / "Library"), 0700u);
  EXPECT_EQ(modeOf(temporary.root() / "Library" / "Preferences"), 0700u);
  for (const auto& name : *files) {
    EXPECT_EQ(modeOf(temporary.home().pathFor(AppHome::Directory::Preferences) / name), 0600u) << name;
  }
}

TEST(AppHomeTest, SecureNarrowsAnExistingHomeAndLeavesLinksAlone) {
  ScopedUmask umask(022);
  testsupport::ScopedTemporaryAppHome temporary;
  const fs::path root = temporary.root() / "old";
  fs::create_directories(root / "Documents");
  fs::permissions(root, fs::perms(0755));
  fs::permissions(root / "Documents", fs::perms(0755));
  ASSERT_TRUE(FileManager::writeAtomically(std::string_view("x"), root / "Documents" / "Tallify.sqlite", nullptr, 0644));
  ASSERT_TRUE(FileManager::writeAtomically(std::string_view("x"), temporary.root() / "outside", nullptr, 0644));
  fs::create_symlink(temporary.root() / "outside", root / "Documents" / "link");

  auto narrowing = AppHome(root).secure({root / "Documents"});
  ASSERT_TRUE(narrowing);
  // Three: the root, Documents and Tallify.sqlite; the link is not followed, so outside keeps its
  // 0644.
  EXPECT_EQ(narrowing->narrowed.size(), 3u);
  EXPECT_TRUE(narrowing->failed.empty());
  EXPECT_EQ(modeOf(root), 0700u);
  EXPECT_EQ(modeOf(root / "Documents"), 0700u);
  EXPECT_EQ(modeOf(root / "Documents" / "Tallify.sqlite"), 0600u);
  EXPECT_EQ(modeOf(temporary.root() / "outside"), 0644u);
  // A second start finds nothing to narrow; a missing home is made private.
  auto again = AppHome(root).secure({root / "Documents"});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->narrowed.empty());
  ASSERT_TRUE(AppHome(temporary.root() / "new").secure({}));
  EXPECT_EQ(modeOf(temporary.root() / "new"), 0700u);
}

// A folder narrowed becomes its owner's to list too, so what another account put in it
// while it was open can be seen; files keep the owner's bits they had, and what offers
// others nothing is left as it is.
TEST(AppHomeTest, AFolderNarrowedBecomesItsOwnersToList) {
  testsupport::ScopedTemporaryAppHome temporary;
  const fs::path root = temporary.root() / "home";
  const fs::path documents = root / "Documents";
  const struct {
    const char* name;
    bool folder;
    // Folders with any bits for others lose them and gain the owner's read, write and search (0333
    // and 0077 both give 0700); 0300 offers others nothing and stays; a file only loses others'
    // bits, 0266 giving 0200.
    unsigned before, after;
  } cases[] = {
      {"a folder others may search and write", true, 0333, 0700},
      {"a folder only others may use", true, 0077, 0700},
      {"a folder the owner may only search", true, 0300, 0300},
      {"a file open to others", false, 0266, 0200},
  };
  fs::create_directories(documents);
  for (const auto& c : cases) {
    const fs::path item = documents / c.name;
    if (c.folder) {
      fs::create_directory(item);
    } else {
      std::ofstream(item) << "x";
    }
    fs::permissions(item, fs::perms(c.before));
  }
  ASSERT_TRUE(AppHome(root).secure({documents}));
  for (const auto& c : cases) {
    EXPECT_EQ(modeOf(documents / c.name), c.after) << c.name;
    // Gives the owner full access back, since 0300 leaves the folder unlistable and 0200 leaves
    // the file unreadable even to its owner.
    fs::permissions(documents / c.name, fs::perms(c.folder ? 0700 : 0600));
  }
}

// The home's own path may be the user's link to it: the folder it leads to is the home,
// judged and narrowed as such (a link's own mode says nothing).
TEST(AppHomeTest, AHomeReachedThroughALinkIsJudgedAndNarrowedByItsFolder) {
  ScopedUmask umask(022);
  testsupport::ScopedTemporaryAppHome temporary;
  const fs::path folder = temporary.root() / "real";
  const fs::path support = folder / "Library" / "Application Support";
  fs::create_directories(support);
  ASSERT_TRUE(FileManager::writeAtomically(std::string_view("x"), support / "AccessToken", nullptr, 0644));
  fs::create_symlink(folder, temporary.root() / "linked");
  const AppHome home(temporary.root() / "linked");
  const fs::path token = home.root() / "Library" / "Application Support" / "AccessToken";
  // With the real folder closed to others, a 0644 file inside is still out of their reach.
  fs::permissions(folder, fs::perms(0700));
  EXPECT_FALSE(home.wasReadableByOthers(token)) << "the home's folder keeps others out";
  fs::permissions(folder, fs::perms(0755));
  EXPECT_TRUE(home.wasReadableByOthers(token));
  // Secured through the link, the folder it leads to becomes 0700 and the token 0600.
  ASSERT_TRUE(home.secure({home.root() / "Library"}));
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(support / "AccessToken"), 0600u);
}

// Another account can read a file when it may pass every folder from the root down to it
// and read the file, as the group's member or as anyone; listing a folder is not needed.
TEST(AppHomeTest, AFileWasReadableByOthersWhenEveryFolderDownToItAndTheFileLetThemIn) {
  testsupport::ScopedTemporaryAppHome temporary;
  const AppHome home(temporary.root() / "home");
  const fs::path folder = home.root() / "Library" / "Application Support";
  const fs::path file = folder / "AccessToken";
  fs::create_directories(folder);
  ASSERT_TRUE(FileManager::writeAtomically(std::string_view("x"), file, nullptr, 0600));
  const struct {
    unsigned root, library, support, file;
    bool readable;
  } cases[] = {
      {0777, 0777, 0777, 0644, true},  {0755, 0700, 0700, 0600, false}, {0755, 0755, 0755, 0600, false},
      {0755, 0755, 0700, 0644, false}, {0700, 0755, 0755, 0644, false}, {0750, 0750, 0750, 0640, true},
      {0711, 0711, 0711, 0604, true},
  };
  for (const auto& c : cases) {
    fs::permissions(file, fs::perms(c.file));
    fs::permissions(folder, fs::perms(c.support));
    fs::permissions(folder.parent_path(), fs::perms(c.library));
    fs::permissions(home.root(), fs::perms(c.root));
    EXPECT_EQ(home.wasReadableByOthers(file), c.readable)
        << std::oct << c.root << " " << c.library << " " << c.support << " " << c.file;
  }
  // Nothing there, or not in the home: nothing to have been read.
  EXPECT_FALSE(home.wasReadableByOthers(folder / "missing"));
  ASSERT_TRUE(FileManager::writeAtomically(std::string_view("x"), temporary.root() / "outside", nullptr, 0644));
  EXPECT_FALSE(home.wasReadableByOthers(temporary.root() / "outside"));
  // Puts the root back to 0700 after the last case left it 0711.
  fs::permissions(home.root(), fs::perms(0700));
}

}  // namespace
}  // namespace foundation
