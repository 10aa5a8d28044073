/*
 * Tests how ZEXTaskManager schedules experiment fetches. It picks the next fetch time from the
 * last success, failure and back-off stamps kept in its user-defaults suite, arms its alarm, and
 * handles each kind of server answer. Its request builder describes the app and each registered
 * library. Every fetch goes through a network that refuses all requests, so answers are injected
 * by calling handleFetchingExperimentsResponse on the worker queue. Time is driven by the
 * fixture's clock and dispatch::advance, and alarmIn() gives the seconds until the armed alarm, or
 * nothing when none is armed.
 */
#include "analytics/experiments/ZEXTaskManager.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "analytics/config/ZIVConsentSettingsUtil.h"
#include "analytics/config/ZIVIdentity.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVPersistedConfig.h"
#include "analytics/config/ZIVRemoteConfig.h"
#include "analytics/experiments/ZEXExperimentResponse.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "tests/analytics/experiments/ExperimentsTestSupport.h"

namespace analytics::testing {
namespace {

using foundation::PlistValue;
using Table = ZEXDatabase::Table;

// These are the names of the three stamps in the suite: the last success, the last failure, and
// the start of a back-off.
constexpr const char* kSuccess = ZEXTaskManager::kSuccessKey;
constexpr const char* kFailure = ZEXTaskManager::kFailureKey;
constexpr const char* kBackoff = ZEXTaskManager::kBackoffKey;

// A client whose every request is refused before anything is sent (plain http is not
// allowed): each fetch fails at once with no response, and nothing leaves the machine.
std::shared_ptr<vorare::ZUZNetwork> refusingNetwork() {
  return vorare::ZUZNetwork::initWithReachabilityHost("http://127.0.0.1:9/sdk-exp");
}
// The same URL is handed to startManager alongside the refusing network.
constexpr const char* kRefusedURL = "http://127.0.0.1:9/sdk-exp";

class TaskManager : public ExperimentsTest {
 protected:
  // Registers one library with diversion key "key" and a default flag a of 0, and attaches the
  // observer if one is given. It then runs queued work so registration has finished before the
  // caller goes on.
  std::shared_ptr<ZEXClient> registerSDK(const std::string& name, std::shared_ptr<RecordingObserver> observer = nullptr) {
    ZEXSDKProperty property(name);
    property.setDiversionKey("key");
    auto client = manager_->registerSDKProperty(&property, {{"a", PlistValue(int64_t{0})}});
    if (observer) client->setDelegate(observer);
    dispatch::runUntilIdle();
    return client;
  }
  // The task manager handles an answer, with no alarm armed before.
  void answer(int status, std::optional<std::vector<uint8_t>> data, std::optional<foundation::Error> error = {}) {
    // Cancelling first means that any alarm armed afterwards was armed by handling this answer.
    taskManager_->alarm()->cancel();
    onWorker([&] {
      std::optional<vorare::ZUZHTTPURLResponse> response;
      // A status of 0 passes no HTTP response at all.
      if (status != 0) response = vorare::ZUZHTTPURLResponse{status, {}};
      taskManager_->handleFetchingExperimentsResponse(response, data, error);
    });
    // Runs whatever the handler queued before the caller checks.
    dispatch::runUntilIdle();
  }
};

// --- Due time ------------------------------------------------------------------------------------

TEST_F(TaskManager, DueTime) {
  taskManager_ = makeTaskManager();
  const double N = now();
  const double I = N - 100;  // the task manager's start
  const double X = N;        // the due time of a success 4 h ago
  // S and F are the last success and failure stamps, with 0 meaning none; made is fed to
  // setHasMadeInitialFetch.
  struct Case {
    const char* what;
    double S, F;
    bool made;
    double expected;
  };
  // A success 4 h (14400 s) before now is due at X = now. Before the initial fetch, the wait is 10
  // s unless a success puts the due time later, so S = N-3600 gives N+10800. After it, the due
  // time is S+14400, so S = 0 gives 14400. A future success is mirrored about now, so N+3600
  // counts as N-3600. Failures climb a ladder whose waits double from 1800 s: a failure at X+1800
  // gives X+5400, and one at X+113400 ends the ladder with 0. Without a success, the ladder counts
  // from the start I.
  const Case cases[] = {
      {"first schedule ever: 10 s", 0, 0, false, N + 10},
      {"first schedule 1 h after a success", N - 3600, 0, false, N + 10800},
      {"first schedule long after a success: still 10 s", N - 100000, 0, false, N + 10},
      {"no success: 1970", 0, 0, true, 14400},
      {"a success 1 h ago", N - 3600, 0, true, N + 10800},
      {"a success in the future is mirrored", N + 3600, 0, true, N + 10800},
      {"failed before the due time", N - 14400, X - 1, true, X + 1800},
      {"ladder 2", N - 14400, X + 1800, true, X + 5400},
      {"ladder 3", N - 14400, X + 5400, true, X + 12600},
      {"ladder 4", N - 14400, X + 12600, true, X + 27000},
      {"ladder 5", N - 14400, X + 27000, true, X + 55800},
      {"ladder 6", N - 14400, X + 55800, true, X + 113400},
      {"too many failures", N - 14400, X + 113400, true, 0},
      {"no success: the ladder counts from the start", 0, I + 1, true, I + 1800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    taskManager_->setHasMadeInitialFetch(c.made);
    taskManager_->setInitializationTimestamp(I);
    EXPECT_DOUBLE_EQ(taskManager_->fetchTimeFromLastSuccessfulTimestamp(c.S, c.F), c.expected);
    // Whatever made was, asking for the time marks the initial fetch as made.
    EXPECT_TRUE(taskManager_->hasMadeInitialFetch());
  }
}

// --- Schedule ------------------------------------------------------------------------------------

TEST_F(TaskManager, TheFirstStartEverFetchesAfterTenSeconds) {
  startManager(refusingNetwork(), kRefusedURL);
  EXPECT_DOUBLE_EQ(alarmIn().value_or(-1), 10);
}

TEST_F(TaskManager, AStartAnHourAfterASuccessFetchesThreeHoursLater) {
  // A success an hour old is due 3 h from now, which is later than the 10 s first wait, so it
  // wins.
  ZIVUserDefaults(ZEXTaskManager::kSuiteName).setDouble(now() - 3600, kSuccess);
  startManager(refusingNetwork(), kRefusedURL);
  EXPECT_DOUBLE_EQ(alarmIn().value_or(-1), 10800);
}

// Registration comes after the start's first schedule: the question is asked at firing.
TEST_F(TaskManager, EveryFetchFailingClimbsTheLadderThenStops) {
  // A success stamp 10 s short of 4 h old puts the due time 10 s from now.
  ZIVUserDefaults(ZEXTaskManager::kSuiteName).setDouble(now() - 14400 + 10, kSuccess);
  startManager(refusingNetwork(), kRefusedURL);
  registerSDK("sdk");
  const double X = now() + 10;  // the due time, and the first fetch
  std::vector<double> attempts;
  // Fires each alarm in turn, up to 10 rounds, and notes when each failure was stamped relative to
  // X; the loop stops once no alarm is armed.
  for (int fetches = 0; fetches < 10 && alarmIn(); ++fetches) {
    dispatch::advance(*alarmIn());
    attempts.push_back(keys().doubleForKey(kFailure) - X);
  }
  EXPECT_EQ(attempts, (std::vector<double>{0, 1800, 5400, 12600, 27000, 55800, 113400}));
  EXPECT_FALSE(alarmIn());
  EXPECT_TRUE(logged(kZEXNetworkAttemptedTooMany));
  // No fetch succeeded, so the success stamp was never written.
  EXPECT_FALSE(keys().objectForKey(kSuccess));
  // The next start fetches after 10 s.
  startManager(refusingNetwork(), kRefusedURL);
  EXPECT_DOUBLE_EQ(alarmIn().value_or(-1), 10);
}

TEST_F(TaskManager, WithNobodyRegisteredTheAlarmPostpones) {
  startManager(refusingNetwork(), kRefusedURL);
  // Firing with no library registered sends nothing: the success stamp is set to now and the next
  // alarm is 4 h away.
  dispatch::advance(10);
  EXPECT_DOUBLE_EQ(keys().doubleForKey(kSuccess), now());
  EXPECT_DOUBLE_EQ(alarmIn().value_or(-1), 14400);
  EXPECT_FALSE(logged(kZEXNetworkFetchFailedRetry));  // nothing was sent
}

TEST_F(TaskManager, BackOffHoldsFetchesForTwelveHours) {
  startManager(refusingNetwork(), kRefusedURL);
  // Both back-off statuses are checked. Each round clears the failure stamp and sets a success an
  // hour old, so only the answer writes the stamps under test.
  for (int status : {503, 429}) {
    SCOPED_TRACE(status);
    keys().removeObjectForKey(kFailure);
    keys().setDouble(now() - 3600, kSuccess);
    const double K = now();
    answer(status, std::nullopt);
    EXPECT_DOUBLE_EQ(keys().doubleForKey(kBackoff), K);
    EXPECT_DOUBLE_EQ(keys().doubleForKey(kFailure), K);
    // Back-off waits 12 h, overriding the 3 h that the success stamp alone would give.
    EXPECT_DOUBLE_EQ(alarmIn().value_or(-1), 43200);
  }
}

TEST_F(TaskManager, AnEarlierAlarmStaysALaterOneIsReplaced) {
  startManager(refusingNetwork(), kRefusedURL);
  EXPECT_DOUBLE_EQ(alarmIn().value_or(-1), 10);
  // Scheduling now would aim 4 h ahead, so the earlier armed alarm is kept and the skip is logged.
  keys().setDouble(now(), kSuccess);  // due in 4 h, later than the armed alarm
  onWorker([&] { taskManager_->scheduleFetchingExperimentsOnWorkerQueue(); });
  EXPECT_TRUE(logged(kZEXDoNotScheduleFetch));
  EXPECT_DOUBLE_EQ(alarmIn().value_or(-1), 10);
  // Arming a much later alarm by hand shows the other branch: a later armed alarm is replaced by
  // the 4 h due time.
  taskManager_->alarm()->runAfterDelay(100000, [] {});
  onWorker([&] { taskManager_->scheduleFetchingExperimentsOnWorkerQueue(); });
  EXPECT_DOUBLE_EQ(alarmIn().value_or(-1), 14400);
}

TEST_F(TaskManager, AResetFetchesAtOnce) {
  startManager(refusingNetwork(), kRefusedURL);
  keys().setDouble(now(), kSuccess);
  keys().setDouble(now(), kFailure);
  keys().setDouble(now(), kBackoff);
  // reset removes all three stamps and arms a fetch with no wait.
  taskManager_->reset();
  dispatch::runUntilIdle();
  EXPECT_FALSE(keys().objectForKey(kSuccess));
  EXPECT_FALSE(keys().objectForKey(kFailure));
  EXPECT_FALSE(keys().objectForKey(kBackoff));
  EXPECT_NEAR(alarmIn().value_or(-1), 0.001, 1e-5);  // the clock counts microseconds
}

TEST_F(TaskManager, WithoutAServiceNothingIsArmed) {
  // Started without a network or URL, the manager logs the missing service once and arms nothing.
  startManager();
  EXPECT_EQ(countLogged(kZEXNoMeasurementServiceExperiments), 1u);
  EXPECT_FALSE(alarmIn());
  // A reset arms nothing either, and does not log the missing service a second time.
  taskManager_->reset();
  dispatch::runUntilIdle();
  EXPECT_FALSE(alarmIn());
  EXPECT_EQ(countLogged(kZEXNoMeasurementServiceExperiments), 1u);
  EXPECT_TRUE(logged(kZEXSuccessfullyStartTaskManager));  // the start itself ran
}

// --- Answers -------------------------------------------------------------------------------------

std::vector<uint8_t> responseBytes(const std::function<void(ZIVPBExperimentResponse*)>& fill) {
  // Builds a response message, lets the caller fill it, and returns its encoding; value() assumes
  // the encoding succeeds.
  auto response = ZIVPBExperimentResponse::create();
  fill(response.get());
  return response->protoBuffer().value();
}

// Builds one per-library answer, setting each of name, error code and snapshot only when given.
std::unique_ptr<NanoMessageBase> sdkResponse(const char* name, std::optional<uint32_t> code,
                                             std::optional<ZEXSnapshot> snapshot) {
  auto message = ZIVPBSdkResponse::create();
  if (name) NanoSetString(message.get(), sdk_response_slot::kSDKName, name);
  if (code) NanoSetInt32(message.get(), sdk_response_slot::kErrorCode, static_cast<int32_t>(*code));
  if (snapshot) NanoSetMessage(message.get(), sdk_response_slot::kSnapshot, *snapshot->proto());
  return message;
}

TEST_F(TaskManager, ResponseReading) {
  taskManager_ = makeTaskManager();
  // Per-library answers: a name override, errors, a dropped one.
  auto bytes = responseBytes([](ZIVPBExperimentResponse* r) {
    std::vector<ArrayItem> answers;
    answers.emplace_back(sdkResponse("renamed", 1, makeSnapshot("inner", {{7, {{"a", 1}}}})));
    answers.emplace_back(sdkResponse("two", 2, std::nullopt));
    answers.emplace_back(sdkResponse("three", 3, std::nullopt));
    answers.emplace_back(sdkResponse("seven", 7, std::nullopt));
    answers.emplace_back(sdkResponse("zero", 0, std::nullopt));
    answers.emplace_back(sdkResponse("", 2, makeSnapshot("kept", {{8, {}}})));
    NanoSetArray(r, experiment_response_slot::kSdkResponses, answers);
  });
  auto response = ZIVPBExperimentResponse::fromBuffer(bytes);
  auto snapshots = experimentSnapshotsFromExperimentResponse(response.get());
  ASSERT_TRUE(snapshots);
  ASSERT_EQ(snapshots->size(), 2u);
  EXPECT_EQ((*snapshots)[0].SDKName(), "renamed");
  EXPECT_EQ((*snapshots)[1].SDKName(), "kept");
  auto errors = errorsFromExperimentResponse(response.get());
  ASSERT_TRUE(errors);
  std::map<std::string, int64_t> codes;
  for (const auto& [name, error] : *errors) {
    EXPECT_EQ(error.domain, kZEXExperimentErrorDomain);
    EXPECT_TRUE(error.userInfo.empty());
    codes[name] = error.code;
  }
  // Codes map 1 to -2, 2 to -3, 3 to -4 and 7 to -1. Code 0 gives no error, and the unnamed
  // answer's code 2 is absent from this name-keyed map.
  EXPECT_EQ(codes, (std::map<std::string, int64_t>{{"renamed", -2}, {"two", -3}, {"three", -4}, {"seven", -1}}));

  // Top-level snapshots win; the per-library errors still count.
  auto both = ZIVPBExperimentResponse::fromBuffer(responseBytes([](ZIVPBExperimentResponse* r) {
    std::vector<ArrayItem> top;
    top.emplace_back(std::unique_ptr<NanoMessageBase>(makeSnapshot("top", {{1, {}}}).proto()));
    NanoSetArray(r, experiment_response_slot::kSnapshots, top);
    std::vector<ArrayItem> answers;
    answers.emplace_back(sdkResponse("inner", 1, makeSnapshot("inner", {{2, {}}})));
    NanoSetArray(r, experiment_response_slot::kSdkResponses, answers);
  }));
  auto top = experimentSnapshotsFromExperimentResponse(both.get());
  ASSERT_EQ(top->size(), 1u);
  EXPECT_EQ((*top)[0].SDKName(), "top");
  // The one per-library error, from inner's code 1, is still read even though its snapshot is
  // ignored.
  EXPECT_EQ(errorsFromExperimentResponse(both.get())->size(), 1u);
  // A null response and empty data each yield nothing and log their own code.
  EXPECT_FALSE(experimentSnapshotsFromExperimentResponse(nullptr));
  EXPECT_TRUE(logged(kZEXCannotCreateExperimentSnapshots));
  EXPECT_FALSE(experimentSnapshotsFromData({}));
  EXPECT_TRUE(logged(kZEXCannotCreateExperimentSnapshotsEmpty));
}

// Each answer: the keys, the pending rows, what the library hears, the next alarm.
TEST_F(TaskManager, Answers) {
  const auto good = responseBytes([](ZIVPBExperimentResponse* r) {
    std::vector<ArrayItem> top;
    top.emplace_back(std::unique_ptr<NanoMessageBase>(makeSnapshot("sdk", {{42, {{"a", 1}}}}).proto()));
    NanoSetArray(r, experiment_response_slot::kSnapshots, top);
  });
  struct Case {
    const char* what;
    int status;
    std::optional<std::vector<uint8_t>> data;
    bool success;
    bool backoff;
    bool stored;
    double nextIn;
  };
  // The columns say whether the success stamp moves to now, whether a back-off stamp is written,
  // whether a pending snapshot is stored, and how many seconds until the next alarm. Every case
  // that is not a success also writes the failure stamp.
  const Case cases[] = {
      {"200 with snapshots", 200, good, true, false, true, 14400},
      {"204", 204, std::nullopt, true, false, false, 14400},
      {"200 that does not decode", 200, std::vector<uint8_t>{0x0A, 0x09}, true, false, false, 14400},
      {"304", 304, std::nullopt, false, false, false, 1800},
      {"404", 404, std::nullopt, false, false, false, 1800},
      {"500", 500, std::nullopt, false, false, false, 1800},
      {"503", 503, std::nullopt, false, true, false, 43200},
      {"429", 429, std::nullopt, false, true, false, 43200},
      {"no response", 0, std::nullopt, false, false, false, 1800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case tears down both managers and restarts from the same stamps: a success due now, and
    // no failure or back-off.
    manager_.reset();
    taskManager_.reset();
    ZIVUserDefaults suite(ZEXTaskManager::kSuiteName);
    const double lastSuccess = now() - 14400;  // due now
    suite.setDouble(lastSuccess, kSuccess);
    suite.removeObjectForKey(kFailure);
    suite.removeObjectForKey(kBackoff);
    startManager(refusingNetwork(), kRefusedURL);
    // Empties the database so the pending count reflects only this answer.
    onWorker([&] { taskManager_->database()->reset(); });
    auto observer = std::make_shared<RecordingObserver>();
    registerSDK("sdk", observer);
    // Clears the logs from start-up and registration so that logged() reflects only the answer.
    monitor_->clear();
    answer(c.status, c.data);
    // Runs the main-queue notifications so the observer's record is complete.
    dispatch::drainMainQueue();
    EXPECT_DOUBLE_EQ(keys().doubleForKey(kSuccess), c.success ? now() : lastSuccess);
    EXPECT_EQ(keys().objectForKey(kFailure).has_value(), !c.success);
    EXPECT_EQ(keys().objectForKey(kBackoff).has_value(), c.backoff);
    std::optional<std::vector<ZEXSnapshot>> pending;
    onWorker([&] { pending = taskManager_->database()->fetchAllPendingSnapshots(nullptr); });
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->size(), c.stored ? 1u : 0u);
    if (c.stored) {
      EXPECT_TRUE((*pending)[0].manuallyActivated());  // its library activates it
    }
    EXPECT_EQ(observer->newSnapshots.size(), c.stored ? 1u : 0u);
    // The no-pending log appears only for a success that stored nothing, as with 204 and the
    // undecodable 200.
    EXPECT_EQ(logged(kZEXNoPendingSnapshotsNotify), c.success && !c.stored);
    EXPECT_DOUBLE_EQ(alarmIn().value_or(-1), c.nextIn);
  }
}

TEST_F(TaskManager, ABusyDatabaseStillTellsTheManager) {
  startManager(refusingNetwork(), kRefusedURL);
  auto observer = std::make_shared<RecordingObserver>();
  registerSDK("sdk", observer);
  const auto good = responseBytes([](ZIVPBExperimentResponse* r) {
    std::vector<ArrayItem> top;
    top.emplace_back(std::unique_ptr<NanoMessageBase>(makeSnapshot("sdk", {{42, {{"a", 1}}}}).proto()));
    NanoSetArray(r, experiment_response_slot::kSnapshots, top);
  });
  // Makes one database step fail, so storing the fetched snapshot fails.
  onWorker([&] { taskManager_->database()->store()->failStepForTesting(1); });
  answer(200, good);
  EXPECT_TRUE(logged(kZEXFetchedSnapshotsNotStored));
  // The manager holds the snapshot as pending for sdk even though storing it failed.
  EXPECT_TRUE(manager_->pendingSnapshot("sdk"));
}

// --- Request -------------------------------------------------------------------------------------

TEST_F(TaskManager, TheRequestDescribesTheAppAndEachLibrary) {
  // Sets the environment values that the app property reads, including two preferred languages.
  writeAppEnvironment({{"OSVersion", PlistValue("17.4")},
                       {"DeviceModel", PlistValue("iPhone15,2")},
                       {"PreferredLanguages", PlistValue(PlistValue::Array{PlistValue("fr-CA"), PlistValue("en")})}});
  useMainBundle({{"CFBundleIdentifier", PlistValue("org.example.tallify")}});
  // No app instance ID.
  auto identity = ZIVIdentity::initWithPersistedConfig(ZIVPersistedConfig::initWithSuiteName("com.tallify.test.noid"));
  // With no app instance ID, a library without its own key has nothing to be placed by.
  identity->setAppInstanceID(std::nullopt);
  ZIVIdentity::setSharedInstance(identity);
  taskManager_ = makeTaskManager();
  ZEXExperimentRequestBuilder& builder = taskManager_->requestBuilder();
  ZEXSDKProperty own("own");
  own.setDiversionKey("");
  own.setVersion(3);
  own.setAppID("1:2:ios:3");
  own.setCustomProperties({{"k", "v"}, {"k2", "v2"}});
  builder.addSDKProperty(&own);
  auto request = builder.request();
  auto app = NanoGetMessage<ZIVPBAppProperty>(request.get(), experiment_request_slot::kAppProperty);
  ASSERT_TRUE(app);
  EXPECT_EQ(NanoGetString(app.get(), app_property_slot::kPlatform), "ios");
  EXPECT_EQ(NanoGetString(app.get(), app_property_slot::kOSVersion), "17.4");
  EXPECT_EQ(NanoGetString(app.get(), app_property_slot::kDeviceModel), "iPhone15,2");
  // Only the first preferred language is sent, in lower case.
  EXPECT_EQ(NanoGetString(app.get(), app_property_slot::kLanguage), "fr-ca");
  EXPECT_EQ(NanoGetString(app.get(), app_property_slot::kBundleID), "org.example.tallify");
  EXPECT_TRUE(NanoHasField(app.get(), app_property_slot::kFromAppStore));
  EXPECT_EQ(NanoGetInt64(app.get(), app_property_slot::kVersion), 10000);
  auto clients = NanoGetArray<ZIVPBClientProperty>(request.get(), experiment_request_slot::kClientProperties);
  ASSERT_TRUE(clients);
  ASSERT_EQ(clients->size(), 1u);
  // Array items hold messages in the unique_ptr alternative of a variant; the first one is cast to
  // the client property type.
  auto* client = static_cast<ZIVPBClientProperty*>(std::get<std::unique_ptr<NanoMessageBase>>((*clients)[0]).get());
  EXPECT_EQ(NanoGetString(client, client_property_slot::kName), "own");
  EXPECT_EQ(NanoGetString(client, client_property_slot::kDiversionHash), std::optional<std::string>(md5Hex("-own")));
  EXPECT_EQ(NanoGetInt64(client, client_property_slot::kVersion), 3);
  EXPECT_EQ(NanoGetString(client, client_property_slot::kAppID), "1:2:ios:3");
  EXPECT_EQ(NanoGetArray<ZIVPBCustomProperty>(client, client_property_slot::kCustomProperties)->size(), 2u);

  // No key anywhere: the library is left out, the request still goes out.
  ZEXSDKProperty keyless("keyless");
  builder.addSDKProperty(&keyless);
  auto second = builder.request();
  EXPECT_EQ(NanoGetArray<ZIVPBClientProperty>(second.get(), experiment_request_slot::kClientProperties)->size(), 1u);
  EXPECT_TRUE(logged(kZEXDiversionKeyEmpty));
  // Clears the shared identity so later tests don't inherit it.
  ZIVIdentity::setSharedInstance(nullptr);
}

// Without its own key a library is placed by the app instance ID, unless analytics
// storage is denied: then it is left out and the request still goes out.
TEST_F(TaskManager, TheAppInstanceIDPlacesALibraryWithoutItsOwnKey) {
  auto identity = ZIVIdentity::initWithPersistedConfig(ZIVPersistedConfig::initWithSuiteName("com.tallify.test.experiments"));
  identity->setAppInstanceID("instance-1");
  ZIVIdentity::setSharedInstance(identity);
  taskManager_ = makeTaskManager();
  // This property is given no diversion key, so the app instance ID places it.
  ZEXSDKProperty property(ZIVRemoteConfig::kSDKPropertyName);
  taskManager_->requestBuilder().addSDKProperty(&property);
  auto clients = [&] {
    auto request = taskManager_->requestBuilder().request();
    return NanoGetArray<ZIVPBClientProperty>(request.get(), experiment_request_slot::kClientProperties).value();
  };
  auto granted = clients();
  ASSERT_EQ(granted.size(), 1u);
  auto* client = std::get<std::unique_ptr<NanoMessageBase>>(granted[0]).get();
  EXPECT_EQ(NanoGetString(client, client_property_slot::kDiversionHash),
            std::optional<std::string>(md5Hex("instance-1-dud_ovozozivada")));

  // Denying analytics storage drops the library that relied on the app instance ID and logs
  // kZEXAnalyticsStorageDeniedSDK.
  ZIVConsentSettingsUtil::setConsentSettings(ZIVConsentSettingsUtil::Settings{{"analytics_storage", "denied"}});
  EXPECT_TRUE(clients().empty());
  EXPECT_TRUE(logged(kZEXAnalyticsStorageDeniedSDK));
  // Both shared settings are reset so that later tests don't inherit them.
  ZIVConsentSettingsUtil::setConsentSettings(std::nullopt);
  ZIVIdentity::setSharedInstance(nullptr);
}

TEST_F(TaskManager, WithoutPreferredLanguagesTheFieldIsLeftOut) {
  // An empty language list leaves the language field unset rather than empty.
  writeAppEnvironment({{"PreferredLanguages", PlistValue(PlistValue::Array{})}});
  taskManager_ = makeTaskManager();
  auto app = taskManager_->requestBuilder().appPropertyProto();
  EXPECT_FALSE(NanoHasField(app.get(), app_property_slot::kLanguage));
}

}  // namespace
}  // namespace analytics::testing
