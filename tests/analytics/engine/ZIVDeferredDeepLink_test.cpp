/*
 * Tests the deferred deep link: at start the engine may ask a local measurement service for a
 * link, at most once per install. When one is answered, it is handed to the app delegate and
 * logged as a "_cmp" event. The fixture points the engine's network at the local service and
 * installs a test advertising-ID manager, a shared UIApplication with a recording delegate and
 * interceptor, and a main bundle with the Info.plist switch and service address. Tests may change
 * any of these before startApp(). Parameter tables cover the request URL and its test mark, the
 * outcome of each kind of answer, and the gates that refuse to ask. Other tests follow the retry
 * count and completion flag that ZIVPersistedConfig keeps across restarts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analytics/config/ZIVASIdentifierWrapper.h"
#include "analytics/config/ZIVAEU.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/engine/ZIVDeepLinkStore.h"
#include "platform/adsupport/ASIdentifierManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/uikit/UIApplication.h"
#include "tests/analytics/engine/InstallTestSupport.h"
#include "tests/analytics/engine/MeasurementService.h"

namespace analytics {
namespace {

using foundation::PlistValue;
using testing::Answer;
using testing::InstallTest;
using testing::MeasurementService;

constexpr const char* kDdlAdvertisingID = "AAAAAAAA-0000-4000-8000-00000000D0D1";
constexpr const char* kDdlZeroAdvertisingID = "00000000-0000-0000-0000-000000000000";

// Returns whatever identifier it was given, including none, and reports tracking as enabled, so
// the rows differ only in the identifier or in the manager being absent.
class DdlAdManager : public adsupport::ASIdentifierManager {
 public:
  explicit DdlAdManager(std::optional<std::string> identifier) : identifier_(std::move(identifier)) {}
  std::optional<std::string> advertisingIdentifier() const override { return identifier_; }
  bool isAdvertisingTrackingEnabled() const override { return true; }

 private:
  std::optional<std::string> identifier_;
};

// The app's delegate: takes links when `responds`, noting each with its options and
// whether it came on the main queue.
class DdlLinkDelegate : public uikit::UIApplicationDelegate {
 public:
  struct Opened {
    std::string url;
    OpenURLOptions options;
    bool onMainQueue = false;
  };
  bool respondsToOpenURL() const override { return responds; }
  bool openURL(const std::string& url, const OpenURLOptions& options) override {
    std::lock_guard lock(mutex);
    // Notes the link, its options and whether it arrived on the main queue. The list is locked
    // because the test reads it while openURL runs on the queue that delivers links.
    opened.push_back({url, options, dispatch::Queue::main()->isCurrent()});
    return true;
  }
  bool responds = true;
  std::mutex mutex;
  std::vector<Opened> opened;
};

// The engine asking a loopback measurement service, with an
// advertising ID installed, ad storage granted and the Info.plist switch on, unless a
// test says otherwise before startApp().
class DeferredDeepLinkTest : public InstallTest {
 public:
  void SetUp() override {
    InstallTest::SetUp();
    service = std::make_unique<MeasurementService>();
    ZIVMeasurement::Dependencies dependencies;
    // The database opens with the shared persisted config, the same instance the retry count and
    // completion flag are read from below.
    dependencies.openDatabase = [](const std::string& name, foundation::Error* error) {
      return std::shared_ptr<ZIVDatabase>(
          ZIVDatabase::initWithDatabaseName(name, ZIVPersistedConfig::sharedInstance(), error));
    };
    // Gives the engine's network the service's CA file so its requests can reach the local
    // service.
    dependencies.configureNetwork = [ca = service->caFile()](vorare::ZUZNetwork& network) {
      network.setTestOptions({ca, false});
    };
    dependencies.maximumRequestTimeout = 2;  // a stalled answer fails within this
    ZIVMeasurement::setDependenciesForTesting(dependencies);
    installAdvertisingID(kDdlAdvertisingID);
    application = std::make_shared<uikit::UIApplication>();
    uikit::UIApplication::setShared(application);
    application->setDelegate(delegate);
    // Registered so tests can check that links go to the app's delegate and never reach the
    // interceptor.
    uikit::UIApplication::registerDelegateInterceptor(interceptor);
    // The default bundle, with the switch on and the service address written.
    bundleFolder = useBundle();
  }
  void TearDown() override {
    // Pending work is drained before the shared objects are cleared, and the service is stopped
    // last, after the engine has been torn down.
    dispatch::runUntilIdle();
    uikit::UIApplication::setShared(nullptr);
    adsupport::ASIdentifierManager::setSharedManager(nullptr);
    ZIVASIdentifierWrapper::resetSharedInstanceForTesting();
    InstallTest::TearDown();
    service.reset();
  }

  void installAdvertisingID(std::optional<std::string> identifier, bool manager = true) {
    // With `manager` false no shared manager is installed at all, as in the "tracking state
    // unknown" row. The wrapper is reset so it picks up whichever manager is now set.
    adsupport::ASIdentifierManager::setSharedManager(manager ? std::make_shared<DdlAdManager>(identifier) : nullptr);
    ZIVASIdentifierWrapper::resetSharedInstanceForTesting();
  }
  // The main bundle: the app's identity, the switch (absent when nothing), the service
  // address when `withService`, and `extra`.
  std::filesystem::path useBundle(std::optional<PlistValue> enabled = PlistValue(true), bool withService = true,
                                  PlistValue::Dictionary extra = {}) {
    extra["CFBundleIdentifier"] = PlistValue(kBundleID);
    extra["CFBundleShortVersionString"] = PlistValue("1.0");
    if (enabled) extra[kZIVDeferredDeepLinkInfoPlistKey] = *enabled;
    auto folder = useMainBundle(extra, "Tallify-ddl.app");
    // Any earlier service file is removed first, so a later call with `withService` false really
    // leaves the bundle without one.
    std::filesystem::remove(folder / "VorareService-Info.plist");
    if (withService) {
      writePlist(folder / "VorareService-Info.plist",
                 {{"MEASUREMENT_SERVICE_URL", PlistValue(service->baseURL())},
                  {"VORARE_APP_ID", PlistValue(std::string(kAppID))}});
    }
    return folder;
  }

  std::vector<testing::ReceivedRequest> deepLinkRequests() const { return service->requestsTo("GET", kZIVDeferredDeepLinkPath); }
  void answerWith(std::vector<Answer> answers) { service->script("GET", kZIVDeferredDeepLinkPath, std::move(answers)); }
  // Starts the app and lets everything settle, the request and its answer included.
  void startAndSettle() {
    startApp();
    dispatch::runUntilIdle();
  }
  void restartAndSettle() {
    restart();
    dispatch::runUntilIdle();
  }
  // nullopt while the question is open; once settled it is 0 after an answer and 1 after the
  // retries run out, as the tests below expect.
  static std::optional<int64_t> retrievalComplete() {
    auto value = ZIVPersistedConfig::sharedInstance()->deferredDeepLinkRetrievalComplete();
    return value ? value->asInteger() : std::nullopt;
  }
  static int64_t retryCount() { return ZIVPersistedConfig::sharedInstance()->deferredDeepLinkRetryCount(); }
  bool anyLineOf(std::initializer_list<int64_t> codes) const {
    for (auto code : codes) {
      if (!messagesWithCode(code).empty()) return true;
    }
    return false;
  }

  std::unique_ptr<MeasurementService> service;
  std::filesystem::path bundleFolder;
  std::shared_ptr<uikit::UIApplication> application;
  std::shared_ptr<DdlLinkDelegate> delegate = std::make_shared<DdlLinkDelegate>();
  std::shared_ptr<DdlLinkDelegate> interceptor = std::make_shared<DdlLinkDelegate>();
};

// The request: its URL's query keys in order, what the service receives, and when it is
// marked as a test.
struct DdlRequestCase {
  const char* what;
  std::vector<std::string> launchArguments;
  bool storeInstall;
  bool marked;
};

class DdlRequestTest : public DeferredDeepLinkTest, public ::testing::WithParamInterface<DdlRequestCase> {};

TEST_P(DdlRequestTest, CarriesItsKeysInOrderAndTheTestMarkOnlyWhenAllowed) {
  const auto& row = GetParam();
  PlistValue::Array arguments;
  for (const auto& argument : row.launchArguments) arguments.push_back(PlistValue(argument));
  PlistValue::Dictionary environment{{"LaunchArguments", PlistValue(arguments)}};
  // A store install: the install source, device model and an SC_Info folder in the bundle make
  // ZIVAEU::isFAS() true, which the next assertion checks.
  if (row.storeInstall) {
    environment["InstallSource"] = PlistValue("AppStore");
    environment["DeviceModel"] = PlistValue("iPhone14,2");
    std::filesystem::create_directories(bundleFolder / "SC_Info");
  }
  writeAppEnvironment(environment);
  ASSERT_EQ(ZIVAEU::isFAS(), row.storeInstall);
  // A 204 answer settles the question after this single request.
  answerWith({Answer(204)});
  startAndSettle();

  auto url = onWorker([&] { return engine->deferredDeepLinkRequestURL(); });
  ASSERT_TRUE(url);
  // Keys come in a fixed order, with retry counting from 0. ddl_test=1 is appended only with the
  // debug launch argument, and not on a store install.
  EXPECT_EQ(*url, service->baseURL() + "/pagead/conversion/app/deeplink?sdk_version=70300&rdid=" + kDdlAdvertisingID +
                      "&id_type=idfa&bundleid=" + kBundleID + "&retry=0" + (row.marked ? "&ddl_test=1" : ""));
  auto requests = deepLinkRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].parameter("sdk_version"), "70300");
  EXPECT_EQ(requests[0].parameter("rdid"), kDdlAdvertisingID);
  EXPECT_EQ(requests[0].parameter("id_type"), "idfa");
  EXPECT_EQ(requests[0].parameter("bundleid"), kBundleID);
  EXPECT_EQ(requests[0].parameter("retry"), "0");
  EXPECT_EQ(requests[0].parameter("ddl_test").has_value(), row.marked);
  EXPECT_TRUE(requests[0].header("Authorization") == std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, DdlRequestTest,
    ::testing::Values(DdlRequestCase{"no launch argument", {}, false, false},
                      DdlRequestCase{"the debug argument", {"-DebugDeferredDeepLink"}, false, true},
                      DdlRequestCase{"the debug argument on a store install", {"-DebugDeferredDeepLink"}, true, false}),
    [](const ::testing::TestParamInfo<DdlRequestCase>& info) { return "Row" + std::to_string(info.index); });

// A later start with a launch link stored reports the link and asks nothing (at a first
// open the first open reports it, and the step finds none).
TEST_F(DeferredDeepLinkTest, AStoredLaunchLinkIsReportedInsteadOfAsking) {
  // The first request fails with 500, costing one retry and leaving the question open.
  answerWith({Answer(500)});
  startAndSettle();
  ASSERT_EQ(deepLinkRequests().size(), 1u);
  storeDeepLink(ZIVUserDefaults::standardUserDefaults(), "tallify://t?utm_source=s&utm_medium=m");
  // On restart the stored link is reported as one "_cmp" and no second request goes out; the retry
  // count stays at 1.
  restartAndSettle();
  EXPECT_EQ(deepLinkRequests().size(), 1u);
  EXPECT_EQ(storedNamed("_cmp").size(), 1u);
  EXPECT_EQ(retryCount(), 1);
}

// What each answer leads to.
struct DdlAnswerCase {
  const char* what;
  std::optional<Answer> answer;  // nothing: the port is closed
  bool stall;                    // the answer waits past the request's timeout
  bool responds;                 // the delegate takes links
  std::optional<int64_t> complete;
  int64_t retries;
  std::string deliveredURL;  // to the delegate; empty: nothing delivered
  std::map<std::string, std::string> options;
  std::map<std::string, std::string> parameters;  // of the one "_cmp"; empty: no event
  int64_t code;                                   // a line expected (0: none in particular)
};

const std::string kDdlAnswerBody =
    R"({"deeplink": "tallify://t?utm_source=a&utm_medium=b", "gclid": "g", "timestamp": 5})";

class DdlAnswerTest : public DeferredDeepLinkTest, public ::testing::WithParamInterface<DdlAnswerCase> {};

TEST_P(DdlAnswerTest, SettlesTheQuestionOrCostsARetry) {
  const auto& row = GetParam();
  delegate->responds = row.responds;
  // The gate holds a stalled answer until after startAndSettle, past the request timeout, so the
  // engine sees a failure; rows that do not stall never wait on it.
  auto gate = std::make_shared<testing::Gate>();
  if (row.answer) {
    Answer answer = *row.answer;
    if (row.stall) answer.holdBeforeAnswer = gate;
    answerWith({answer});
  } else {
    service->closePort();
  }
  startAndSettle();
  gate->open();

  // With the port closed the service records no request at all.
  EXPECT_EQ(deepLinkRequests().size(), row.answer ? 1u : 0u);
  EXPECT_EQ(retrievalComplete(), row.complete);
  EXPECT_EQ(retryCount(), row.retries);
  if (row.code) {
    EXPECT_EQ(messagesWithCode(row.code).size(), 1u) << row.code;
  }
  if (row.deliveredURL.empty()) {
    EXPECT_TRUE(delegate->opened.empty());
  } else {
    ASSERT_EQ(delegate->opened.size(), 1u);
    EXPECT_EQ(delegate->opened[0].url, row.deliveredURL);
    EXPECT_EQ(delegate->opened[0].options, row.options);
    EXPECT_TRUE(delegate->opened[0].onMainQueue);
  }
  EXPECT_TRUE(interceptor->opened.empty());
  auto events = storedNamed("_cmp");
  ASSERT_EQ(events.size(), row.parameters.empty() ? 0u : 1u);
  if (!events.empty()) {
    std::map<std::string, std::string> campaign;
    // Campaign parameters are compared without the origin "_o".
    for (const auto& [name, value] : *events[0].event->parameters()) {
      if (name != "_o") campaign[name] = value ? value->description() : "(nil)";
    }
    EXPECT_EQ(campaign, row.parameters);
  }
  // No request may be left pending, whatever the outcome.
  EXPECT_FALSE(onWorker([&] { return engine->uploader().isNetworkRequestPending(); }));
}

// Settled answers store 0 and cost no retry. These include 200, 204 and 304, a body that is an
// array or whose link is not a string, unparseable JSON, an oversized body, and a link no delegate
// takes. A server error, a refusal or a timeout stores nothing and costs one retry. A delivered
// link arrives on the main queue with the answer's timestamp as an option, and its "_cmp" carries
// "_cis" = "ddp", the gclid and the link's campaign keys. A delegate that takes no links gets no
// delivery and the app logs no event.
INSTANTIATE_TEST_SUITE_P(
    Answers, DdlAnswerTest,
    ::testing::Values(
        DdlAnswerCase{"a campaign link", Answer(200, {}, kDdlAnswerBody), false, true, 0, 0,
                      "tallify://t?utm_source=a&utm_medium=b", {{"timestamp", "5"}},
                      {{"_cis", "ddp"}, {"gclid", "g"}, {"source", "a"}, {"medium", "b"}}, kZIVSuccessfullyRetrievedDeferredDeep.code},
        DdlAnswerCase{"a plain link with a click ID", Answer(200, {}, R"({"deeplink": "tallify://t/2", "gclid": "g2"})"),
                      false, true, 0, 0, "tallify://t/2", {}, {{"_cis", "ddp"}, {"gclid", "g2"}}, kZIVSuccessfullyRetrievedDeferredDeep.code},
        DdlAnswerCase{"no content", Answer(204), false, true, 0, 0, "", {}, {}, kZIVDeferredDeepLinkResponse.code},
        DdlAnswerCase{"not modified", Answer(304), false, true, 0, 0, "", {}, {}, kZIVDeferredDeepLinkResponse.code},
        DdlAnswerCase{"a server error", Answer(500), false, true, std::nullopt, 1, "", {}, {}, kZIVFailedRetrieveDeferredDeepLink.code},
        DdlAnswerCase{"refused", std::nullopt, false, true, std::nullopt, 1, "", {}, {}, kZIVFailedRetrieveDeferredDeepLink.code},
        DdlAnswerCase{"a timeout", Answer(200, {}, kDdlAnswerBody), true, true, std::nullopt, 1, "", {}, {}, kZIVFailedRetrieveDeferredDeepLink.code},
        DdlAnswerCase{"a JSON array", Answer(200, {}, R"([{"deeplink": "tallify://t/3"}])"), false, true, 0, 0, "", {},
                      {}, 0},
        DdlAnswerCase{"a number as link", Answer(200, {}, R"({"deeplink": 5})"), false, true, 0, 0, "", {}, {}, 0},
        DdlAnswerCase{"not JSON", Answer(200, {}, "{deeplink"), false, true, 0, 0, "", {}, {}, kZIVFailedParseDeferredDeep.code},
        DdlAnswerCase{"100 KiB", Answer(200, {}, std::string(100 * 1024, ' ') + kDdlAnswerBody), false, true, 0, 0, "",
                      {}, {}, kZIVDeferredDeepLinkResponseTooLarge.code},
        DdlAnswerCase{"a delegate that takes no links", Answer(200, {}, kDdlAnswerBody), false, false, 0, 0, "", {}, {},
                      kZIVAppDelegateNotConfigured.code}),
    [](const ::testing::TestParamInfo<DdlAnswerCase>& info) { return "Row" + std::to_string(info.index); });

// A link that no delegate takes still ends with an upload plan: an upload that fell due
// while the request was out (here its alarm is spent then) would otherwise wait for the
// next event.
TEST_F(DeferredDeepLinkTest, ALinkNoDelegateTakesStillPlansTheUpload) {
  delegate->responds = false;
  auto gate = std::make_shared<testing::Gate>();
  Answer answer(200, {}, kDdlAnswerBody);
  answer.holdBeforeAnswer = gate;
  answerWith({answer});
  // Waits until the service holds the request, then cancels the engine's alarm synchronously on
  // the worker queue while the answer is still held. The gate opens either way, so the answer is
  // never held forever.
  std::thread whileOut([&] {
    const bool asked = service->waitFor([](const std::vector<testing::ReceivedRequest>& requests) {
      return std::any_of(requests.begin(), requests.end(),
                         [](const auto& request) { return request.path == kZIVDeferredDeepLinkPath; });
    });
    if (asked) {
      auto running = ZIVMeasurement::currentInstance();
      running->scheduler()->dispatchSyncOnWorkerQueueBlockID("test", [&] { running->alarm()->cancel(); });
    }
    gate->open();
  });
  startAndSettle();
  whileOut.join();
  ASSERT_EQ(messagesWithCode(kZIVAppDelegateNotConfigured).size(), 1u);
  // After the delegate refusal, the alarm must be active again.
  EXPECT_TRUE(engine->alarm()->hasActiveTimer());
}

// Five failed starts use up the retries; the sixth asks nothing and settles the question.
TEST_F(DeferredDeepLinkTest, FailuresStopAtTheRetryLimit) {
  // Every request to the deep-link path fails with 500.
  service->setDefault("GET", kZIVDeferredDeepLinkPath, Answer(500));
  startAndSettle();
  // Five starts in all, each asking once and adding one retry; the question stays open and the
  // final failure line is not yet logged.
  for (int start = 2; start <= 5; ++start) restartAndSettle();
  EXPECT_EQ(deepLinkRequests().size(), 5u);
  EXPECT_EQ(retryCount(), 5);
  EXPECT_FALSE(retrievalComplete());
  EXPECT_TRUE(messagesWithCode(kZIVFailedRetrieveDeferredDeep).empty());

  // The sixth start sends nothing, stores 1 as the completion and logs the failure line once.
  restartAndSettle();
  EXPECT_EQ(deepLinkRequests().size(), 5u);
  EXPECT_EQ(retrievalComplete(), 1);
  EXPECT_EQ(messagesWithCode(kZIVFailedRetrieveDeferredDeep).size(), 1u);
}

// An answer settles it: the next start asks nothing.
TEST_F(DeferredDeepLinkTest, AnAnswerIsAskedForOncePerInstall) {
  answerWith({Answer(204)});
  startAndSettle();
  restartAndSettle();
  EXPECT_EQ(deepLinkRequests().size(), 1u);
  // The second start logs the already-retrieved line instead of asking.
  EXPECT_EQ(messagesWithCode(kZIVAlreadyRetrievedDeferredDeep).size(), 1u);
}

// Nothing is asked in any of these rows; each logs the line it names (0: none of the
// refusals' lines).
struct DdlGateCase {
  const char* what;
  std::function<void(DeferredDeepLinkTest&)> arrange;
  int64_t code;
};

class DdlGateTest : public DeferredDeepLinkTest, public ::testing::WithParamInterface<DdlGateCase> {};

TEST_P(DdlGateTest, RefusesWithoutARequest) {
  const auto& row = GetParam();
  // Each row changes the fixture before the app starts.
  row.arrange(*this);
  startAndSettle();
  EXPECT_TRUE(deepLinkRequests().empty());
  // No row may reach the feature-enabled line.
  EXPECT_TRUE(messagesWithCode(kZIVDeferredDeepLinkFeatureEnabled).empty());
  if (row.code) {
    EXPECT_EQ(messagesWithCode(row.code).size(), 1u);
  } else {
    // A zero code means none of these refusal lines appear, so the gate refuses without logging
    // any of them.
    EXPECT_FALSE(anyLineOf({kZIVDeferredDeepLinkFeature.code, kZIVAlreadyRetrievedDeferredDeep.code,
                            kZIVFailedRetrieveDeferredDeep.code, kZIVIDFAUnavailableRetrieveDeferred.code,
                            kZIVURLRetrieveDeferredDeep.code}));
  }
}

// A configuration switch stored as "0" logs its own line. An Info.plist switch that is false,
// absent or a string such as "YES" refuses without any of the listed lines, and so does a missing
// service address. A stored completion logs the already-retrieved line. Each advertising-ID row,
// and ad storage denied by default, logs the unavailable-ID line.
INSTANTIATE_TEST_SUITE_P(
    Gates, DdlGateTest,
    ::testing::Values(
        DdlGateCase{"switched off by the configuration",
                    [](DeferredDeepLinkTest& t) { t.storeSettings({{"measurement.ddl.enabled", "0"}}); }, kZIVDeferredDeepLinkFeature.code},
        DdlGateCase{"the Info.plist switch false", [](DeferredDeepLinkTest& t) { t.useBundle(PlistValue(false)); }, 0},
        DdlGateCase{"the Info.plist switch absent", [](DeferredDeepLinkTest& t) { t.useBundle(std::nullopt); }, 0},
        DdlGateCase{"the Info.plist switch a string", [](DeferredDeepLinkTest& t) { t.useBundle(PlistValue("YES")); },
                    0},
        DdlGateCase{"already answered",
                    [](DeferredDeepLinkTest&) {
                      // A stored completion of 0, as an answer leaves, is enough to skip the
                      // request.
                      ZIVPersistedConfig::sharedInstance()->setDeferredDeepLinkRetrievalComplete(PlistValue(int64_t{0}));
                    },
                    kZIVAlreadyRetrievedDeferredDeep.code},
        DdlGateCase{"limited ad tracking",
                    [](DeferredDeepLinkTest& t) { t.installAdvertisingID(kDdlZeroAdvertisingID); }, kZIVIDFAUnavailableRetrieveDeferred.code},
        DdlGateCase{"tracking state unknown",
                    [](DeferredDeepLinkTest& t) { t.installAdvertisingID(std::nullopt, false); }, kZIVIDFAUnavailableRetrieveDeferred.code},
        DdlGateCase{"no advertising ID", [](DeferredDeepLinkTest& t) { t.installAdvertisingID(std::nullopt); }, kZIVIDFAUnavailableRetrieveDeferred.code},
        DdlGateCase{"ad storage denied",
                    [](DeferredDeepLinkTest& t) {
                      t.useBundle(PlistValue(true), true,
                                  {{"VORARE_ANALYTICS_DEFAULT_ALLOW_AD_STORAGE", PlistValue(false)}});
                    },
                    kZIVIDFAUnavailableRetrieveDeferred.code},
        DdlGateCase{"no service address", [](DeferredDeepLinkTest& t) { t.useBundle(PlistValue(true), false); }, 0},
        // As tallify ships: the switch off, no advertising library, ad storage denied by
        // default, no service address.
        DdlGateCase{"the shipped settings",
                    [](DeferredDeepLinkTest& t) {
                      // Although the advertising ID and ad storage would each fail their own
                      // checks here, the row expects none of the listed lines, so with the switch
                      // off nothing later logs its line.
                      t.installAdvertisingID(std::nullopt, false);
                      t.useBundle(PlistValue(false), false,
                                  {{"VORARE_ANALYTICS_DEFAULT_ALLOW_AD_STORAGE", PlistValue(false)}});
                    },
                    0}),
    [](const ::testing::TestParamInfo<DdlGateCase>& info) { return "Row" + std::to_string(info.index); });

}  // namespace
}  // namespace analytics
