/*
 * Checks ZIVUserDefaults, which wraps a preferences suite. It picks its back end from the main
 * bundle's Info.plist and refuses invalid keys and values with coded warnings. It also coerces
 * stored kinds on typed reads and marks a suite's file excluded from backup once the file exists.
 * Failed writes are reported and retried, and a file the store could not use is left untouched.
 * Warnings are read from the records in logs_, and files live under the temporary home in home_.
 */
#include "analytics/config/ZIVUserDefaults.h"

#include <gtest/gtest.h>

#include <fstream>

#include "analytics/config/ZIVStoragePaths.h"
#include "platform/console/Console.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "tests/analytics/config/ConfigTestSupport.h"

namespace analytics {
namespace {

using foundation::PlistValue;
using testing::ConfigTest;

// Every test uses this suite, whose file is at preferencesPlistPath(kDefaultsSuite).
constexpr const char* kDefaultsSuite = "com.vorare.zoz.measurement";

class ZIVUserDefaultsTest : public ConfigTest {
 protected:
  // The message codes of all logged records, in the order they were logged.
  std::vector<std::string> warningCodes() const {
    std::vector<std::string> codes;
    for (const auto& record : logs_->records()) codes.push_back(record.messageCode);
    return codes;
  }
};

// With no entry the default is true. <false/> and integer 0 turn it off, and <true/> keeps it on.
// The string "NO" still reads as true.
TEST_F(ZIVUserDefaultsTest, TheBackEndFollowsTheInfoPlist) {
  struct Case {
    const char* entry;  // the Info.plist entry, or nullptr for none
    bool useCFPreferences;
  };
  auto bundle = home_->root() / "bundle";
  std::filesystem::create_directories(bundle);
  foundation::Bundle::setMain(foundation::Bundle(bundle.string()));
  for (auto [entry, expected] :
       {Case{nullptr, true}, Case{"<false/>", false}, Case{"<true/>", true},
        Case{"<integer>0</integer>", false}, Case{"<string>NO</string>", true}}) {
    std::ofstream(bundle / "Info.plist")
        << "<plist version=\"1.0\"><dict>"
        << (entry ? std::string("<key>UseCFPreferencesLibrary</key>") + entry : "")
        << "</dict></plist>";
    // The choice is cached, so it is reset for each case to read the plist just written.
    ZIVUserDefaults::resetUserPreferenceEnabledForTesting();
    EXPECT_EQ(ZIVUserDefaults(kDefaultsSuite).useCFPreferencesLibrary(), expected)
        << (entry ? entry : "absent");
  }
  // Restores the main bundle and the cache for the tests that follow.
  foundation::Bundle::setMain(std::nullopt);
  ZIVUserDefaults::resetUserPreferenceEnabledForTesting();
}

TEST_F(ZIVUserDefaultsTest, BadKeysAndValuesWarnAndChangeNothing) {
  ZIVUserDefaults defaults(kDefaultsSuite);
  ASSERT_TRUE(defaults.setObject(PlistValue("old"), "key"));

  // A value a property list cannot hold, nested where only a recursive check finds it.
  PlistValue nested(PlistValue::Dictionary{
      {"fine", 1}, {"list", PlistValue::Array{PlistValue(std::string("a\0b", 3))}}});
  // A NUL byte inside a nested string is refused, and the old value stays.
  EXPECT_FALSE(defaults.setObject(nested, "key"));
  EXPECT_EQ(defaults.stringForKey("key"), "old");
  EXPECT_EQ(defaults.objectForKey(""), std::nullopt);
  EXPECT_FALSE(defaults.setObject(PlistValue(1), ""));
  defaults.removeObjectForKey("");
  // In call order: the invalid value gives 041003, reading an empty key gives 041001, and setting
  // or removing an empty key each give 041002.
  EXPECT_EQ(warningCodes(),
            (std::vector<std::string>{"I-ACS041003", "I-ACS041001", "I-ACS041002", "I-ACS041002"}));
  // The first warning is at warning level, under this service, and not forced.
  auto warning = logs_->records().front();
  EXPECT_EQ(warning.level, vorare::kZUZLoggerLevelWarning);
  EXPECT_EQ(warning.service, "<DudOvozozivada>");
  EXPECT_FALSE(warning.force);
  EXPECT_TRUE(
      warning.message.starts_with("Cannot set invalid object to user defaults. Must be a string or "
                                  "number or an array. Value "));

  logs_->clear();
  // With the other back end selected, removing an empty key logs nothing.
  defaults.setUseCFPreferencesLibrary(false);
  defaults.removeObjectForKey("");
  EXPECT_TRUE(warningCodes().empty()) << "only the CoreFoundation form warns on removal";

  // The refused value never blocks the rest of the suite from reaching disk.
  EXPECT_TRUE(defaults.setObject(std::nullopt, "key"));
  defaults.setInteger(4, "kept");
  ASSERT_TRUE(defaults.synchronize());
  auto onDisk = plistOnDisk(preferencesPlistPath(kDefaultsSuite));
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(*onDisk, (PlistValue::Dictionary{{"kept", 4}}));
}

TEST_F(ZIVUserDefaultsTest, TypedReadsNeverTrustTheStoredKind) {
  ZIVUserDefaults defaults(kDefaultsSuite);
  ASSERT_TRUE(defaults.setObject(PlistValue("12"), "string"));
  ASSERT_TRUE(defaults.setObject(PlistValue(" 2.5 apples"), "real text"));
  ASSERT_TRUE(defaults.setObject(PlistValue("YES"), "yes"));
  ASSERT_TRUE(defaults.setObject(PlistValue(PlistValue::Array{1, 2}), "array"));
  ASSERT_TRUE(defaults.setObject(PlistValue(PlistValue::Dictionary{{"a", 1}}), "dictionary"));
  ASSERT_TRUE(defaults.setObject(PlistValue(foundation::Date::fromTimeIntervalSince1970(5)), "date"));
  defaults.setDouble(7.9, "real");
  defaults.setBool(true, "bool");

  // "12" reads as 12, " 2.5 apples" as 2.5 and "YES" as true. 7.9 reads as 7 as an integer, and
  // true reads as 1.
  EXPECT_EQ(defaults.integerForKey("string"), 12);
  EXPECT_EQ(defaults.doubleForKey("real text"), 2.5);
  EXPECT_TRUE(defaults.boolForKey("yes"));
  EXPECT_EQ(defaults.integerForKey("real"), 7);
  EXPECT_FLOAT_EQ(defaults.floatForKey("real"), 7.9f);
  EXPECT_EQ(defaults.integerForKey("bool"), 1);
  EXPECT_EQ(defaults.integerForKey("missing"), 0);
  // Arrays, dictionaries and dates read as 0, 0.0 and false, and a missing key also reads as 0.
  for (const char* odd : {"array", "dictionary", "date"}) {
    EXPECT_EQ(defaults.integerForKey(odd), 0) << odd;
    EXPECT_EQ(defaults.doubleForKey(odd), 0.0) << odd;
    EXPECT_FALSE(defaults.boolForKey(odd)) << odd;
  }
  // stringForKey, arrayForKey and dictionaryForKey answer only for their own kind and never
  // convert.
  EXPECT_EQ(defaults.stringForKey("real"), std::nullopt) << "a number is not a string";
  EXPECT_EQ(defaults.arrayForKey("dictionary"), std::nullopt);
  EXPECT_EQ(defaults.dictionaryForKey("array"), std::nullopt);
  EXPECT_EQ(defaults.arrayForKey("array"), (PlistValue::Array{1, 2}));
  EXPECT_EQ(defaults.dictionaryForKey("dictionary"), (PlistValue::Dictionary{{"a", 1}}));

  ZIVUserDefaults other(kDefaultsSuite);
  // The second object sees the write without a synchronize in between.
  EXPECT_EQ(other.stringForKey("string"), "12")
      << "every object over the suite sees a write at once";
  EXPECT_TRUE(warningCodes().empty());
}

TEST_F(ZIVUserDefaultsTest, ASuiteFileIsExcludedFromBackupOnceItExists) {
  ZIVUserDefaults suite(kDefaultsSuite);
  std::string path = preferencesPlistPath(kDefaultsSuite);
  EXPECT_TRUE(path.ends_with("Library/Preferences/com.vorare.zoz.measurement.plist")) << path;
  EXPECT_TRUE(suite.synchronize());
  // Synchronizing a suite with nothing set leaves no file, so there is nothing to exclude yet.
  EXPECT_FALSE(suite.isPreferenceFileExcluded()) << "no file yet: the exclusion waits";

  suite.setBool(true, "flag");
  EXPECT_TRUE(suite.synchronize());
  EXPECT_TRUE(suite.isPreferenceFileExcluded());
  EXPECT_TRUE(foundation::FileManager::isExcludedFromBackup(path));

  // The standard store reports itself as excluded, but the application's own domain file is not
  // marked.
  auto& standard = ZIVUserDefaults::standardUserDefaults();
  EXPECT_TRUE(standard.isPreferenceFileExcluded());
  standard.setBool(true, "flag");
  EXPECT_TRUE(standard.synchronize());
  std::string standardPath = foundation::UserDefaults::standard().domainFilePath().string();
  ASSERT_TRUE(foundation::FileManager::fileExistsAtPath(standardPath));
  EXPECT_FALSE(foundation::FileManager::isExcludedFromBackup(standardPath));
  EXPECT_TRUE(warningCodes().empty());
}

// A plain file put where the Preferences folder should be makes writing impossible.
TEST_F(ZIVUserDefaultsTest, AFailedWriteIsReportedAndRetried) {
  ASSERT_TRUE(home_->home().libraryDirectory());
  auto preferences = home_->home().pathFor(foundation::AppHome::Directory::Preferences);
  ASSERT_TRUE(
      foundation::FileManager::writeAtomically(std::string_view("in the way"), preferences));
  ZIVUserDefaults suite(kDefaultsSuite);
  suite.setInteger(3, "pending");
  // The write fails with one 041004 record at error level.
  EXPECT_FALSE(suite.synchronize());
  ASSERT_EQ(warningCodes(), std::vector<std::string>{"I-ACS041004"});
  EXPECT_EQ(logs_->records()[0].level, vorare::kZUZLoggerLevelError);

  // Once the obstacle is removed, the pending value is written on retry and the file is then
  // excluded.
  ASSERT_TRUE(foundation::FileManager::removeItemAtPath(preferences));
  EXPECT_TRUE(suite.synchronize());
  EXPECT_TRUE(suite.isPreferenceFileExcluded());
}

// A suite's file the store left as it found it (damaged, and it could not be set aside; a
// folder in its place): the store said so once; the library's writes fail without a word
// of their own at each (no 41004), and neither mark nor replace nor remove what was found,
// also at a write with nothing to write.
TEST_F(ZIVUserDefaultsTest, AFileLeftAsFoundIsNeitherWrittenNorMarkedNorReportedAtEachWrite) {
  // Rows cover a damaged file whose ".corrupt" destination is blocked by a folder, and a folder at
  // the suite's path holding a file.
  ASSERT_TRUE(home_->home().preferencesDirectory());
  const std::string path = preferencesPlistPath(kDefaultsSuite);
  const struct {
    const char* found;
    std::string bytesAt;  // where the bytes found are
    std::string folder;   // a folder made first ("" for none)
  } rows[] = {
      {"damaged, and it cannot be set aside", path, path + ".corrupt/occupied"},
      {"a folder holding a file", path + "/held", path},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.found);
    // Each row starts with no file, no in-memory domain and no records, so the store reads the
    // planted bytes afresh.
    std::filesystem::remove_all(path);
    std::filesystem::remove_all(path + ".corrupt");
    foundation::UserDefaults::discardInMemoryDomains();
    logs_->clear();
    ASSERT_TRUE(foundation::FileManager::createDirectoryAtPath(row.folder));
    ASSERT_TRUE(foundation::FileManager::writeAtomically(std::string_view("bplist00 damaged"), row.bytesAt));
    const auto found = foundation::FileManager::contentsAtPath(row.bytesAt);

    // Captures standard error so the store's single line can be checked.
    console::ScopedCapture said(console::Channel::StandardError);  // the store's one line
    ZIVUserDefaults suite(kDefaultsSuite);
    (void)suite.synchronize();  // nothing changed yet
    suite.setInteger(3, "pending");
    EXPECT_FALSE(suite.synchronize());
    // Clearing leaves something to write, and that write fails too.
    suite.clearAllData();
    EXPECT_FALSE(suite.synchronize());
    EXPECT_TRUE(warningCodes().empty());
    EXPECT_FALSE(suite.isPreferenceFileExcluded());
    EXPECT_FALSE(foundation::FileManager::isExcludedFromBackup(path));
    EXPECT_FALSE(foundation::FileManager::isExcludedFromBackup(row.bytesAt));
    // The bytes found are unchanged, and neither path is marked.
    EXPECT_EQ(foundation::FileManager::contentsAtPath(row.bytesAt), found);
    // The store's line starts with "UserDefaults: " and the path, and it is the only line written.
    EXPECT_EQ(said.text().find("UserDefaults: " + path + " "), 0u) << said.text();
    EXPECT_EQ(said.text().find('\n'), said.text().size() - 1) << "one line: " << said.text();
  }
}

// A key written directly to the standard store, outside ZIVUserDefaults, is gone after
// clearAllData, and so is the key set through it.
TEST_F(ZIVUserDefaultsTest, ClearingTheStandardStoreRemovesTheApplicationsDomain) {
  ASSERT_TRUE(foundation::UserDefaults::standard().setString("2026-01-01", "firstRun"));
  auto& standard = ZIVUserDefaults::standardUserDefaults();
  standard.setInteger(1, "/vorare/measurement/measurement_enabled_state");
  standard.clearAllData();
  EXPECT_FALSE(foundation::UserDefaults::standard().objectForKey("firstRun"));
  EXPECT_EQ(standard.integerForKey("/vorare/measurement/measurement_enabled_state"), 0);
}

}  // namespace
}  // namespace analytics
