// The fetch against the loopback measurement service: what goes out, and what each
// answer leaves behind.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "analytics/config/ZIVIdentity.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVPersistedConfig.h"
#include "analytics/config/ZIVRemoteConfig.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "tests/analytics/engine/MeasurementService.h"
#include "tests/analytics/experiments/ExperimentAnswers.h"
#include "tests/analytics/experiments/ExperimentsTestSupport.h"

namespace analytics::testing {
namespace {

using foundation::PlistValue;
constexpr const char* kPath = ZEXTaskManager::kFetchPath;

class Fetch : public ExperimentsTest {
 protected:
  void TearDown() override {
    ZIVIdentity::setSharedInstance(nullptr);
    ExperimentsTest::TearDown();
  }
  // A manager whose client reaches the service, with `sdk` registered under its own
  // diversion key and a recording observer.
  void start(const std::string& sdk = "sdk") {
    network_ = serviceClient(service_.baseURL() + kPath, service_.caFile());
    startManager(network_, service_.baseURL() + kPath);
    ZEXSDKProperty property(sdk);
    property.setDiversionKey("key");
    client_ = manager_->registerSDKProperty(&property, {{"a", PlistValue(int64_t{0})}});
    client_->setDelegate(observer_);
    dispatch::runUntilIdle();
  }
  std::vector<ZEXSnapshot> pendingRows() {
    std::optional<std::vector<ZEXSnapshot>> rows;
    onWorker([&] { rows = taskManager_->database()->fetchAllPendingSnapshots(nullptr); });
    return rows.value_or(std::vector<ZEXSnapshot>());
  }

  MeasurementService service_;
  std::shared_ptr<vorare::ZUZNetwork> network_;
  std::shared_ptr<ZEXClient> client_;
  std::shared_ptr<RecordingObserver> observer_ = std::make_shared<RecordingObserver>();
};

// Each answer: the keys, the pending rows, what the library hears, the next alarm.
TEST_F(Fetch, Answers) {
  const std::string top =
      wire::encode(wire::Message("ExperimentResponse").add(1, snapshotMessage("sdk", 42, "a", 1)));
  const std::string perSDK = wire::encode(
      wire::Message("ExperimentResponse")
          .add(2, wire::Message("SdkResponse").add(1, "sdk").add(2, int64_t{2}).add(3, snapshotMessage("inner", 7, "a", 2)))
          .add(2, wire::Message("SdkResponse").add(1, "other").add(2, int64_t{0})));
  const std::string huge = gzipped(std::string(5 * 1024 * 1024, '\0'));
  struct Case {
    const char* what;
    Answer answer;
    bool success;
    bool backoff;
    std::vector<int32_t> stored;  // the pending row's experiment IDs, if any
    size_t errors;
    int64_t logged;
  };
  const Case cases[] = {
      {"200 gzip, top-level snapshots", Answer{200, {}, gzipped(top)}, true, false, {42}, 0, 0},
      {"200 gzip, per-library snapshot renamed, error 2", Answer{200, {}, gzipped(perSDK)}, true, false, {7}, 1, 0},
      {"204", Answer{204}, true, false, {}, 0, kZEXNoPendingSnapshotsNotify.code},
      {"200 not gzip", Answer{200, {}, top}, true, false, {}, 0, kZEXCannotInflateDownloadedExperiment.code},
      {"200 gzip that does not decode", Answer{200, {}, gzipped("\x0A\x09")}, true, false, {}, 0, kZEXCannotCreateExperimentSnapshots.code},
      {"200 inflating past 4 MiB", Answer{200, {}, huge}, true, false, {}, 0, kZEXCannotInflateDownloadedExperiment.code},
      {"304", Answer{304}, false, false, {}, 0, kZEXNetworkFetchFailedRetry.code},
      {"400", Answer{400}, false, false, {}, 0, kZEXNetworkFetchFailedRetry.code},
      {"404", Answer{404}, false, false, {}, 0, kZEXNetworkFetchFailedRetry.code},
      {"500", Answer{500}, false, false, {}, 0, kZEXNetworkFetchFailedRetry.code},
      {"503", Answer{503}, false, true, {}, 0, kZEXNetworkFetchFailedRetry.code},
      {"429", Answer{429}, false, true, {}, 0, kZEXNetworkFetchFailedRetry.code},
      {"an answer over 1 MiB", Answer{200, {}, std::string(1024 * 1024 + 1, 'x')}, false, false, {}, 0, kZEXNetworkFetchFailedRetry.code},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    manager_.reset();
    taskManager_.reset();
    observer_ = std::make_shared<RecordingObserver>();
    ZIVUserDefaults suite(ZEXTaskManager::kSuiteName);
    suite.removeObjectForKey(ZEXTaskManager::kSuccessKey);
    suite.removeObjectForKey(ZEXTaskManager::kFailureKey);
    suite.removeObjectForKey(ZEXTaskManager::kBackoffKey);
    start();
    onWorker([&] { taskManager_->database()->reset(); });
    service_.script("POST", kPath, {c.answer});
    monitor_->clear();
    const size_t before = service_.requestsTo("POST", kPath).size();
    dispatch::advance(10);  // the first fetch of a first start
    dispatch::drainMainQueue();
    ASSERT_EQ(service_.requestsTo("POST", kPath).size(), before + 1);
    if (c.success) {
      EXPECT_DOUBLE_EQ(keys().doubleForKey(ZEXTaskManager::kSuccessKey), now());
      EXPECT_DOUBLE_EQ(alarmIn().value_or(-1), 14400);
    } else {
      EXPECT_DOUBLE_EQ(keys().doubleForKey(ZEXTaskManager::kFailureKey), now());
      // No success yet: the ladder counts from the start, 10 s before this fetch.
      EXPECT_DOUBLE_EQ(alarmIn().value_or(-1), c.backoff ? 43200 : 1790);
    }
    EXPECT_EQ(keys().objectForKey(ZEXTaskManager::kBackoffKey).has_value(), c.backoff);
    auto rows = pendingRows();
    if (c.stored.empty()) {
      EXPECT_TRUE(rows.empty());
      EXPECT_TRUE(observer_->newSnapshots.empty());
    } else {
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].SDKName(), "sdk");
      EXPECT_EQ(idsOf(rows[0]), c.stored);
      EXPECT_TRUE(rows[0].manuallyActivated());
      EXPECT_EQ(observer_->newSnapshots, std::vector<std::string>{"sdk"});
    }
    EXPECT_EQ(observer_->fetchErrors.size(), c.errors);
    if (c.errors) {
      EXPECT_EQ(observer_->fetchErrors[0], (std::pair<std::string, int64_t>{"sdk", -3}));
    }
    if (c.logged) {
      EXPECT_TRUE(logged(c.logged));
    }
  }
}

TEST_F(Fetch, ARefusedConnectionIsAFailure) {
  start();
  service_.closePort();
  dispatch::advance(10);
  EXPECT_DOUBLE_EQ(keys().doubleForKey(ZEXTaskManager::kFailureKey), now());
  EXPECT_TRUE(logged(kZEXNetworkFetchFailedRetry));
  service_.reopenPort();
}

// An answer that never arrives whole: the client gives up (its timeout, here cut to three
// seconds, room for the connection and the request on a loaded machine) or the service
// cuts the connection halfway through the body. Either is a failed fetch: nothing stored,
// nothing told, the next attempt on the ladder.
TEST_F(Fetch, AnAnswerThatNeverArrivesWholeIsAFailure) {
  const std::string body = gzippedAnswerWith(snapshotMessage("sdk", 42, "a", 1));
  for (const bool timesOut : {true, false}) {
    SCOPED_TRACE(timesOut ? "the client times out" : "the service stalls mid-answer");
    manager_.reset();
    taskManager_.reset();
    observer_ = std::make_shared<RecordingObserver>();
    ZIVUserDefaults suite(ZEXTaskManager::kSuiteName);
    suite.removeObjectForKey(ZEXTaskManager::kFailureKey);
    start();
    auto gate = std::make_shared<Gate>();
    Answer answer{200, {}, body};
    std::thread opener;
    if (timesOut) {
      answer.holdBeforeAnswer = gate;
      network_->setTimeoutInterval(3);
    } else {
      answer.stallMidAnswer = gate;  // let go once half the body is out
      opener = std::thread([gate] {
        if (gate->waitUntilReached()) gate->open();
      });
    }
    service_.script("POST", kPath, {answer});
    monitor_->clear();
    dispatch::advance(10);  // the first fetch; waits for the transfer to end either way
    dispatch::drainMainQueue();
    // The service's thread may reach the gate after the client has given up.
    EXPECT_TRUE(gate->waitUntilReached()) << "the answer was under way";
    EXPECT_EQ(gate->reached(), 1) << "the answer was under way";
    gate->open();
    if (opener.joinable()) opener.join();
    EXPECT_DOUBLE_EQ(keys().doubleForKey(ZEXTaskManager::kFailureKey), now());
    EXPECT_FALSE(keys().objectForKey(ZEXTaskManager::kSuccessKey));
    EXPECT_TRUE(logged(kZEXNetworkFetchFailedRetry));
    EXPECT_TRUE(pendingRows().empty());
    EXPECT_TRUE(observer_->newSnapshots.empty());
    EXPECT_TRUE(observer_->fetchErrors.empty());
    EXPECT_DOUBLE_EQ(alarmIn().value_or(-1), 1790);
  }
}

TEST_F(Fetch, TheRequestAsTheServiceReadsIt) {
  writeAppEnvironment({{"OSVersion", PlistValue("17.4")},
                       {"DeviceModel", PlistValue("iPhone15,2")},
                       {"PreferredLanguages", PlistValue(PlistValue::Array{PlistValue("DE-at")})}});
  useMainBundle({{"CFBundleIdentifier", PlistValue("org.example.tallify")}});
  auto identity = ZIVIdentity::initWithPersistedConfig(ZIVPersistedConfig::initWithSuiteName("com.tallify.test.fetch"));
  identity->setAppInstanceID("instance-9");
  ZIVIdentity::setSharedInstance(identity);
  service_.setDefault("POST", kPath, Answer{204});
  start();
  ZEXSDKProperty configuration(ZIVRemoteConfig::kSDKPropertyName);
  configuration.setVersion(70300);
  configuration.setCustomProperties({{"fruit", "pear"}});
  (void)manager_->registerSDKProperty(&configuration, {{"a", PlistValue(int64_t{0})}});  // read below, on the wire
  dispatch::advance(10);
  auto requests = service_.requestsTo("POST", kPath);
  ASSERT_EQ(requests.size(), 1u);
  std::string error;
  auto request = wire::decode("ExperimentRequest", requests[0].body, &error);
  ASSERT_TRUE(request) << error;
  const wire::Message* app = request->message(1);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->string(1), "ios");
  EXPECT_EQ(app->string(2), "17.4");
  EXPECT_EQ(app->string(3), "iPhone15,2");
  EXPECT_EQ(app->string(4), "de-at");
  EXPECT_EQ(app->string(5), "org.example.tallify");
  EXPECT_EQ(app->integer(6), 0);
  EXPECT_EQ(app->integer(7), 10000);
  std::map<std::string, const wire::Message*> clients;
  for (const wire::Message* client : request->messages(2)) clients[client->string(1).value_or("")] = client;
  ASSERT_EQ(clients.size(), 2u);
  EXPECT_EQ(clients.at("sdk")->string(2), md5Hex("key-sdk"));  // its own key
  const wire::Message* config = clients.at(ZIVRemoteConfig::kSDKPropertyName);
  EXPECT_EQ(config->string(2), md5Hex("instance-9-dud_ovozozivada"));
  EXPECT_EQ(config->integer(3), 70300);
  ASSERT_EQ(config->messages(5).size(), 1u);
  EXPECT_EQ(config->messages(5)[0]->string(1), "fruit");
  EXPECT_EQ(config->messages(5)[0]->string(2), "pear");
}

TEST_F(Fetch, AnAnswerToAFetchStartedBeforeAResetIsDropped) {
  auto gate = std::make_shared<Gate>();
  Answer held{200, {}, gzippedAnswerWith(snapshotMessage("sdk", 42, "a", 1))};
  held.holdBeforeAnswer = gate;
  service_.script("POST", kPath, {held});
  start();
  // The fetch starts; the service holds its answer while the library is reset.
  taskManager_->dispatchAsyncOnWorkerQueue([this] { taskManager_->fetchExperiments(); });
  ASSERT_TRUE(gate->waitUntilReached());
  taskManager_->reset();
  onWorker([] {});  // the reset has run
  const double resetAlarm = alarmIn().value_or(-1);
  gate->open();
  dispatch::runUntilIdle();
  EXPECT_TRUE(logged(kZEXDroppedFetchAnswerArrived));
  EXPECT_TRUE(pendingRows().empty());
  EXPECT_FALSE(keys().objectForKey(ZEXTaskManager::kSuccessKey));
  EXPECT_DOUBLE_EQ(alarmIn().value_or(-1), resetAlarm);
}

// A serial queue that tells when a block is queued on it, so a test knows the fetch's
// answer waits behind a held queue.
class QueueingWatch : public dispatch::Queue {
 public:
  explicit QueueingWatch(std::shared_ptr<dispatch::Queue> inner)
      : Queue(inner->label(), inner->qos()), inner_(std::move(inner)) {}
  void async(dispatch::Block block) override {
    inner_->async(std::move(block));
    std::lock_guard lock(mutex_);
    ++queued_;
    changed_.notify_all();
  }
  void sync(const dispatch::Block& block) override { inner_->sync(block); }
  void suspend() override { inner_->suspend(); }
  void resume() override { inner_->resume(); }
  bool isCurrent() const override { return inner_->isCurrent(); }
  size_t queued() {
    std::lock_guard lock(mutex_);
    return queued_;
  }
  void waitUntilQueuedMoreThan(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queued_ > count; });
  }

 private:
  const std::shared_ptr<dispatch::Queue> inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t queued_ = 0;
};

// The answer is in and waits for the worker queue when reset() is called: the reset's
// wipe runs after it, yet it belongs to the identity the wipe removes.
TEST_F(Fetch, AnAnswerWaitingForTheQueueWhenAResetIsCalledIsDropped) {
  auto watch = std::make_shared<QueueingWatch>(
      dispatch::Queue::serial(ZEXTaskManager::kWorkerQueueLabel, dispatch::QoS::Background));
  workerQueue_ = watch;
  service_.script("POST", kPath, {Answer{200, {}, gzippedAnswerWith(snapshotMessage("sdk", 42, "a", 1))}});
  start();
  auto heard = [this] {
    std::lock_guard lock(observer_->mutex_);
    return observer_->newSnapshots.size();
  };
  const size_t heardBefore = heard();
  onWorker([this] { taskManager_->fetchExperiments(); });
  watch->suspend();
  const size_t queued = watch->queued();
  watch->waitUntilQueuedMoreThan(queued);  // the answer's block
  taskManager_->reset();
  watch->resume();
  dispatch::runUntilIdle();
  onWorker([] {});
  dispatch::runUntilIdle();

  EXPECT_TRUE(logged(kZEXDroppedFetchAnswerArrived));
  EXPECT_TRUE(pendingRows().empty());
  std::optional<std::vector<ZEXSnapshot>> activated;
  onWorker([&] { activated = taskManager_->database()->fetchAllActivatedSnapshots(nullptr); });
  EXPECT_TRUE(activated && activated->empty());
  EXPECT_EQ(heard(), heardBefore) << "the library heard of the old identity's snapshot";
}

// The library's wipe resets the manager, which queues the task manager's reset on its own
// queue. A fetch started before that call is void from the call on, whichever moment of
// its answer's way the call meets: nothing of the answer reaches the manager's memory,
// either database or the library. The manager's queue (and the task manager's) is held to
// make each moment.
TEST_F(Fetch, AnAnswerToAFetchStartedBeforeTheManagersResetIsVoidFromTheCall) {
  enum class Moment { AnswerOnItsWay, NoticeWaiting, StoringAgainWaiting };
  struct Case {
    const char* what;
    Moment moment;
    size_t errorsHeard;  // the answer's error for the library, told before the call
  };
  const Case cases[] = {
      {"the service holds the answer", Moment::AnswerOnItsWay, 0},
      {"the answer is handled, its notice waits for the manager's queue", Moment::NoticeWaiting, 0},
      {"the notice ran, the snapshots wait to be stored as marked", Moment::StoringAgainWaiting, 1},
  };
  const std::string body = gzipped(wire::encode(
      wire::Message("ExperimentResponse")
          .add(1, snapshotMessage("sdk", 42, "a", 1))
          .add(2, wire::Message("SdkResponse").add(1, "sdk").add(2, int64_t{2}))));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    manager_.reset();
    taskManager_.reset();
    observer_ = std::make_shared<RecordingObserver>();
    start();
    auto gate = std::make_shared<Gate>();
    Answer answer{200, {}, body};
    if (c.moment == Moment::AnswerOnItsWay) answer.holdBeforeAnswer = gate;
    service_.script("POST", kPath, {answer});
    monitor_->clear();
    const auto serial = manager_->queue();
    const auto worker = taskManager_->queue();
    const size_t fetchesBefore = service_.requestsTo("POST", kPath).size();

    serial->suspend();
    taskManager_->dispatchAsyncOnWorkerQueue([this] { taskManager_->fetchExperiments(); });
    if (c.moment == Moment::AnswerOnItsWay) {
      ASSERT_TRUE(gate->waitUntilReached());
      manager_->reset();
      gate->open();
    }
    dispatch::runUntilIdle();  // the answer is handled; a notice waits for the manager's queue
    if (c.moment == Moment::NoticeWaiting) manager_->reset();
    if (c.moment == Moment::StoringAgainWaiting) worker->suspend();
    serial->resume();
    dispatch::runUntilIdle();
    if (c.moment == Moment::StoringAgainWaiting) {
      manager_->reset();
      dispatch::runUntilIdle();  // the manager's reset block queues the wipe behind the storing
      worker->resume();
    }
    dispatch::runUntilIdle();
    onWorker([] {});
    dispatch::runUntilIdle();

    ASSERT_EQ(service_.requestsTo("POST", kPath).size(), fetchesBefore + 1);
    EXPECT_TRUE(logged(kZEXDroppedFetchAnswerArrived));
    EXPECT_FALSE(manager_->pendingSnapshot("sdk"));
    EXPECT_FALSE(manager_->activatedSnapshot("sdk"));
    EXPECT_TRUE(pendingRows().empty());
    EXPECT_FALSE(keys().objectForKey(ZEXTaskManager::kSuccessKey));
    std::lock_guard lock(observer_->mutex_);
    EXPECT_TRUE(observer_->newSnapshots.empty()) << "the library heard of the old identity's snapshot";
    EXPECT_EQ(observer_->fetchErrors.size(), c.errorsHeard);
  }
}

TEST_F(Fetch, WithoutAServiceAddressTheServiceSeesNothing) {
  startManager();  // no client
  ZEXSDKProperty property("sdk");
  (void)manager_->registerSDKProperty(&property, {});  // a library to fetch for, if anything fetched
  dispatch::advance(20000);
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_TRUE(logged(kZEXNoMeasurementServiceExperiments));
}

}  // namespace
}  // namespace analytics::testing
