/*
 * Tests the experiments manager: flag lookup through the activated, launched and default levels,
 * client registration and re-registration, activation and resets, delegate notices after a fetch,
 * and a start that loads stored snapshots before anything is answered. The ExperimentsManager
 * fixture starts a manager in SetUp, hands fetch results straight to its task-manager callback,
 * then drains the dispatch queues so queued work has settled before each expectation. The
 * ManagerStart tests build the database, task manager and manager by hand, so they can seed rows
 * or make a statement fail before the start. Log codes are checked with logged(), and database
 * reads run on the worker queue through onWorker.
 */
#include "analytics/experiments/ZEXExperimentsManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"

#include "tests/analytics/experiments/ExperimentsTestSupport.h"

namespace analytics::testing {
namespace {

using foundation::PlistValue;
using Table = ZEXDatabase::Table;

// Defaults shared by most registrations: "a" answers 10 and "b" answers 20 when no snapshot
// supplies them.
const PlistValue::Dictionary kDefaults = {{"a", PlistValue(int64_t{10})}, {"b", PlistValue(int64_t{20})}};

class ExperimentsManager : public ExperimentsTest {
 protected:
  void SetUp() override {
    ExperimentsTest::SetUp();
    // Started after the base setup, so every test in this fixture has a manager already running.
    startManager();
  }

  std::shared_ptr<ZEXClient> registerSDK(const std::string& name, const PlistValue::Dictionary& defaults = kDefaults,
                                         std::optional<std::string> diversionKey = std::nullopt) {
    ZEXSDKProperty property(name);
    // Nullopt leaves the library without its own diversion key; experimentIDs() and the request
    // treat a keyed library differently.
    property.setDiversionKey(std::move(diversionKey));
    return manager_->registerSDKProperty(&property, defaults);
  }
  // Hands `snapshots` to the manager as a fetch's answer and lets everything settle.
  void fetched(const std::vector<ZEXSnapshot>& snapshots, std::map<std::string, foundation::Error> errors = {}) {
    // Passing the task manager's current resetGeneration() tags the answer as belonging to the
    // present generation, so the manager handles it rather than dropping it as an answer from
    // before a reset.
    manager_->taskManagerDidFinishFetching(*taskManager_, snapshots, errors, taskManager_->resetGeneration());
    // The manager's handling is queued; without draining, the expectations would run before the
    // snapshots are stored or delegates told.
    dispatch::runUntilIdle();
  }
  std::optional<PlistValue> flag(const std::string& sdk, const std::string& name) {
    return manager_->flagValueForFlagName(name, sdk);
  }
};

TEST_F(ExperimentsManager, ALookUpRightAfterRegistrationAnswersTheDefault) {
  auto client = registerSDK("sdk");
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->valueForFlag("a"), PlistValue(int64_t{10}));
  EXPECT_EQ(client->objectForKeyedSubscript("b"), PlistValue(int64_t{20}));
}

// Which level answers: activated, then launched, then the default; a flag present
// without a value counts as absent.
TEST_F(ExperimentsManager, LookUpLevels) {
  struct Case {
    const char* what;
    ExperimentSpec pending;  // activated on request: non-zero IDs activated, ID 0 launched
    bool valueless;          // the activated snapshot's "a" has no value
    PlistValue expected;
  };
  const Case cases[] = {
      {"activated answers", {{7, {{"a", 1}}}, {0, {{"a", 2}}}}, false, PlistValue(int64_t{1})},
      {"launched answers when activated lacks it", {{7, {{"z", 1}}}, {0, {{"a", 2}}}}, false, PlistValue(int64_t{2})},
      {"default answers when neither has it", {{7, {{"z", 1}}}}, false, PlistValue(int64_t{10})},
      {"a valueless flag goes on to the next level", {{0, {{"a", 2}}}}, true, PlistValue(int64_t{2})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from empty maps so one case's activated or launched snapshot cannot answer
    // in the next.
    manager_->reset();
    dispatch::runUntilIdle();
    auto client = registerSDK("sdk");
    ZEXSnapshot pending = makeSnapshot("sdk", c.pending);
    // The bare flag carries only a name, so under activated ID 7 it is "a" with no value; with
    // launched "a"=2 present the expected answer is 2, not the default 10.
    if (c.valueless) {
      auto bare = ZIVPBFlag::create();
      NanoSetString(bare.get(), flag_slot::kName, "a");
      pending.addFlag(ZEXFlag(std::move(bare)), 7);
    }
    fetched({pending});
    // Activation moves the pending snapshot's non-zero IDs to the activated level and ID 0 to the
    // launched level.
    ASSERT_TRUE(client->activateLatestSnapshot(nullptr));
    EXPECT_EQ(client->valueForFlag("a"), c.expected);
  }
}

TEST_F(ExperimentsManager, UnregisteredLibrariesAndFlagsAreNeverAnswered) {
  EXPECT_EQ(flag("nobody", "a"), std::nullopt);
  EXPECT_TRUE(logged(kZEXSDKNotRegisteredYet));
  registerSDK("sdk");
  fetched({makeSnapshot("sdk", {{7, {{"secret", 1}}}})});
  ASSERT_TRUE(manager_->activateSnapshotOfSDK("sdk", nullptr));
  // "secret" is in the activated snapshot but not in the registered defaults, and only flags named
  // in the defaults are answered.
  EXPECT_EQ(flag("sdk", "secret"), std::nullopt);  // no default: never answered
  EXPECT_TRUE(logged(kZEXCannotGetFlagUnregisteredFlag));
  EXPECT_EQ(flag("", "a"), std::nullopt);
  EXPECT_EQ(flag("sdk", ""), std::nullopt);
  EXPECT_TRUE(logged(kZEXCannotRetrieveFlagValue));
  EXPECT_TRUE(logged(kZEXCannotRetrieveFlagValueEmpty));
}

TEST_F(ExperimentsManager, RegistrationRefusesABadDefaultAndKeepsAnOldClientReading) {
  // An array is refused as a default value; the whole registration fails and returns null rather
  // than storing the valid part.
  EXPECT_EQ(registerSDK("sdk", {{"a", PlistValue(PlistValue::Array{})}}), nullptr);
  EXPECT_TRUE(logged(kZEXClientFlagsInvalid));
  EXPECT_EQ(flag("sdk", "a"), std::nullopt);  // nothing stored
  EXPECT_EQ(manager_->registerSDKProperty(nullptr, kDefaults), nullptr);
  EXPECT_EQ(registerSDK(""), nullptr);
  EXPECT_TRUE(logged(kZEXCannotRegisterClientNil));
  EXPECT_TRUE(logged(kZEXCannotRegisterExperimentClient));

  auto first = registerSDK("sdk");
  auto oldObserver = std::make_shared<RecordingObserver>();
  first->setDelegate(oldObserver);
  auto second = registerSDK("sdk", {{"a", PlistValue(int64_t{99})}});
  auto newObserver = std::make_shared<RecordingObserver>();
  second->setDelegate(newObserver);
  // Re-registering replaces the defaults, and a client from the first registration reads them: 99,
  // not 10.
  EXPECT_EQ(first->valueForFlag("a"), PlistValue(int64_t{99}));  // the old client still reads
  EXPECT_TRUE(logged(kZEXRegisteredSDKAlreadyRegistered));
  // The error code -2 is given in the errors map for "sdk"; the test checks that only the newest
  // delegate receives it and the new snapshot.
  fetched({makeSnapshot("sdk", {{7, {{"a", 1}}}})}, {{"sdk", foundation::Error{"d", -2, "", {}}}});
  dispatch::drainMainQueue();
  EXPECT_TRUE(oldObserver->newSnapshots.empty());
  EXPECT_TRUE(oldObserver->fetchErrors.empty());
  EXPECT_EQ(newObserver->newSnapshots, std::vector<std::string>{"sdk"});
  EXPECT_EQ(newObserver->fetchErrors.size(), 1u);
}

TEST_F(ExperimentsManager, ExperimentIDsLeaveOutOwnDiversionKeysAndKeepDuplicates) {
  registerSDK("one");
  registerSDK("two");
  registerSDK("own", kDefaults, "key");
  fetched({makeSnapshot("one", {{9, {{"a", 1}}}, {3, {{"b", 1}}}, {0, {{"a", 2}}}}),
           makeSnapshot("two", {{3, {{"a", 1}}}}), makeSnapshot("own", {{5, {{"a", 1}}}})});
  for (const char* sdk : {"one", "two", "own"}) ASSERT_TRUE(manager_->activateSnapshotOfSDK(sdk, nullptr));
  EXPECT_EQ(manager_->experimentIDs(), (std::vector<int64_t>{3, 3, 9}));
}

TEST_F(ExperimentsManager, StaleStatus) {
  auto client = registerSDK("sdk");
  // Status codes as checked here: -1 for an empty or unknown name, -2 for a registered library
  // with nothing activated, 0 for fresh and 1 for stale.
  EXPECT_EQ(manager_->activatedSnapshotStatusOfSDKName(""), -1);
  EXPECT_EQ(manager_->activatedSnapshotStatusOfSDKName("nobody"), -1);
  EXPECT_EQ(manager_->activatedSnapshotStatusOfSDKName("sdk"), -2);
  fetched({makeSnapshot("sdk", {{7, {{"a", 1}}}})});
  ASSERT_TRUE(client->activateLatestSnapshot(nullptr));
  EXPECT_EQ(manager_->activatedSnapshotStatusOfSDKName("sdk"), 0);
  // 259200 s is three days; at exactly that age the snapshot is still fresh, and one second more
  // makes it stale.
  clock_->advance(259200);
  EXPECT_EQ(manager_->activatedSnapshotStatusOfSDKName("sdk"), 0);
  EXPECT_FALSE(client->hasStaleSnapshot());
  clock_->advance(1);
  EXPECT_EQ(manager_->activatedSnapshotStatusOfSDKName("sdk"), 1);
  EXPECT_TRUE(client->hasStaleSnapshot());
  // A snapshot stamped at the epoch counts as none.
  ZEXSnapshot epoch = makeSnapshot("sdk", {{7, {{"a", 1}}}});
  epoch.setTimestamp(0);
  // Given as a start's snapshot with timestamp 0, the status stays 0 rather than turning stale,
  // because the manager restamps the copy it keeps.
  manager_->taskManagerDidStart(*taskManager_, {epoch}, {}, {});
  dispatch::runUntilIdle();
  EXPECT_EQ(manager_->activatedSnapshotStatusOfSDKName("sdk"), 0);  // the manager keeps copies stamped now
}

TEST_F(ExperimentsManager, ActivationAndResets) {
  auto client = registerSDK("sdk");
  foundation::Error error;
  // With nothing pending, activation returns false and logs, but leaves the error unset.
  EXPECT_FALSE(client->activateLatestSnapshot(&error));
  EXPECT_TRUE(error.domain.empty());  // nothing pending is no error
  EXPECT_TRUE(logged(kZEXNoPendingSnapshotActivate));
  // An empty name is an error, unlike an empty pending slot: code 1 with a fixed description.
  EXPECT_FALSE(manager_->activateSnapshotOfSDK("", &error));
  EXPECT_EQ(error.code, 1);
  EXPECT_EQ(error.localizedDescription, "SDK name cannot be empty");

  fetched({makeSnapshot("sdk", {{0, {{"a", 2}}}, {7, {{"a", 1}}}})});
  EXPECT_TRUE(client->activateLatestSnapshot(nullptr));
  // The first activation consumes the pending snapshot, so a second call finds nothing to
  // activate.
  EXPECT_FALSE(client->activateLatestSnapshot(nullptr));  // YES, then NO
  EXPECT_EQ(client->valueForFlag("a"), PlistValue(int64_t{1}));

  // Clears the activated level only, so "a" falls through to the launched value 2; a second reset
  // finds nothing to clear and logs that instead.
  client->resetToDefaults();
  EXPECT_TRUE(logged(kZEXResetAllExperimentsDefault));
  EXPECT_EQ(client->valueForFlag("a"), PlistValue(int64_t{2}));  // the launched flag answers next
  client->resetToDefaults();
  EXPECT_TRUE(logged(kZEXCannotResetDefaultsUnregistered));

  // The manager's reset empties every level, so the default 10 answers again, yet the registered
  // client object is kept and still looked up by name.
  manager_->reset();
  dispatch::runUntilIdle();
  EXPECT_EQ(client->valueForFlag("a"), PlistValue(int64_t{10}));  // maps empty, client kept
  EXPECT_EQ(manager_->clientForSDKName("sdk").get(), client.get());
}

TEST_F(ExperimentsManager, ShouldFetchAsksTheDelegates) {
  // With no registered client there is nothing to fetch for; a client without a delegate counts as
  // a yes.
  EXPECT_FALSE(manager_->taskManagerShouldFetchExperiments(*taskManager_));  // no client
  auto client = registerSDK("sdk");
  dispatch::runUntilIdle();
  EXPECT_TRUE(manager_->taskManagerShouldFetchExperiments(*taskManager_));  // no delegate
  auto observer = std::make_shared<RecordingObserver>();
  observer->shouldFetch = false;
  client->setDelegate(observer);
  EXPECT_FALSE(manager_->taskManagerShouldFetchExperiments(*taskManager_));
  auto other = registerSDK("other");
  // A delegate built with no capability flags does not implement the question; with it present the
  // refusal from the first delegate no longer makes the answer false.
  other->setDelegate(std::make_shared<RecordingObserver>(0));  // does not implement the question
  dispatch::runUntilIdle();
  EXPECT_TRUE(manager_->taskManagerShouldFetchExperiments(*taskManager_));
}

TEST_F(ExperimentsManager, AFetchMarksOnlyWhatADelegateWillActivate) {
  auto client = registerSDK("sdk");
  auto observer = std::make_shared<RecordingObserver>();
  client->setDelegate(observer);
  auto silent = registerSDK("silent");
  // This delegate implements only the fetch question, not the new-snapshot notice, so its snapshot
  // is not marked for manual activation.
  silent->setDelegate(std::make_shared<RecordingObserver>(ZEXExperimentObserverDelegate::kShouldFetchExperimentsForClient));
  auto queued = registerSDK("queued");
  auto queuedObserver = std::make_shared<RecordingObserver>(ZEXExperimentObserverDelegate::kClientDidReceiveNewSnapshot |
                                                            ZEXExperimentObserverDelegate::kQueue);
  // The kQueue capability plus its own serial queue makes the notice arrive off the main thread,
  // as checked below.
  queuedObserver->setQueue(dispatch::Queue::serial("observer"));
  queued->setDelegate(queuedObserver);
  dispatch::runUntilIdle();

  fetched({makeSnapshot("sdk", {{7, {{"a", 1}}}}), makeSnapshot("silent", {{8, {{"a", 1}}}}),
           makeSnapshot("queued", {{9, {{"a", 1}}}}), makeSnapshot("stranger", {{4, {{"a", 1}}}})});
  // A snapshot for an unregistered library is still held as pending in memory.
  EXPECT_TRUE(manager_->pendingSnapshot("stranger"));  // kept though not registered
  EXPECT_TRUE(manager_->pendingSnapshot("sdk")->manuallyActivated());
  EXPECT_FALSE(manager_->pendingSnapshot("silent")->manuallyActivated());

  std::optional<std::vector<ZEXSnapshot>> pending;
  onWorker([&] { pending = taskManager_->database()->fetchAllPendingSnapshots(nullptr); });
  ASSERT_TRUE(pending);
  ASSERT_NE(findSnapshot(*pending, "sdk"), nullptr);
  EXPECT_TRUE(findSnapshot(*pending, "sdk")->manuallyActivated());
  EXPECT_TRUE(findSnapshot(*pending, "queued")->manuallyActivated());
  // The manager writes back only snapshots it marked; "stranger" and the others are left to the
  // task manager's own storing.
  EXPECT_EQ(findSnapshot(*pending, "stranger"), nullptr);  // the task manager stores the fetch itself

  dispatch::drainMainQueue();
  EXPECT_EQ(observer->newSnapshots, std::vector<std::string>{"sdk"});
  EXPECT_EQ(observer->onMainThread, std::vector<bool>{true});
  EXPECT_EQ(queuedObserver->newSnapshots, std::vector<std::string>{"queued"});
  EXPECT_EQ(queuedObserver->onMainThread, std::vector<bool>{false});

  monitor_->clear();
  // An empty fetch stores nothing and produces exactly one log code, the no-pending-snapshots
  // notice.
  fetched({});
  EXPECT_EQ(monitor_->codes(), std::vector<int64_t>{kZEXNoPendingSnapshotsNotify.code});
  // "silent" has no delegate that takes new-snapshot notices, so the upsert notice is logged as
  // undeliverable.
  manager_->taskManagerDidUpsertPendingSnapshots(*taskManager_, {makeSnapshot("silent", {})});
  EXPECT_TRUE(logged(kZEXCannotNotifyNewSnapshot));
}

TEST_F(ExperimentsManager, AFlagReadInsideAFetchErrorNoticeAnswers) {
  auto client = registerSDK("sdk");
  auto observer = std::make_shared<RecordingObserver>();
  std::optional<PlistValue> readInside;
  // Reads back through the client while the manager is delivering the error; the read must answer
  // the default 10 for this test to finish.
  observer->onFetchError = [&](ZEXClient& c) { readInside = c.valueForFlag("a"); };
  client->setDelegate(observer);
  dispatch::runUntilIdle();
  fetched({}, {{"sdk", foundation::Error{"d", -3, "", {}}}});
  EXPECT_EQ(readInside, PlistValue(int64_t{10}));
  EXPECT_EQ(observer->fetchErrors, (std::vector<std::pair<std::string, int64_t>>{{"sdk", -3}}));
}

TEST_F(ExperimentsManager, AThrowingBlockIsLoggedAndTheQueueGoesOn) {
  // Both blocks throw; the manager catches, logs each with its own code, and keeps the serial
  // queue usable.
  manager_->dispatchAsyncOnSerialQueue([] { throw std::runtime_error("async"); });
  bool ran = false;
  manager_->dispatchSyncOnSerialQueue([] { throw std::runtime_error("sync"); });
  // Being sync on the same serial queue, this also runs after the async block, so both log entries
  // exist when checked.
  manager_->dispatchSyncOnSerialQueue([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(logged(kZEXExceptionOnAsyncExperimentation));
  EXPECT_TRUE(logged(kZEXExceptionOnSyncExperimentation));
}

// The start's snapshots are in the manager before it answers anything.
class ManagerStart : public ExperimentsTest {};

TEST_F(ManagerStart, TheFirstAnswersSeeTheStoredSnapshots) {
  {
    auto database = openDatabase();
    ASSERT_NE(database, nullptr);
    ZEXSnapshot marked = makeSnapshot("sdk", {{7, {{"a", 1}}}});
    // Marked as manually activated, so the start keeps it pending instead of activating it itself.
    marked.setManuallyActivated(true);
    ASSERT_TRUE(database->upsertPendingExperimentSnapshots({marked}, nullptr));
  }
  taskManager_ = makeTaskManager();
  manager_ = ZEXExperimentsManager::initWithTaskManager(taskManager_);
  manager_->startTaskManager();
  // No runUntilIdle: the registration and the activation are queued behind the start.
  ZEXSDKProperty property("sdk");
  auto client = manager_->registerSDKProperty(&property, kDefaults);
  // Returns true only if the start's loading ran before this call, since nothing else put a
  // pending snapshot in the manager.
  EXPECT_TRUE(client->activateLatestSnapshot(nullptr));
  EXPECT_EQ(client->valueForFlag("a"), PlistValue(int64_t{1}));
}

// The process's manager is made on first use, once, and started then.
TEST_F(ManagerStart, TheInstalledManagerIsMadeOnFirstUseOnce) {
  // Clears any instance left by earlier tests so installExperimentsManager's factory makes a new
  // one.
  DEROVidevad::setSharedInstance(nullptr);
  installExperimentsManager();
  auto first = DEROVidevad::sharedInstance();
  auto second = DEROVidevad::sharedInstance();
  ASSERT_NE(first, nullptr);
  // Two lookups return the same object, so the factory ran once.
  EXPECT_EQ(first, second);
  auto manager = std::dynamic_pointer_cast<ZEXExperimentsManager>(first);
  ASSERT_NE(manager, nullptr);
  dispatch::runUntilIdle();
  EXPECT_TRUE(logged(kZEXSuccessfullyStartTaskManager));  // started
  EXPECT_TRUE(logged(kZEXNoMeasurementServiceExperiments));  // no service address in the shipped plist
  // Removes the factory and the instance so later tests do not inherit this manager.
  DEROVidevad::setSharedInstanceFactory(nullptr);
  DEROVidevad::setSharedInstance(nullptr);
}

TEST_F(ManagerStart, AStartWithoutADatabaseReleasesTheHold) {
  // A directory at the database path makes opening the file fail.
  std::filesystem::create_directories(databasePath());  // a folder where the file should be
  taskManager_ = makeTaskManager();
  manager_ = ZEXExperimentsManager::initWithTaskManager(taskManager_);
  manager_->startTaskManager();
  ZEXSDKProperty property("sdk");
  auto client = manager_->registerSDKProperty(&property, kDefaults);
  // The registration was queued behind a failed start; it still completes and answers defaults, so
  // a failed start does not leave later calls waiting.
  EXPECT_EQ(client->valueForFlag("a"), PlistValue(int64_t{10}));
  EXPECT_FALSE(client->activateLatestSnapshot(nullptr));
  EXPECT_TRUE(logged(kZEXFailedOpenDatabase));
}

TEST_F(ManagerStart, AFailedLoadLogsAndReleasesTheHold) {
  {
    auto database = openDatabase();
    ASSERT_TRUE(database->upsertPendingExperimentSnapshots({makeSnapshot("sdk", {{7, {{"a", 1}}}})}, nullptr));
  }
  taskManager_ = makeTaskManager();
  // Makes the first statement after opening fail, which aborts loading the pending row.
  taskManager_->setDatabaseOpenedHookForTesting([](ZEXDatabase& database) { database.store()->failStepForTesting(1); });
  manager_ = ZEXExperimentsManager::initWithTaskManager(taskManager_);
  manager_->startTaskManager();
  ZEXSDKProperty property("sdk");
  auto client = manager_->registerSDKProperty(&property, kDefaults);
  EXPECT_EQ(client->valueForFlag("a"), PlistValue(int64_t{10}));
  EXPECT_TRUE(logged(kZEXFailedStartTaskManager));
  // Rolled back: the pending row waits for the next start.
  std::optional<std::vector<ZEXSnapshot>> pending;
  onWorker([&] { pending = taskManager_->database()->fetchAllPendingSnapshots(nullptr); });
  ASSERT_TRUE(pending);
  // The failed start rolled back, so the pending row is still there.
  EXPECT_EQ(pending->size(), 1u);
}

// The start's transaction {stale deletion, automatic activation} with each of its statements
// failing in turn: the start fails as a whole (kZEXFailedStartTaskManager, the file as it was, the
// manager answering its defaults at once), until the failing step lies past the transaction, where
// all of its work is there.
TEST_F(ManagerStart, EachFailedStatementOfTheStartLeavesTheFileAsItWas) {
  // Serialized snapshot bytes for writing rows directly; value() expects the buffer to be present.
  auto blob = [](const ZEXSnapshot& snapshot) { return snapshot.proto()->protoBuffer().value(); };
  { ASSERT_NE(openDatabase(), nullptr); }  // the tables
  const double t = now();
  // Seed rows: "stale" activated at three days old, "fresh" 10 s old, "auto" pending unmarked with
  // launched ID 0 and experiment 7, "unreadable" pending with bytes that do not parse, and
  // "marked" pending and marked.
  writeRawRow(Table::Activated, "stale", blob(makeSnapshot("stale", {{5, {{"a", 5}}}})), t - 259200, std::nullopt);
  writeRawRow(Table::Activated, "fresh", blob(makeSnapshot("fresh", {{6, {{"a", 6}}}})), t - 10, std::nullopt);
  writeRawRow(Table::Pending, "auto", blob(makeSnapshot("auto", {{0, {{"l", 1}}}, {7, {{"a", 7}}}})), t - 5, 0);
  writeRawRow(Table::Pending, "unreadable", {0x0A, 0x09, 'x'}, t - 4, 0);
  writeRawRow(Table::Pending, "marked", blob(makeSnapshot("marked", {{8, {{"a", 8}}}})), t - 3, 1);
  const std::string before = dumpTables();

  int step = 1;
  // Each round makes statement number `step` fail; while the start reports failure, the tables
  // must equal `before` and the client must answer the default 10. The first step that no longer
  // fails lies past the transaction.
  for (;; ++step) {
    SCOPED_TRACE(step);
    ASSERT_LT(step, 100) << "the start never got through";
    // Drops the previous round's manager and task manager and drains their queues so the next
    // round opens the file afresh.
    manager_.reset();
    taskManager_.reset();
    dispatch::runUntilIdle();
    monitor_->clear();
    taskManager_ = makeTaskManager();
    taskManager_->setDatabaseOpenedHookForTesting(
        [step](ZEXDatabase& database) { database.store()->failStepForTesting(step); });
    manager_ = ZEXExperimentsManager::initWithTaskManager(taskManager_);
    manager_->startTaskManager();
    ZEXSDKProperty property("fresh");
    auto client = manager_->registerSDKProperty(&property, kDefaults);  // queued behind the start
    const auto answer = client->valueForFlag("a");
    // Waits for the worker queue to finish the start before reading the log.
    onWorker([] {});
    if (!logged(kZEXFailedStartTaskManager)) break;
    EXPECT_EQ(answer, PlistValue(int64_t{10})) << "nothing was handed over";
    EXPECT_EQ(dumpTables(), before);
  }
  // The stale deletion, the reading of the pending rows, and per activation its writes.
  EXPECT_GE(step, 6);
  auto names = [&](Table table) {
    std::vector<std::string> found;
    onWorker([&] {
      auto snapshots = taskManager_->database()->fetchAllSnapshots(table, nullptr);
      // fetchAllSnapshots returns nullopt on failure; that is read as no names here.
      for (const auto& snapshot : snapshots.value_or(std::vector<ZEXSnapshot>())) found.push_back(snapshot.SDKName());
    });
    // Sorted so the comparison does not depend on the table's row order.
    std::sort(found.begin(), found.end());
    return found;
  };
  // After the full start: "stale" deleted, "auto" activated automatically into both activated and
  // launched, "unreadable" gone from pending, and "marked" left pending.
  EXPECT_EQ(names(Table::Activated), (std::vector<std::string>{"auto", "fresh"}));
  EXPECT_EQ(names(Table::Launched), std::vector<std::string>{"auto"});
  EXPECT_EQ(names(Table::Pending), std::vector<std::string>{"marked"});
}

}  // namespace
}  // namespace analytics::testing
