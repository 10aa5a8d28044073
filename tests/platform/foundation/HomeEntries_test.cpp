#include "platform/foundation/HomeEntries.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/FolderChain.h"
#include "tests/support/FreeDescriptors.h"
#include "tests/support/TemporaryAppHome.h"

namespace foundation {
namespace {

namespace fs = std::filesystem;
using EntryKind = StrangeHomeEntry::Kind;

struct stat factsOf(mode_t mode, uid_t owner) {
  struct stat facts {};
  facts.st_mode = mode;
  facts.st_uid = owner;
  facts.st_nlink = 1;
  return facts;
}

// The check of one entry by its facts, as any account finds them: a link is refused unless
// it is a settings file the user links, and even then when another account made it; an
// entry of another account is refused unless the program replaces it whoever owns it; a
// FIFO, socket or device is refused; the user's own files and folders pass.
TEST(HomeEntriesTest, AnEntryIsTheUsersOwnFileOrFolderUnlessTheRulesSayOtherwise) {
  const uid_t me = ::geteuid(), other = me + 1;
  const fs::path settings = "/home/Library/AppEnvironment.plist", token = "/home/Library/AccessToken",
                 plain = "/home/Documents/Tallify.sqlite";
  HomeEntryRules rules;
  rules.mayBeLinks = {settings};
  rules.mayBelongToOthers = {token};
  const struct {
    const char* name;
    fs::path path;
    mode_t mode;
    uid_t owner;
    std::optional<EntryKind> found;
  } cases[] = {
      {"a file of the user's", plain, S_IFREG | 0600, me, std::nullopt},
      {"a folder of the user's, however wide", "/home/Documents", S_IFDIR | 0777, me, std::nullopt},
      {"a link of the user's", plain, S_IFLNK | 0777, me, EntryKind::Link},
      {"another account's link", plain, S_IFLNK | 0777, other, EntryKind::Link},
      {"another account's file", plain, S_IFREG | 0600, other, EntryKind::OtherOwner},
      {"another account's folder", "/home/Documents", S_IFDIR | 0700, other, EntryKind::OtherOwner},
      {"a FIFO", plain, S_IFIFO | 0600, me, EntryKind::NotFileOrFolder},
      {"a socket", plain, S_IFSOCK | 0600, me, EntryKind::NotFileOrFolder},
      {"a device", plain, S_IFCHR | 0600, me, EntryKind::NotFileOrFolder},
      {"a settings file the user links", settings, S_IFLNK | 0777, me, std::nullopt},
      {"a settings link another account made", settings, S_IFLNK | 0777, other, EntryKind::Link},
      {"a token another account owns", token, S_IFREG | 0644, other, std::nullopt},
      {"a token that is a link", token, S_IFLNK | 0777, other, EntryKind::Link},
      {"a token that is a FIFO", token, S_IFIFO | 0644, other, EntryKind::NotFileOrFolder},
  };
  for (const auto& c : cases) {
    const auto strange = strangeHomeEntry(c.path, factsOf(c.mode, c.owner), rules);
    ASSERT_EQ(strange.has_value(), c.found.has_value()) << c.name;
    if (!strange) continue;
    EXPECT_EQ(strange->kind, *c.found) << c.name;
    EXPECT_EQ(strange->path, c.path) << c.name;
  }
  // Where the program keeps a file of its own, a folder is wrong too.
  EXPECT_FALSE(strangeHomeFile(plain, factsOf(S_IFREG | 0600, me)));
  const auto folder = strangeHomeFile(plain, factsOf(S_IFDIR | 0700, me));
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->kind, EntryKind::NotFileOrFolder);
}

// Each message names the entry, says what is wrong in plain words and what to do.
TEST(HomeEntriesTest, TheMessageNamesTheEntryWhatIsWrongAndWhatToDo) {
  const fs::path path = "/home/Documents";
  const struct {
    EntryKind kind;
    mode_t mode;
    std::string says;
  } cases[] = {
      {EntryKind::Link, S_IFLNK, "is a symbolic link"},
      {EntryKind::OtherOwner, S_IFDIR, "belongs to "},
      {EntryKind::NotFileOrFolder, S_IFIFO, "is a FIFO, not a regular file"},
      {EntryKind::NotFileOrFolder, S_IFDIR, "is a folder, not a regular file"},
      {EntryKind::MoreNames, S_IFREG, "has 2 names (hard links)"},
      {EntryKind::Unlisted, S_IFDIR, "is a folder Tallify cannot list"},
      {EntryKind::TooDeep, S_IFDIR, "lies more than " + std::to_string(kDeepestHomeFolder) + " folders deep"},
      {EntryKind::TooLong, S_IFDIR, "holds entries whose paths are longer than this system takes"},
  };
  for (const auto& c : cases) {
    auto facts = factsOf(c.mode | 0600, 4242);
    facts.st_nlink = 2;
    const std::string message = StrangeHomeEntry::made(path, c.kind, facts).message();
    EXPECT_EQ(message.rfind(path.string() + " ", 0), 0u) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_NE(message.find("then start Tallify again."), std::string::npos) << message;
  }
  EXPECT_NE(StrangeHomeEntry::made(path, EntryKind::OtherOwner, factsOf(S_IFDIR, 0)).message().find("(user ID 0)"),
            std::string::npos);
}

class HomeEntriesOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = temporary_.root() / "home";
    for (const char* folder : {"Documents", "Library/Application Support", "Library/Caches/deep", "tmp"}) {
      fs::create_directories(home_ / folder);
    }
    std::ofstream(home_ / "Documents" / "Tallify.sqlite") << "store";
    fs::create_directories(temporary_.root() / "elsewhere");
    rules_.places = {home_ / "tallify.lock", home_ / "Documents", home_ / "Library", home_ / "tmp"};
    rules_.mayBeLinks = {home_ / "Library" / "Application Support" / "smtp.json"};
    rules_.mayBelongToOthers = {home_ / "Library" / "Application Support" / "AccessToken"};
  }
  std::optional<StrangeHomeEntry> first() const { return firstStrangeHomeEntry(AppHome(home_), rules_); }

  testsupport::ScopedTemporaryAppHome temporary_;
  fs::path home_;
  HomeEntryRules rules_;
};

// The home's own path may be the user's link, and so may the settings the program only
// reads; a link anywhere else in the program's places, at any depth, is found, the first
// in name order. Entries outside the places (the receipts' folder) are not the program's
// to judge.
TEST_F(HomeEntriesOnDisk, FindsALinkAtAnyDepthOfThePlacesButNotTheRootOrTheSettings) {
  const fs::path linkedHome = temporary_.root() / "linked-home";
  fs::create_symlink(home_, linkedHome);
  fs::create_symlink(temporary_.root() / "elsewhere" / "smtp.json", rules_.mayBeLinks[0]);
  fs::create_symlink(temporary_.root() / "elsewhere", home_ / "StoreKit");
  EXPECT_FALSE(first());
  HomeEntryRules throughLink = rules_;
  for (auto* list : {&throughLink.places, &throughLink.mayBeLinks, &throughLink.mayBelongToOthers}) {
    for (auto& path : *list) path = linkedHome / path.lexically_relative(home_);
  }
  EXPECT_FALSE(firstStrangeHomeEntry(AppHome(linkedHome), throughLink));

  fs::create_symlink(temporary_.root() / "elsewhere", home_ / "Library" / "Caches" / "deep" / "z");
  fs::create_symlink(temporary_.root() / "elsewhere", home_ / "tmp" / "a");
  auto found = first();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, home_ / "Library" / "Caches" / "deep" / "z");
  EXPECT_EQ(found->kind, EntryKind::Link);

  fs::remove(home_ / "Documents" / "Tallify.sqlite");
  fs::remove(home_ / "Documents");
  fs::create_symlink(temporary_.root() / "elsewhere", home_ / "Documents");
  found = first();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, home_ / "Documents");
  EXPECT_TRUE(fs::is_empty(temporary_.root() / "elsewhere"));
}

// A chain of folders deeper than the examination goes, or whose paths the system does not
// take, is found where the examination stops, whether unlisted folders are passed over or
// not: no narrowing makes it examinable.
TEST_F(HomeEntriesOnDisk, FindsAChainTooDeepOrTooLongToExamineWhateverItDoesWithUnlistedFolders) {
  const fs::path tmp = home_ / "tmp";
  fs::path deepest = tmp;
  for (int level = 0; level <= kDeepestHomeFolder; ++level) deepest /= "d";
  const std::string longName(250, 'n');
  const struct {
    const char* name;
    std::string folder;
    int depth;
    EntryKind kind;
  } cases[] = {
      {"3,000 deep", "d", 3000, EntryKind::TooDeep},
      {"just too deep", "d", kDeepestHomeFolder + 1, EntryKind::TooDeep},
      {"too long", longName, 20, EntryKind::TooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testsupport::makeFolderChain(tmp, c.folder, c.depth));
    for (auto unlisted : {UnlistedFolders::PassOver, UnlistedFolders::Refuse}) {
      const auto found = firstStrangeHomeEntry(AppHome(home_), rules_, unlisted);
      ASSERT_TRUE(found);
      EXPECT_EQ(found->kind, c.kind);
      if (c.kind == EntryKind::TooDeep) {
        EXPECT_EQ(found->path, deepest);
      } else {
        EXPECT_LT(found->path.native().size(), size_t{PATH_MAX}) << "named by a path the system takes";
      }
    }
    testsupport::removeFolderChain(tmp, c.folder);
  }
  // As deep as the examination goes is still examined.
  ASSERT_TRUE(testsupport::makeFolderChain(tmp, "d", kDeepestHomeFolder));
  EXPECT_FALSE(first());
  testsupport::removeFolderChain(tmp, "d");
}

// Examines the home with no descriptor free, before and after its narrowing, prints what
// each examination found and ends the process.
[[noreturn]] void examineWithNoDescriptorFree(const AppHome& home, const HomeEntryRules& rules) {
  std::optional<StrangeHomeEntry> before, after;
  {
    testsupport::ScopedFreeDescriptors none(0);
    before = firstStrangeHomeEntry(home, rules, UnlistedFolders::PassOver);
    after = firstStrangeHomeEntry(home, rules, UnlistedFolders::Refuse);
  }
  for (const auto& found : {before, after}) {
    const bool kind = found && found->kind == EntryKind::NoDescriptor;
    std::fprintf(stderr, "%s %s\n", kind ? "no descriptor:" : "another kind:", found ? found->message().c_str() : "");
  }
  std::_Exit(0);
}

// A folder not listed for want of a descriptor is the limit's fault, not the folder's:
// found by either examination, before the narrowing too (which no chmod would mend), and
// named with the limit and what lifts it, never with a folder's advice. In a child, whose
// limit is lowered.
TEST_F(HomeEntriesOnDisk, AFolderNotListedForWantOfADescriptorIsFoundNamingTheLimit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child makes a home of its own.
  const std::string found =
      "no descriptor: [^ ]*/home/Documents cannot be listed: too many open files; the limit on open files "
      "\\(ulimit -n\\) is [0-9]+\\. Raise that limit, then start Tallify again\\.\n";
  EXPECT_EXIT(examineWithNoDescriptorFree(AppHome(home_), rules_), ::testing::ExitedWithCode(0),
              found + found);
  const StrangeHomeEntry systemFull{home_, EntryKind::NoDescriptor, 0, 1, S_IFDIR, ENFILE};
  EXPECT_EQ(systemFull.message(),
            home_.string() + " cannot be listed: too many open files in the system: end some other programs, then "
                             "start Tallify again.");
}

TEST_F(HomeEntriesOnDisk, FindsAFifoWhereTheProgramKeepsItsFiles) {
  ASSERT_EQ(::mkfifo((home_ / "tallify.lock").c_str(), 0600), 0);
  const auto found = first();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, home_ / "tallify.lock");
  EXPECT_EQ(found->kind, EntryKind::NotFileOrFolder);
}

// Another account's entries, where the test may make them (as root): a folder, a file
// deep inside, the root itself; the token is replaced whoever owns it, so it passes.
TEST_F(HomeEntriesOnDisk, FindsAnotherAccountsEntryAndTheRootsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give an entry to another account";
  const uid_t other = 65534;
  const fs::path token = rules_.mayBelongToOthers[0];
  std::ofstream(token) << "token";
  ASSERT_EQ(::chown(token.c_str(), other, other), 0);
  EXPECT_FALSE(first());
  const fs::path deep = home_ / "Library" / "Caches" / "deep" / "file";
  std::ofstream(deep) << "x";
  ASSERT_EQ(::chown(deep.c_str(), other, other), 0);
  auto found = first();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, deep);
  EXPECT_EQ(found->kind, EntryKind::OtherOwner);
  EXPECT_EQ(found->owner, other);
  ASSERT_EQ(::chown(home_.c_str(), other, other), 0);
  found = first();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, home_);
  EXPECT_EQ(found->kind, EntryKind::OtherOwner);
}

}  // namespace
}  // namespace foundation
