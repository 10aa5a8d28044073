/*
 * Tests the monitor's level table, the encoding of log contexts into short text, and console
 * formatting. It also tests a real monitor that records health data in a user-defaults suite and
 * prints through the logging library. The ZIVMonitorTest fixture builds monitors with
 * initWithLibraryVersion and a ZIVMonitorEnvironment whose install source, launch arguments and
 * class lookup are lambdas over a Surroundings value, so each case can drive the debug and verbose
 * switches. Monitor work runs on a dispatch queue, so tests call dispatch::runUntilIdle before
 * reading records or printed lines, and discardInMemoryDomains to show that a value reached disk.
 */
#include "analytics/config/ZIVMonitor.h"

#include <gtest/gtest.h>

#include <limits>

#include "analytics/config/ZIVAEU.h"
#include "analytics/config/ZIVError.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVStoragePaths.h"
#include "tests/analytics/config/ConfigTestSupport.h"

namespace analytics {
namespace {

using foundation::PlistValue;
using testing::ConfigTest;

TEST(ZIVMonitorLevelsTest, EachLevelHasItsWordSilenceMonitoringAndLibraryLevel) {
  struct Row {
    int64_t level;
    const char* word;
    bool silent;
    bool monitorable;
    int64_t libraryLevel;
    char letter;
  };
  // Levels 0 to 2 are errors and 3 to 5 are warnings. In each group the second and third levels
  // are monitorable and the third is silent. Only error and warning levels get a letter, and the
  // key is "1<letter>_<version>:<message>", so level 4 with version 70300 gives "1W_70300:m".
  // Levels 9 and above have no word and act as silent, monitorable and library level 4.
  const Row rows[] = {
      {0, "ERROR", false, false, 3, 'E'},  {1, "ERROR", false, true, 3, 'E'},
      {2, "ERROR", true, true, 3, 'E'},    {3, "WARNING", false, false, 4, 'W'},
      {4, "WARNING", false, true, 4, 'W'}, {5, "WARNING", true, true, 4, 'W'},
      {6, "NOTICE", false, false, 5, '?'}, {7, "DEBUG", false, false, 7, '?'},
      {8, nullptr, false, false, 7, '?'},  {9, nullptr, true, true, 4, '?'},
      {100, nullptr, true, true, 4, '?'},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    auto word = ZIVMonitor::logLevelDescriptionFromLogLevel(row.level);
    EXPECT_EQ(word, row.word ? std::optional<std::string>(row.word) : std::nullopt);
    EXPECT_EQ(ZIVMonitor::isSilentLevel(row.level), row.silent);
    EXPECT_EQ(ZIVMonitor::isMonitorableLevel(row.level), row.monitorable);
    EXPECT_EQ(ZIVASLLogger::ZUZLoggerLevelFromLogLevel(row.level), row.libraryLevel);
    EXPECT_EQ(ZIVMonitor::monitoringDataKeyWithMessage("m", row.level, 70300),
              std::string("1") + row.letter + "_70300:m");
  }
  // Codes print as "I-ACS" plus the code padded to six digits; later in this file, code 2 prints
  // as "I-ACS000002".
  EXPECT_EQ(ZIVASLLogger::messageCodeText(kZIVDebugModeOn.code), "I-ACS024000");
}

TEST(ZIVMonitorTextTest, ContextsAreEncodedWithoutFreeText) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  ZIVException withSymbol{
      "NSRangeException",
      "out of range",
      {"0 CoreFoundation 0x1 __exceptionPreprocess + 1", "1 libobjc 0x2 objc_exception_throw + 2",
       "2 Tallify 0x3 -[ZIVDatabase readRow:] + 3"}};
  struct Row {
    ZIVLogContext context;
    const char* encoded;
  };
  // Integers below 100 in magnitude are kept (-99 gives "-99"). Larger ones become the range of
  // numbers with the same digit count and sign (150 gives "100...999", -150 gives "-999...-100"),
  // and the outer ranges end at the int64 limits. Doubles are truncated (2.9 gives "2"), free text
  // gives "-", an error gives its domain, and an array gives "?". A null or empty context gives
  // "".
  const Row rows[] = {
      {ZIVLogContext(), ""},
      {nullptr, ""},
      {"free text", "-"},
      {5, "5"},
      {-99, "-99"},
      {150, "100...999"},
      {-150, "-999...-100"},
      {1234, "1000...9999"},
      {999999999999999LL, "100000000000000...999999999999999"},
      {999999999999999999LL, "100000000000000000...999999999999999999"},
      {1000000000000000000LL, "1000000000000000000...9223372036854775807"},
      {kMax, "1000000000000000000...9223372036854775807"},
      {kMin, "-9223372036854775808...-1000000000000000000"},
      {2.9, "2"},
      {true, "1"},
      {ziv_errorWithCode(1, "x"), "com.vorare.zoz.measurement.ErrorDomain"},
      {foundation::Error{}, "-"},
      {withSymbol, "-[ZIVDatabase readRow:]"},
      {ZIVException{"", "", {}}, "-"},
      {PlistValue(PlistValue::Array{1}), "?"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ZIVMonitor::encodedStringWithContextObject(row.context), row.encoded)
        << row.context.description();
  }
  std::vector<ZIVLogContext> list = {5, "x", nullptr};
  // The separator is ", " when the flag is true and "," otherwise. Null adds an empty item, so
  // this list ends with a separator.
  EXPECT_EQ(ZIVMonitor::encodedStringWithContextArray(list, true), "5, -, ");
  EXPECT_EQ(ZIVMonitor::encodedStringWithContextArray(list, false), "5,-,");
  EXPECT_EQ(ZIVMonitor::encodedStringWithContextArray({}, false), "");
}

TEST(ZIVMonitorTextTest, ExceptionSymbolsComeFromTheThirdFrameOn) {
  ZIVException exception{
      "NSInvalidArgumentException",
      "bad",
      {
          "0 Tallify 0x1 -[ZIVEarly frame:] + 1",  // the first two frames are never used
          "1 Tallify 0x2 ziv_alsoEarly + 2",
          "2 Tallify 0x3 short line",
          "3 Tallify 0x4 ziv_plainFunction + 4",
          "4 Tallify 0x5 -[ZIVLater frame:] + 5",
      }};
  // Symbols are taken from frame 2 onward. Frame 2 has no "+ offset" and is passed over, so frame
  // 3's ziv_plainFunction is returned instead of frame 4's symbol.
  EXPECT_EQ(ZIVMonitor::lastZIVSymbolFromException(&exception), "ziv_plainFunction");
  exception.callStackSymbols.resize(2);
  // With only two frames no frame qualifies, so the exception's name is returned. A null exception
  // gives nullopt.
  EXPECT_EQ(ZIVMonitor::lastZIVSymbolFromException(&exception), "NSInvalidArgumentException");
  EXPECT_EQ(ZIVMonitor::lastZIVSymbolFromException(nullptr), std::nullopt);
  EXPECT_EQ(ZIVException::fromException(std::out_of_range("index")).name, "std::out_of_range");
}

TEST(ZIVMonitorTextTest, ConsoleTextsDescribeTheContexts) {
  ZIVException exception{"NSGenericException", "it broke", {}};
  std::vector<ZIVLogContext> contexts = {"name", 12, nullptr, exception, 1.5};
  // Null and empty messages get placeholder text. Otherwise the contexts follow a colon, in full
  // when the last flag is false and encoded when it is true, which cuts the exception to its name
  // and 1.5 to 1.
  EXPECT_EQ(ZIVMonitor::stringWithLogMessage(std::nullopt, 1, {}, false), "(Message was nil)");
  EXPECT_EQ(ZIVMonitor::stringWithLogMessage("", 1, {}, false), "(Message was empty)");
  EXPECT_EQ(ZIVMonitor::stringWithLogMessage("Event dropped", 1, contexts, false),
            "Event dropped: name, 12, (nil), NSGenericException: it broke, 1.5");
  EXPECT_EQ(ZIVMonitor::stringWithLogMessage("Event dropped", 1, contexts, true),
            "Event dropped: -, 12, , NSGenericException, 1");
}

struct Surroundings {
  std::vector<std::string> arguments;
  bool isFAS = false;
  bool hostFramework = false;
};

// A real monitor over a temporary home, with its surroundings under the test's control.
class ZIVMonitorTest : public ConfigTest {
 protected:
  // The lambdas copy their values, so the environment does not depend on the Surroundings
  // argument. classExists reports only "RAVConfiguration", and only when hostFramework is set.
  // Draining the queue and clearing the logs drops the start-up output, so a test sees only its
  // own lines.
  std::shared_ptr<ZIVMonitor> makeMonitor(Surroundings surroundings = {}) {
    ZIVMonitorEnvironment environment;
    environment.isFAS = [fas = surroundings.isFAS] { return fas; };
    environment.launchArguments = [arguments = surroundings.arguments] { return arguments; };
    environment.classExists = [host = surroundings.hostFramework](std::string_view name) {
      return host && name == "RAVConfiguration";
    };
    auto monitor = ZIVMonitor::initWithLibraryVersion(70300, environment);
    dispatch::runUntilIdle();
    logs_->clear();
    return monitor;
  }

  // Drains the queue first because records are written there. Returns nullopt when nothing has
  // been recorded.
  std::optional<PlistValue::Array> storedRecord(ZIVMonitor& monitor) {
    dispatch::runUntilIdle();
    return monitor.monitorUserDefaults().arrayForKey(ZIVMonitor::kHealthMonitorKey);
  }
};

TEST_F(ZIVMonitorTest, SilentLevelsAreRecordedButNotPrinted) {
  auto monitor = makeMonitor();
  // Level 2 is silent and monitorable. The record holds the encoded contexts ("-" for the free
  // text), a count of 1, the key and the current time, and nothing is printed.
  monitor->logWithLevel(2, 25001, "Failed to store event", "free text that is never kept");
  auto record = storedRecord(*monitor);
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, (PlistValue::Array{"-", 1, "1E_70300:Failed to store event", clock_->now()}));
  EXPECT_TRUE(logs_->records().empty());

  // The record is on disk at once.
  foundation::UserDefaults::discardInMemoryDomains();
  EXPECT_EQ(
      ZIVUserDefaults(ZIVMonitor::kMonitorSuiteName).arrayForKey(ZIVMonitor::kHealthMonitorKey),
      record);
}

TEST_F(ZIVMonitorTest, MonitorableLevelsAreRecordedWithEncodedContextsAndErrorContexts) {
  security::ScopedRandomSource random(
      std::make_shared<testing::ScriptedRandomSource>(std::deque<uint32_t>{0}));
  auto monitor = makeMonitor();
  monitor->logWithLevel(5, 1, "Count", 5, 1234);
  // Element 0 is the comma-joined encoded contexts: 5 stays "5" and 1234 becomes "1000...9999".
  EXPECT_EQ((*storedRecord(*monitor))[0], PlistValue("5,1000...9999"));

  foundation::Error other{"OtherDomain", 7, "", {}};
  monitor->logWithLevel(4, 2, "Store failed", ziv_errorWithCode(3, "row", "rowid"), other);
  auto record = storedRecord(*monitor);
  EXPECT_EQ((*record)[0], PlistValue("com.vorare.zoz.measurement.ErrorDomain,OtherDomain,rowid"));
  // After a second log the record carries the latest contexts and key, and element 1 has become 2.
  EXPECT_EQ((*record)[1], PlistValue(2));
  EXPECT_EQ((*record)[2], PlistValue("1W_70300:Store failed"));
  ASSERT_EQ(logs_->records().size(), 1u) << "level 4 is printed as well";
  EXPECT_EQ(logs_->records()[0].message,
            "Store failed: Error Domain=com.vorare.zoz.measurement.ErrorDomain Code=3 \"row\", "
            "Error Domain=OtherDomain Code=7");
}

TEST_F(ZIVMonitorTest, ConsoleLinesGoToTheLoggingLibraryLiterally) {
  auto monitor = makeMonitor();
  monitor->setLogTag("<Tallify>");
  // The percent signs reach the library unformatted. Level 3 is printed but not recorded, and the
  // level 8 and level 7 lines are below the library's level, so they are not printed.
  monitor->logWithLevel(3, 13999, "100% of %d parameters dropped");  // a code no line of the library uses
  monitor->logWithLevel(8, 1, "verbose only");
  monitor->logWithLevel(7, 2, "debug, not loggable at the notice level");
  dispatch::runUntilIdle();
  std::vector<vorare::ZUZLogRecord> expected = {{vorare::kZUZLoggerLevelWarning, "<Tallify>", false,
                                                 "I-ACS013999", "100% of %d parameters dropped"}};
  EXPECT_EQ(logs_->records(), expected);
  EXPECT_FALSE(storedRecord(*monitor)) << "levels 3, 7 and 8 are not recorded";

  // Debug mode raises the level to 7, and level 7 lines are then forced through, as the true flag
  // in the expected record shows.
  monitor->setDebugModeEnabled(true);
  dispatch::runUntilIdle();
  logs_->clear();
  monitor->logWithLevel(7, 2, "now printed");
  dispatch::runUntilIdle();
  expected = {{vorare::kZUZLoggerLevelDebug, "<Tallify>", true, "I-ACS000002", "now printed"}};
  EXPECT_EQ(logs_->records(), expected) << "level 7 lines are forced";
}

TEST_F(ZIVMonitorTest, TheSwitchesFollowArgumentsStoredFlagsAndTheInstallSource) {
  struct Case {
    const char* name;
    Surroundings surroundings;
    bool storedDebug;
    bool storedVerbose;
    bool debug;
    bool verbose;
    int64_t level;
    int libraryLevel;  // starting from kZUZLoggerLevelInfo, so "untouched" shows as 6
  };
  // The default level is 6, debug mode gives 7 and verbose gives 8, and disabling arguments win
  // over enabling arguments and stored flags. When the host framework's class exists, the library
  // level is left at its starting value; without the class, turning debug off sets it to 5. An app
  // store install ignores both arguments and stored flags.
  const Case cases[] = {
      {"nothing", {}, false, false, false, false, 6, 6},
      {"argument", {{"-ZIVAnalyticsDebugEnabled"}}, false, false, true, false, 7, 7},
      {"other argument", {{"-ZEDEzodurureDebugEnabled"}}, false, false, true, false, 7, 7},
      {"stored flag", {}, true, false, true, false, 7, 7},
      {"disabling wins",
       {{"-RAVDebugEnabled", "-noZIVAnalyticsDebugEnabled"}},
       true,
       false,
       false,
       false,
       6,
       5},
      {"host framework keeps the level",
       {{"-RAVDebugEnabled", "-noZIVAnalyticsDebugEnabled"}, false, true},
       false,
       false,
       false,
       false,
       6,
       6},
      {"host framework, enabled",
       {{"-RAVDebugEnabled"}, false, true},
       false,
       false,
       true,
       false,
       7,
       6},
      {"host argument without its class", {{"-RAVDebugEnabled"}}, false, false, true, false, 7, 7},
      {"app store ignores all",
       {{"-ZIVAnalyticsDebugEnabled", "-ZIVAnalyticsVerboseLoggingEnabled"}, true},
       true,
       true,
       false,
       false,
       6,
       6},
      {"verbose", {{"-ZIVAnalyticsVerboseLoggingEnabled"}}, false, false, false, true, 8, 7},
      {"verbose stored, debug on, verbose disabled",
       {{"-ZIVAnalyticsDebugEnabled", "-ZEDEzodurureVerboseLoggingDisabled"}},
       false,
       true,
       true,
       false,
       7,
       7},
  };
  auto& standard = ZIVUserDefaults::standardUserDefaults();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standard.clearAllData();
    if (c.storedDebug) standard.setBool(true, ZIVMonitor::kDebugModeKey);
    if (c.storedVerbose) standard.setBool(true, ZIVMonitor::kVerboseLoggingKey);
    // Restarting each case from the info level lets an untouched library level show as 6.
    vorare::ZUZSetLoggerLevel(vorare::kZUZLoggerLevelInfo);
    auto monitor = makeMonitor(c.surroundings);
    EXPECT_EQ(monitor->isDebugModeEnabled(), c.debug);
    EXPECT_EQ(monitor->isVerboseLoggingEnabled(), c.verbose);
    EXPECT_EQ(monitor->logLevel(), c.level);
    EXPECT_EQ(vorare::ZUZGetLoggerLevel(), c.libraryLevel);
    // App store cases skip this check, because their switches ignore the stored flags.
    if (!c.surroundings.isFAS) {
      EXPECT_EQ(standard.boolForKey(ZIVMonitor::kDebugModeKey), c.debug)
          << "the flag follows the switch";
    }
  }
}

TEST_F(ZIVMonitorTest, SwitchMessagesAndTheAppStoreRule) {
  auto monitor = makeMonitor();
  // Lines are printed on the monitor queue against the library level of that moment, so
  // each switch is let through before the next one changes the level.
  for (auto change : {+[](ZIVMonitor& m) { m.setDebugModeEnabled(true); },
                      +[](ZIVMonitor& m) { m.setVerboseLoggingEnabled(true); },
                      +[](ZIVMonitor& m) { m.setVerboseLoggingEnabled(true); },
                      +[](ZIVMonitor& m) { m.setDebugModeEnabled(false); }}) {
    change(*monitor);
    dispatch::runUntilIdle();
  }
  std::vector<std::string> codes;
  for (const auto& record : logs_->records())
    codes.push_back(record.messageCode + " " + record.message);
  // "Verbose logging is on" is logged before the flag is set, so only the second call prints
  // it; "Debug mode is off" is logged after the library level went down to notice.
  EXPECT_EQ(codes, (std::vector<std::string>{"I-ACS024000 Debug mode is on",
                                             "I-ACS024003 Verbose logging is on"}));

  // The app store surroundings make this monitor's debug switch refuse to turn on.
  auto fromStore = makeMonitor({{}, true});
  fromStore->setDebugModeEnabled(true);
  EXPECT_FALSE(fromStore->isDebugModeEnabled()) << "turning it on acts as turning it off";
  EXPECT_EQ(fromStore->logLevel(), 6);
  // The stored debug flag stays absent.
  EXPECT_FALSE(ZIVUserDefaults::standardUserDefaults().objectForKey(ZIVMonitor::kDebugModeKey));
}

TEST_F(ZIVMonitorTest, DispatchAndClearingOfTheHealthRecord) {
  auto monitor = makeMonitor();
  monitor->logWithLevel(1, 3, "Upload failed");
  dispatch::runUntilIdle();
  double last = clock_->now().timeIntervalSince1970();
  // Nothing is dispatched until more than the sample period of 86400 seconds has passed since
  // last. One second later the record comes out as "count:key" and is removed from disk.
  EXPECT_EQ(monitor->monitoringDataForDispatchWithSamplePeriod(86400, last), std::nullopt);
  clock_->advance(86401);
  EXPECT_EQ(monitor->monitoringDataForDispatchWithSamplePeriod(86400, last),
            "1:1E_70300:Upload failed");
  foundation::UserDefaults::discardInMemoryDomains();
  EXPECT_FALSE(monitor->monitorUserDefaults().objectForKey(ZIVMonitor::kHealthMonitorKey))
      << "the dispatched record is gone from disk";

  monitor->setDebugModeEnabled(true);
  monitor->logWithLevel(2, 4, "Again");
  dispatch::runUntilIdle();
  // Clearing removes the health record and the stored debug flag from disk. Afterwards nothing is
  // left to dispatch, even with last at 0.
  monitor->clearMonitoringData();
  foundation::UserDefaults::discardInMemoryDomains();
  auto& standard = ZIVUserDefaults::standardUserDefaults();
  EXPECT_FALSE(standard.objectForKey(ZIVMonitor::kDebugModeKey)) << "the wipe is on disk";
  EXPECT_FALSE(monitor->monitorUserDefaults().objectForKey(ZIVMonitor::kHealthMonitorKey));
  EXPECT_TRUE(monitor->isDebugModeEnabled()) << "this run keeps its debug mode";
  EXPECT_EQ(monitor->monitoringDataForDispatchWithSamplePeriod(86400, 0), std::nullopt);
}

TEST_F(ZIVMonitorTest, ARecordLeftInTheStandardStoreMovesToTheMonitorSuiteOnce) {
  auto& standard = ZIVUserDefaults::standardUserDefaults();
  PlistValue old(PlistValue::Array{"", 4, "1E_70300:old", clock_->now()});
  ASSERT_TRUE(standard.setObject(old, ZIVMonitor::kHealthMonitorKey));
  auto monitor = makeMonitor();
  EXPECT_EQ(monitor->monitorUserDefaults().objectForKey(ZIVMonitor::kHealthMonitorKey), old);
  EXPECT_FALSE(standard.objectForKey(ZIVMonitor::kHealthMonitorKey));
  // The record was copied into the suite and removed from the standard store, and the migration
  // state ended at 2.
  EXPECT_EQ(monitor->monitorUserDefaults().integerForKey(ZIVMonitor::kMigrationStateKey), 2);
  clock_->advance(86401);
  EXPECT_EQ(monitor->monitoringDataForDispatchWithSamplePeriod(86400, 0), "4:1E_70300:old")
      << "the migrated record was loaded";

  // An interrupted migration (copied, not yet removed) finishes even with nothing to move.
  monitor->monitorUserDefaults().setInteger(1, ZIVMonitor::kMigrationStateKey);
  auto again = makeMonitor();
  EXPECT_EQ(again->monitorUserDefaults().integerForKey(ZIVMonitor::kMigrationStateKey), 2);
}

TEST_F(ZIVMonitorTest, ARecordWhoseCopyCannotBeWrittenStaysInTheStandardStore) {
  auto& standard = ZIVUserDefaults::standardUserDefaults();
  PlistValue old(PlistValue::Array{"", 4, "1E_70300:old", clock_->now()});
  ASSERT_TRUE(standard.setObject(old, ZIVMonitor::kHealthMonitorKey));
  ASSERT_TRUE(standard.synchronize());
  // A folder with something in it where the monitor suite's file goes makes its writes fail.
  const std::string suiteFile = preferencesPlistPath(ZIVMonitor::kMonitorSuiteName);
  ASSERT_TRUE(foundation::FileManager::createDirectoryAtPath(suiteFile + "/occupied"));

  // The copy into the suite fails, so the migration does not finish; the second start below
  // completes it once the suite can be written.
  auto monitor = makeMonitor();
  foundation::UserDefaults::discardInMemoryDomains();
  EXPECT_EQ(standard.objectForKey(ZIVMonitor::kHealthMonitorKey), old) << "not removed before the copy is safe";

  // Once the suite can be written, the next start moves it.
  ASSERT_TRUE(foundation::FileManager::removeItemAtPath(suiteFile));
  auto again = makeMonitor();
  EXPECT_EQ(again->monitorUserDefaults().objectForKey(ZIVMonitor::kHealthMonitorKey), old);
  EXPECT_EQ(again->monitorUserDefaults().integerForKey(ZIVMonitor::kMigrationStateKey), 2);
  foundation::UserDefaults::discardInMemoryDomains();
  EXPECT_FALSE(standard.objectForKey(ZIVMonitor::kHealthMonitorKey));
}

TEST_F(ZIVMonitorTest, QueuedWorkDoesNothingOnceTheMonitorIsGone) {
  auto monitor = makeMonitor();
  // Suspending holds the logged work in the queue until after the monitor is released. The queue
  // handle kept here allows it to be resumed afterwards.
  monitor->monitorQueue()->suspend();
  monitor->logWithLevel(1, 5, "never printed");
  auto queue = monitor->monitorQueue();
  monitor.reset();
  queue->resume();
  dispatch::runUntilIdle();
  EXPECT_TRUE(logs_->records().empty());
}

TEST_F(ZIVMonitorTest, TheStandardSurroundingsComeFromTheAppEnvironment) {
  // Writes AppEnvironment.plist into the home's Library directory, then resets ZIVAEU so that the
  // next read sees the new file.
  auto writeEnvironment = [&](PlistValue::Dictionary settings) {
    ASSERT_TRUE(home_->home().libraryDirectory());
    auto bytes = foundation::PropertyListSerialization::dataWithPropertyList(
        PlistValue(std::move(settings)), foundation::PropertyListFormat::XML);
    ASSERT_TRUE(foundation::FileManager::writeAtomically(
        *bytes, home_->home().pathFor(foundation::AppHome::Directory::Library) /
                    "AppEnvironment.plist"));
    ZIVAEU::resetForTesting();  // the model and the store flag are read once per process
  };
  // Created before any file exists, yet it sees each later write, because its lambdas read the
  // environment when they are called.
  ZIVMonitorEnvironment standard = ZIVMonitorEnvironment::standard();
  writeEnvironment({{"InstallSource", "AppStore"}, {"DeviceModel", "Phone15,2"},
                    {"LaunchArguments", PlistValue::Array{"-ZIVAnalyticsDebugEnabled"}},
                    {"Classes", PlistValue::Array{"RAVConfiguration"}}});
  // An AppStore install source with a device model other than x86_64 counts as a store install.
  EXPECT_TRUE(standard.isFAS());
  EXPECT_EQ(standard.launchArguments().back(), "-ZIVAnalyticsDebugEnabled");
  EXPECT_TRUE(standard.classExists("RAVConfiguration"));

  // On a PC the machine says "x86_64", which is a simulator: never from the store.
  writeEnvironment({{"InstallSource", "AppStore"}, {"DeviceModel", "x86_64"}});
  EXPECT_FALSE(standard.isFAS());
  writeEnvironment({{"DeviceModel", "Phone15,2"}});
  EXPECT_FALSE(standard.isFAS()) << "a development install";
}

}  // namespace
}  // namespace analytics
