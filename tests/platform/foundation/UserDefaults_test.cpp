/*
 * Tests a preferences store in which each suite name maps to one in-memory domain, shared by every
 * UserDefaults object and thread that names it. Each domain is backed by a property list under
 * Library/Preferences in the current app home. Changes land in memory at once. A synchronize or a
 * normal exit writes the file, and discardInMemoryDomains makes the next call read the file again.
 * Each test runs in a ScopedTemporaryAppHome, which keeps its files apart from other tests. Later
 * tests cover files that are corrupt, that are folders or that cannot be written, and how
 * unwritten changes are tracked.
 */
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <thread>

#include "platform/console/Console.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/ChildTest.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TemporaryAppHome.h"

namespace foundation {
namespace {

namespace fs = std::filesystem;
using Dictionary = PlistValue::Dictionary;
using Array = PlistValue::Array;

// Suite name used by most tests; its file is this name plus .plist in the preferences folder.
const char* kSuite = "com.example.measurement";

// Builds a fresh dictionary with one value of each property-list kind, so a reloaded domain is
// compared against an independent copy; the date's fractional seconds must survive the round trip.
Dictionary everyDefaultKind() {
  return Dictionary{
      {"string", "text"},
      {"integer", int64_t{-42}},
      {"real", 2.5},
      {"bool", true},
      {"date", Date::fromTimeIntervalSinceReferenceDate(789012345.678901)},
      {"data", PlistValue::Data{0, 9, 0xFF}},
      {"array", Array{"a", 1, false}},
      {"dictionary", Dictionary{{"inner", Array{}}}},
  };
}

TEST(UserDefaultsTest, EveryKindSurvivesSynchronizeAndReload) {
  testsupport::ScopedTemporaryAppHome home;
  UserDefaults defaults(kSuite);
  for (const auto& [key, value] : everyDefaultKind()) ASSERT_TRUE(defaults.setObject(value, key)) << key;
  Error error;
  ASSERT_TRUE(defaults.synchronize(&error)) << error.description();
  EXPECT_TRUE(FileManager::fileExistsAtPath(home.root() / "Library/Preferences" /
                                            (std::string(kSuite) + ".plist")));

  // Dropping the in-memory domains forces the next object to read the file, so the checks below
  // see only what synchronize wrote.
  UserDefaults::discardInMemoryDomains();
  UserDefaults reloaded(kSuite);
  EXPECT_EQ(reloaded.dictionaryRepresentation(), everyDefaultKind());
  EXPECT_EQ(reloaded.stringForKey("string"), "text");
  EXPECT_EQ(reloaded.integerForKey("integer"), -42);
  EXPECT_EQ(reloaded.doubleForKey("real"), 2.5);
  EXPECT_TRUE(reloaded.boolForKey("bool"));
  EXPECT_EQ(reloaded.dateForKey("date"), everyDefaultKind().at("date").asDate());
  EXPECT_EQ(reloaded.dataForKey("data"), (PlistValue::Data{0, 9, 0xFF}));
  EXPECT_EQ(reloaded.arrayForKey("array"), (Array{"a", 1, false}));
  EXPECT_EQ(reloaded.dictionaryForKey("dictionary"), (Dictionary{{"inner", Array{}}}));
  // Integer and Boolean stay distinct kinds after the round trip, so a stored true does not come
  // back as the number 1.
  EXPECT_EQ(reloaded.objectForKey("integer")->kind(), PlistValue::Kind::Integer);
  EXPECT_EQ(reloaded.objectForKey("bool")->kind(), PlistValue::Kind::Boolean);
}

TEST(UserDefaultsTest, TypedGettersConvertLikeThePlatform) {
  testsupport::ScopedTemporaryAppHome home;
  UserDefaults defaults;
  struct Case {
    PlistValue stored;
    int64_t integer;
    double real;
    bool boolean;
    std::optional<std::string> string;
  };
  // Traced: an integer is read from a string's leading whitespace, sign and digits (" -7 apples"
  // gives -7, "1.5e3" stops at the '.' and gives 1), while a double reads the exponent (1500).
  // Out-of-range values clamp to the int64 bounds and 3.9 truncates to 3. An array or date gives
  // zeros, false and no string.
  const Case cases[] = {
      {"12", 12, 12.0, true, "12"},
      {" -7 apples", -7, -7.0, true, " -7 apples"},
      {"YES", 0, 0.0, true, "YES"},
      {"true", 0, 0.0, true, "true"},
      {"no", 0, 0.0, false, "no"},
      {"00", 0, 0.0, false, "00"},
      {"1.5e3", 1, 1500.0, true, "1.5e3"},
      {"99999999999999999999", std::numeric_limits<int64_t>::max(), 1e20, true,
       "99999999999999999999"},
      {int64_t{2}, 2, 2.0, true, "2"},
      {int64_t{0}, 0, 0.0, false, "0"},
      {3.9, 3, 3.9, true, "3.9"},
      {-1e30, std::numeric_limits<int64_t>::min(), -1e30, true, "-1e+30"},
      {true, 1, 1.0, true, "1"},
      {false, 0, 0.0, false, "0"},
      {Array{1}, 0, 0.0, false, std::nullopt},
      {Date::fromTimeIntervalSince1970(5), 0, 0.0, false, std::nullopt},
  };
  for (const auto& c : cases) {
    // Every case overwrites the same key, so each read sees only the value just stored.
    ASSERT_TRUE(defaults.setObject(c.stored, "key")) << c.stored;
    EXPECT_EQ(defaults.integerForKey("key"), c.integer) << c.stored;
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("key"), c.real) << c.stored;
    EXPECT_EQ(defaults.boolForKey("key"), c.boolean) << c.stored;
    EXPECT_EQ(defaults.stringForKey("key"), c.string) << c.stored;
  }

  // Kind mismatches and absence answer nothing.
  ASSERT_TRUE(defaults.setString("2026-01-01", "key"));
  // A date-looking string is not parsed into a date: a getter of another kind answers nothing
  // rather than converting.
  EXPECT_EQ(defaults.dateForKey("key"), std::nullopt);
  EXPECT_EQ(defaults.dataForKey("key"), std::nullopt);
  EXPECT_EQ(defaults.arrayForKey("key"), std::nullopt);
  EXPECT_EQ(defaults.dictionaryForKey("key"), std::nullopt);
  EXPECT_EQ(defaults.objectForKey("absent"), std::nullopt);
  EXPECT_EQ(defaults.stringForKey("absent"), std::nullopt);
  // For a missing key the scalar getters answer zero or false, where the object and string getters
  // answer nothing.
  EXPECT_EQ(defaults.integerForKey("absent"), 0);
  EXPECT_EQ(defaults.doubleForKey("absent"), 0.0);
  EXPECT_FALSE(defaults.boolForKey("absent"));
}

TEST(UserDefaultsTest, ObjectsOverOneSuiteShareItAtOnce) {
  testsupport::ScopedTemporaryAppHome home;
  UserDefaults writer(kSuite);
  UserDefaults reader(kSuite);
  UserDefaults other("com.example.other");

  // No synchronize is called: reader sees these values only because both objects share one
  // in-memory domain.
  writer.setInteger(7, "count");
  writer.setDouble(0.5, "ratio");
  writer.setBool(true, "enabled");
  EXPECT_EQ(reader.integerForKey("count"), 7);
  EXPECT_EQ(reader.objectForKey("ratio"), PlistValue(0.5));
  EXPECT_EQ(reader.objectForKey("enabled"), PlistValue(true));
  // Another suite and the application domain are separate domains and do not see the key.
  EXPECT_EQ(other.objectForKey("count"), std::nullopt);
  EXPECT_EQ(UserDefaults::standard().objectForKey("count"), std::nullopt);

  // Setting nothing removes the key, just as removeObjectForKey does below.
  EXPECT_TRUE(reader.setObject(std::nullopt, "count"));
  EXPECT_EQ(writer.objectForKey("count"), std::nullopt);
  writer.removeObjectForKey("ratio");
  EXPECT_EQ(reader.dictionaryRepresentation(), (Dictionary{{"enabled", true}}));

  // Threads writing through their own objects all land in the one domain.
  std::vector<std::thread> threads;
  // Four threads each add 50 distinct keys; with "enabled" still there, the shared domain must end
  // with 1 + 4 × 50 = 201 entries.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      UserDefaults mine(kSuite);
      for (int i = 0; i < 50; ++i)
        mine.setInteger(i, "t" + std::to_string(t) + "-" + std::to_string(i));
      EXPECT_TRUE(mine.synchronize());
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(reader.dictionaryRepresentation().size(), 1u + 4 * 50);
}

TEST(UserDefaultsTest, StandardUsesTheApplicationDomainFile) {
  testsupport::ScopedTemporaryAppHome home;
  EXPECT_EQ(UserDefaults::standard().domainFilePath(),
            home.root() / "Library/Preferences/com.tallify.app.plist");
  // The standard object uses the application domain's file, and an empty suite name selects that
  // same domain.
  EXPECT_EQ(UserDefaults("").domainFilePath(), UserDefaults::standard().domainFilePath());
  // A suite name never leaves the preferences folder.
  EXPECT_EQ(UserDefaults("../up/x").domainFilePath(),
            home.root() / "Library/Preferences/%2E.%2Fup%2Fx.plist");

  // A Date written through the standard object must read back equal after the domains are dropped
  // and a fresh default object reads the file.
  ASSERT_TRUE(UserDefaults::standard().setObject(Date::fromTimeIntervalSince1970(1e9), "firstRun"));
  ASSERT_TRUE(UserDefaults::standard().synchronize());
  UserDefaults::discardInMemoryDomains();
  EXPECT_EQ(UserDefaults().dateForKey("firstRun"), Date::fromTimeIntervalSince1970(1e9));
}

TEST(UserDefaultsTest, RemovingTheDomainDeletesItsFileAtSynchronize) {
  testsupport::ScopedTemporaryAppHome home;
  UserDefaults defaults(kSuite);
  ASSERT_TRUE(defaults.setString("x", "key"));
  ASSERT_TRUE(defaults.synchronize());
  ASSERT_TRUE(FileManager::fileExistsAtPath(defaults.domainFilePath()));

  // A temporary object empties the shared domain at once, so defaults sees it empty before any
  // write; the file itself goes only at the next synchronize.
  UserDefaults(kSuite).removePersistentDomain();
  EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
  ASSERT_TRUE(defaults.synchronize());
  EXPECT_FALSE(FileManager::fileExistsAtPath(defaults.domainFilePath()));
  // With the file deleted, a reload still gives an empty domain.
  UserDefaults::discardInMemoryDomains();
  EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
}

// An object keeps the domain it found; whatever moves the domain (another home, another
// application domain name, the in-memory domains forgotten) must be seen at its next call.
TEST(UserDefaultsTest, AnObjectInUseFollowsWhatMovesItsDomain) {
  // Only suite is synchronized; application's "first" lives in memory alone, and the home switch
  // below must not lose it.
  testsupport::ScopedTemporaryAppHome first;
  UserDefaults suite(kSuite);
  UserDefaults application;
  ASSERT_TRUE(suite.setString("first", "where"));
  ASSERT_TRUE(application.setString("first", "where"));
  ASSERT_TRUE(suite.synchronize());

  // The home alone switched (the domains in memory stay).
  const fs::path second = first.root() / "second";
  // Switching the home points each existing object at the new home's domains, which start empty,
  // while the first home's domains are kept.
  AppHome::setCurrent(second);
  EXPECT_EQ(suite.objectForKey("where"), std::nullopt) << "a new home is a fresh store";
  EXPECT_EQ(application.objectForKey("where"), std::nullopt);
  EXPECT_EQ(suite.domainFilePath(), second / "Library/Preferences" / (std::string(kSuite) + ".plist"));
  ASSERT_TRUE(suite.setString("second", "where"));
  // A fresh object in the second home sees what suite wrote there, so both share that home's
  // domain.
  EXPECT_EQ(UserDefaults(kSuite).stringForKey("where"), "second");
  AppHome::setCurrent(first.root());
  EXPECT_EQ(suite.stringForKey("where"), "first") << "back in the first home";
  EXPECT_EQ(application.stringForKey("where"), "first");

  const std::string name = UserDefaults::applicationDomainName();
  // Renaming the application domain moves application, made without a suite name, to another
  // domain; restoring the name brings "first" back.
  UserDefaults::setApplicationDomainName("com.example.renamed");
  EXPECT_EQ(application.objectForKey("where"), std::nullopt) << "the renamed application domain";
  ASSERT_TRUE(application.setString("renamed", "where"));
  UserDefaults::setApplicationDomainName(name);
  EXPECT_EQ(application.stringForKey("where"), "first");

  // Forgotten without a write: the object reads the file again, not its old domain.
  ASSERT_TRUE(suite.setString("unsaved", "where"));
  UserDefaults::discardInMemoryDomains();
  EXPECT_EQ(suite.stringForKey("where"), "first");
  // A copy shares its original's domain: a write through one is seen through the other.
  UserDefaults copy = suite;
  ASSERT_TRUE(copy.setString("through the copy", "where"));
  EXPECT_EQ(suite.stringForKey("where"), "through the copy");
}

// The stamp a reader keeps beside what it read: it must move with every change of a
// watched key, whoever makes it, and stay with changes of other keys.
TEST(UserDefaultsTest, TheChangeStampOfKeysMovesWithEveryChangeOfThem) {
  testsupport::ScopedTemporaryAppHome home;
  UserDefaults watched(kSuite);
  ASSERT_TRUE(watched.setString("a", "watched"));
  ASSERT_TRUE(watched.setString("b", "other"));
  ASSERT_TRUE(watched.synchronize());
  struct Row {
    const char* change;
    bool moves;
    std::function<void()> make;
  };
  // Rows run in order on shared state. The second write of 3 follows the first, so the stamp
  // moving there shows that any write of a watched key counts, even of an equal value. Removing
  // the absent "second" leaves the stamp where it was.
  const std::vector<Row> rows = {
      {"another key written", false, [] { UserDefaults(kSuite).setInteger(1, "other"); }},
      {"another key removed", false, [] { UserDefaults(kSuite).removeObjectForKey("other"); }},
      {"another suite's key", false, [] { UserDefaults("com.example.elsewhere").setInteger(1, "watched"); }},
      {"a missing watched key removed", false, [] { UserDefaults(kSuite).removeObjectForKey("second"); }},
      {"a refused value", false, [] { (void)UserDefaults(kSuite).setString(std::string("a\0b", 3), "watched"); }},
      {"written through the object", true, [&watched] { watched.setInteger(2, "watched"); }},
      {"written through another object", true, [] { UserDefaults(kSuite).setInteger(3, "watched"); }},
      {"the same value written again", true, [] { UserDefaults(kSuite).setInteger(3, "watched"); }},
      {"written by another thread", true, [] { std::thread([] { UserDefaults(kSuite).setInteger(4, "watched"); }).join(); }},
      {"the second watched key", true, [] { UserDefaults(kSuite).setInteger(1, "second"); }},
      {"written with others at once", true, [] { (void)UserDefaults(kSuite).setObjects({{"watched", 5}, {"x", 1}}); }},
      {"removed", true, [] { UserDefaults(kSuite).removeObjectForKey("watched"); }},
      {"the domain emptied", true, [] { UserDefaults(kSuite).removePersistentDomain(); }},
      {"the domains forgotten", true, [] { UserDefaults::discardInMemoryDomains(); }},
      {"another home", true, [] { AppHome::setCurrent(AppHome::current().root() / "elsewhere"); }},
  };
  // Per row, the stamp is read twice to show that reading alone never moves it; then the change is
  // made and the stamp is compared.
  for (const auto& row : rows) {
    const uint64_t before = watched.changeStampForKeys({"watched", "second"});
    EXPECT_EQ(watched.changeStampForKeys({"watched", "second"}), before) << row.change << ": read twice";
    row.make();
    const uint64_t after = watched.changeStampForKeys({"watched", "second"});
    EXPECT_EQ(after != before, row.moves) << row.change;
  }
}

TEST(UserDefaultsTest, RefusesValuesAPropertyListCannotHold) {
  testsupport::ScopedTemporaryAppHome home;
  UserDefaults defaults;
  ASSERT_TRUE(defaults.setString("old", "key"));
  Error error;
  // An embedded NUL or invalid UTF-8 in a value, and a NUL in a key, are each refused, and "key"
  // keeps "old".
  EXPECT_FALSE(defaults.setObject(PlistValue(std::string("a\0b", 3)), "key", &error));
  EXPECT_EQ(error.code, kPropertyListWriteInvalidError);
  EXPECT_FALSE(defaults.setString("\xFF", "key"));
  EXPECT_FALSE(defaults.setObject(PlistValue(1), std::string("k\0", 2)));
  EXPECT_EQ(defaults.stringForKey("key"), "old");
  // After the refusals the domain still writes out.
  EXPECT_TRUE(defaults.synchronize());
}

// Several values in one change: all of them, or none when one cannot be stored.
TEST(UserDefaultsTest, SetObjectsStoresAllOrNothing) {
  testsupport::ScopedTemporaryAppHome home;
  UserDefaults defaults;
  ASSERT_TRUE(defaults.setObjects({{"link", "tallify://a"}, {"time", 12.5}}));
  EXPECT_EQ(defaults.stringForKey("link"), "tallify://a");
  EXPECT_EQ(defaults.doubleForKey("time"), 12.5);

  Error error;
  // The bad value comes first in one batch and the bad key last in the other; either way time must
  // stay 12.5, so no value of a refused batch is kept.
  EXPECT_FALSE(defaults.setObjects({{"link", PlistValue(std::string("a\0b", 3))}, {"time", 99.0}}, &error));
  EXPECT_EQ(error.code, kPropertyListWriteInvalidError);
  EXPECT_FALSE(defaults.setObjects({{"time", 99.0}, {std::string("k\0", 2), 1}}));
  EXPECT_EQ(defaults.stringForKey("link"), "tallify://a");
  EXPECT_EQ(defaults.doubleForKey("time"), 12.5);
}

TEST(UserDefaultsTest, CorruptFileIsKeptAsideAndTheDomainStartsEmpty) {
  testsupport::ScopedTemporaryAppHome home;
  UserDefaults defaults(kSuite);
  fs::path file = defaults.domainFilePath();
  ASSERT_TRUE(home.home().preferencesDirectory());
  // The file has the binary-plist header with nothing valid after it, so the read must treat it as
  // corrupt.
  ASSERT_TRUE(FileManager::writeAtomically(std::string_view("bplist00 not really"), file));

  // Reading the domain is what finds the corruption: it starts empty and the file is renamed to
  // the same name plus .corrupt, with its bytes unchanged.
  EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
  fs::path aside = file;
  aside += ".corrupt";
  EXPECT_EQ(FileManager::contentsAtPath(aside),
            std::vector<uint8_t>(std::string_view("bplist00 not really").begin(),
                                 std::string_view("bplist00 not really").end()));

  // With the corrupt file moved aside, the next synchronize writes a fresh file that a reload
  // reads back.
  defaults.setBool(true, "fresh");
  ASSERT_TRUE(defaults.synchronize());
  UserDefaults::discardInMemoryDomains();
  EXPECT_TRUE(UserDefaults(kSuite).boolForKey("fresh"));
}

// Writes to `defaults`, whose file is left as found, in every way a write may come: each
// fails as left as found, says nothing more, and keeps the change in memory.
void writeEveryWayToAFileLeftAsFound(UserDefaults& defaults) {
  EXPECT_TRUE(defaults.isFileLeftAsFound());
  defaults.setInteger(5, "changed");
  Error error;
  EXPECT_FALSE(defaults.synchronize(&error));
  // Both fault queries classify the same error, one as yes or no and one as a WriteFault value.
  EXPECT_TRUE(UserDefaults::leftAsFound(error)) << error.description();
  EXPECT_EQ(UserDefaults::writeFaultOf(error), UserDefaults::WriteFault::LeftAsFound);
  EXPECT_TRUE(defaults.synchronizeOrWarn()) << "said once already, when the domain was read";
  EXPECT_EQ(defaults.integerForKey("changed"), 5) << "the change stays in memory";
  // Removing the domain asks for the file's removal at synchronize, which a left-as-found file
  // refuses too.
  defaults.removePersistentDomain();
  EXPECT_FALSE(defaults.synchronize());
}

// Neither written over nor removed, by any write of the process: what it holds was never
// read. Said once, with what to do.
TEST(UserDefaultsTest, CorruptFileThatCannotBeMovedAsideIsNotReportedAsMovedAndIsLeftAsFound) {
  testsupport::ScopedTemporaryAppHome home;
  UserDefaults defaults(kSuite);
  fs::path file = defaults.domainFilePath();
  ASSERT_TRUE(home.home().preferencesDirectory());
  ASSERT_TRUE(FileManager::writeAtomically(std::string_view("bplist00 not really"), file));
  // Keeps the found bytes so the end of the test can show the file was never overwritten.
  const auto found = FileManager::contentsAtPath(file);
  // A folder with something in it where the copy would go makes the move fail.
  fs::path aside = file;
  aside += ".corrupt";
  ASSERT_TRUE(FileManager::createDirectoryAtPath(aside / "occupied"));

  // Capturing starts before the first read, because the read is what reports the file.
  console::ScopedCapture errors(console::Channel::StandardError);
  EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
  EXPECT_NE(errors.text().find("could not be moved aside"), std::string::npos) << errors.text();
  // There must be no "moved to" text: the message must not claim a move that failed.
  EXPECT_EQ(errors.text().find("moved to"), std::string::npos) << errors.text();

  writeEveryWayToAFileLeftAsFound(defaults);
  EXPECT_EQ(FileManager::contentsAtPath(file), found);
  EXPECT_TRUE(fs::is_directory(aside / "occupied"));
  const std::string said = "UserDefaults: " + file.string() + " is not a dictionary property list (";
  // The whole report is one line: it starts with the path and the parse failure, then gives the
  // failed move and what to do.
  EXPECT_EQ(errors.text().find(said), 0u) << errors.text();
  EXPECT_EQ(errors.text().find('\n'), errors.text().size() - 1) << "one line: " << errors.text();
  EXPECT_NE(errors.text().find("; could not be moved aside ("), std::string::npos) << errors.text();
  EXPECT_NE(errors.text().find("Move it away, then start Tallify again.\n"), std::string::npos) << errors.text();
}

// A folder in the file's place at the domain's read holds what this process never read:
// it is left as found, its file and its marks too, and said once, with what to do. One
// made there after the read is no such file: each write fails on it, as on any fault.
TEST(UserDefaultsTest, AFolderInTheFilesPlaceAtTheReadIsLeftAsFound) {
  testsupport::ScopedTemporaryAppHome home;
  UserDefaults defaults(kSuite);
  const fs::path folder = defaults.domainFilePath();
  ASSERT_TRUE(FileManager::createDirectoryAtPath(folder));
  // A file inside the folder stands for content the store must not touch.
  ASSERT_TRUE(FileManager::writeAtomically(std::string_view("the user's"), folder / "held"));
  const auto held = FileManager::contentsAtPath(folder / "held");

  console::ScopedCapture errors(console::Channel::StandardError);
  // The read finds a folder instead of a file and leaves it as found; the checks below show
  // nothing was added inside.
  EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
  writeEveryWayToAFileLeftAsFound(defaults);
  EXPECT_EQ(FileManager::contentsAtPath(folder / "held"), held);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "nothing added";
  // Not even the backup-exclusion mark is set on the folder or its contents.
  EXPECT_FALSE(FileManager::isExcludedFromBackup(folder));
  EXPECT_FALSE(FileManager::isExcludedFromBackup(folder / "held"));
  EXPECT_EQ(errors.text(), "UserDefaults: " + folder.string() +
                               " is a folder, not a file; it is left as it is: nothing is written there, and the "
                               "changes to these preferences are kept in memory only, until Tallify ends. Move it "
                               "away, then start Tallify again.\n");

  // A folder that appears only after the domain was read is not left as found: the write just
  // fails with a POSIX error, as on any other fault.
  UserDefaults other("com.example.other");
  EXPECT_FALSE(other.isFileLeftAsFound());
  other.setInteger(1, "value");
  ASSERT_TRUE(FileManager::createDirectoryAtPath(other.domainFilePath() / "made later"));
  EXPECT_FALSE(other.isFileLeftAsFound());
  Error error;
  EXPECT_FALSE(other.synchronize(&error));
  EXPECT_EQ(error.domain, kPOSIXErrorDomain) << error.description();
}

TEST(UserDefaultsTest, FailedSynchronizeReportsAndKeepsTheChangesForLater) {
  testsupport::ScopedTemporaryAppHome home;
  // A file where the preferences folder should be makes every write fail.
  ASSERT_TRUE(home.home().libraryDirectory());
  // The Library folder exists but Preferences is a file, so writing inside it fails.
  fs::path preferences = home.home().pathFor(AppHome::Directory::Preferences);
  ASSERT_TRUE(FileManager::writeAtomically(std::string_view("in the way"), preferences));

  UserDefaults defaults(kSuite);
  defaults.setInteger(5, "pending");
  Error error;
  EXPECT_FALSE(defaults.synchronize(&error));
  EXPECT_EQ(error.domain, kPOSIXErrorDomain);
  // This fault is neither the file-size limit nor left as found, so it is classed as Other.
  EXPECT_EQ(UserDefaults::writeFaultOf(error), UserDefaults::WriteFault::Other) << error.description();
  EXPECT_EQ(defaults.integerForKey("pending"), 5);

  // Once the obstacle is gone, the same object writes its kept change, and a reload reads it back.
  ASSERT_TRUE(FileManager::removeItemAtPath(preferences));
  EXPECT_TRUE(defaults.synchronize(&error)) << error.description();
  UserDefaults::discardInMemoryDomains();
  EXPECT_EQ(UserDefaults(kSuite).integerForKey("pending"), 5);
}

// What a write that fails from now on would lose: the keys changed (written or removed)
// since the domain was read or last written, whoever changed them, whose value now differs
// from the file's; never those only read, changed back, or holding, never written, the
// value their reader stores for a missing key. A write refused by the file-size limit keeps
// them, says so, and names that limit as its cause; the next write that succeeds leaves none.
TEST(UserDefaultsTest, TheKeysNotWrittenAreThoseChangedSinceTheLastWriteThatSucceeded) {
  testsupport::ScopedTemporaryAppHome home;
  ASSERT_TRUE(home.home().preferencesDirectory());
  UserDefaults defaults(kSuite);
  // Set-up written to the file: read is only read later, removed is removed later, and changed
  // back is changed and then restored.
  ASSERT_TRUE(defaults.setString("EUR", "read"));
  defaults.setInteger(1, "removed");
  defaults.setInteger(1, "changed back");
  ASSERT_TRUE(defaults.synchronize());
  // Discarding makes the next use read the file, so tracking starts from the file's values.
  UserDefaults::discardInMemoryDomains();
  // The values a reader takes for these keys when missing: defaulted is set to true, equal to
  // this, so it does not count; set off is set to false, which differs, so it does.
  const PlistValue::Dictionary whenAbsent{{"defaulted", true}, {"set off", true}};
  const auto notWritten = [&] {
    return defaults.keysNotWritten({"read", "removed", "changed", "absent", "changed back", "defaulted", "set off"},
                                   whenAbsent);
  };
  EXPECT_TRUE(notWritten().empty()) << "as read from the file";
  {
    // A file-size limit of zero makes writing the file fail, while the changes stay in memory.
    testsupport::ScopedFileSizeLimit limit(0);
    ASSERT_TRUE(limit.set());
    // Written through another object; it still counts, because both objects share the domain.
    UserDefaults(kSuite).setInteger(2, "changed");
    defaults.removeObjectForKey("removed");
    defaults.setInteger(2, "changed back");
    defaults.setInteger(1, "changed back");
    defaults.setBool(true, "defaulted");
    defaults.setBool(false, "set off");
    EXPECT_EQ(defaults.stringForKey("read"), "EUR");
    console::ScopedCapture said(console::Channel::StandardError);
    Error error;
    EXPECT_FALSE(defaults.synchronizeOrWarn(&error));
    EXPECT_EQ(UserDefaults::writeFaultOf(error), UserDefaults::WriteFault::FileSizeLimit) << error.description();
    EXPECT_NE(said.text().find("UserDefaults: cannot store " + defaults.domainFilePath().string()), std::string::npos)
        << said.text();
    // Traced: removed and changed differ from the file; changed back is 1 again, as in the file;
    // defaulted matches its value when missing; read was only read and absent never touched. The
    // result follows the order of the queried keys.
    EXPECT_EQ(notWritten(), (std::vector<std::string>{"removed", "changed", "set off"}));
  }
  // The limit is lifted when its scope ends, so this write succeeds and leaves nothing unwritten.
  ASSERT_TRUE(defaults.synchronize());
  EXPECT_TRUE(notWritten().empty());
}

// Environment variable that carries the parent's temporary home to the child test; the child test
// runs only when it is set.
constexpr const char* kExitChildHome = "TALLIFY_TEST_EXIT_CHILD_HOME";

// Runs only in a fresh process started by the test below: a fork of the test runner
// would carry other tests' threads and exit handlers.
TEST(UserDefaultsExitTest, ChildSetsAValueAndExits) {
  const char* root = std::getenv(kExitChildHome);
  // Without the variable this is an ordinary run of the suite, where the test has nothing to do.
  if (!root) GTEST_SKIP() << "runs as a child of UnsynchronizedChangesReachTheDiskAtNormalExit";
  AppHome::setCurrent(root);
  // Distinct exit codes 2 and 3 tell the parent which set-up step failed; _Exit leaves without
  // running exit handlers.
  if (!AppHome::current().preferencesDirectory()) std::_Exit(2);
  if (!UserDefaults(kSuite).setString("written at exit", "late")) std::_Exit(3);
  // std::exit runs the normal exit handlers, where the unsynchronized change must reach the file;
  // no synchronize is called.
  std::exit(0);
}

TEST(UserDefaultsTest, UnsynchronizedChangesReachTheDiskAtNormalExit) {
  testsupport::ScopedTemporaryAppHome home;
  // Runs the child in a fresh process started for this one test, giving it the temporary home
  // through the environment.
  auto exitCode = testsupport::runTestInChild("UserDefaultsExitTest.ChildSetsAValueAndExits",
                                              {std::string(kExitChildHome) + "=" + home.root().string()});
  ASSERT_EQ(exitCode, 0);
  // This process never set late, so the value can only come from the file the child wrote at exit.
  EXPECT_EQ(UserDefaults(kSuite).stringForKey("late"), "written at exit");
}

}  // namespace
}  // namespace foundation
