#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "analytics/config/ZIVPersistedConfig.h"
#include "analytics/config/ZIVUserDefaults.h"
#include "analytics/reporters/ZIVSearchAdReporter.h"
#include "analytics/reporters/ZIVSessionReporter.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/ClassRegistry.h"
#include "tests/analytics/engine/InstallTestSupport.h"
#include "tests/analytics/reporters/ScriptedADClient.h"

namespace analytics {
namespace {

using foundation::PlistValue;

constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();

// The engine as the app runs it, with a Search Ads client present: every counter the
// library keeps in its preferences can be raised from here.
class ZIVStoredCountersTest : public testing::InstallTest {
 public:
  void SetUp() override {
    InstallTest::SetUp();
    ZIVSearchAdReporter::resetAdClientInstanceForTesting();
    iad::ADClient::setSharedClient(std::make_shared<testing::ScriptedADClient>());
    clientClass.emplace(ZIVSearchAdReporter::kClientClassName);
  }
  void TearDown() override {
    InstallTest::TearDown();
    iad::ADClient::setSharedClient(nullptr);
    ZIVSearchAdReporter::resetAdClientInstanceForTesting();
    clientClass.reset();
  }

  static void store(const PlistValue& value, const std::string& key) {
    ASSERT_TRUE(ZIVUserDefaults(ZIVPersistedConfig::kSuiteName).setObject(value, "/vorare/measurement/" + key));
  }

  std::optional<foundation::ScopedClassRegistration> clientClass;
};

// A counter read back from damaged preferences (the largest integer, or a real far beyond
// it, which reads as the largest integer) stays at the largest value when it is raised:
// no overflow, and never a negative count.
TEST_F(ZIVStoredCountersTest, ACounterAtTheLargestValueStaysThere) {
  startApp();
  auto persisted = ZIVPersistedConfig::sharedInstance();
  struct Counter {
    const char* name;
    std::function<void()> prepare;  // before the damage
    std::function<void(const PlistValue&)> damage;
    std::function<void()> raise;
    std::function<int64_t()> read;
  };
  auto nothing = [] {};
  auto searchAdQueue = dispatch::Queue::serial("stored-counters.search-ads");
  std::shared_ptr<ZIVSearchAdReporter> searchAds;
  const Counter counters[] = {
      {"session number at a session start", nothing,
       [&](const PlistValue& value) { store(value, "session_number"); },
       [&] {
         auto reporter = ZIVSessionReporter::initWithPersistedConfig(persisted, [] { return false; });
         reporter->updatePropertiesForNewSessionStart();
       },
       [&] { return persisted->sessionNumber(); }},
      {"Search Ads lookups at a lookup",
       [&] {
         // Made while the count allows a lookup; the count changes on disk before it runs.
         persisted->setSearchAdRetryCount(0);
         searchAds = ZIVSearchAdReporter::initWithWorkerQueue(searchAdQueue, persisted);
       },
       [&](const PlistValue& value) { store(value, "search_ad_number_of_retries"); },
       [&] {
         ASSERT_TRUE(searchAds);
         searchAdQueue->sync([&] { searchAds->lookUpAdConversionDetails(); });
       },
       [&] { return persisted->searchAdRetryCount(); }},
      {"deferred deep link retries at a failed answer", nothing,
       [&](const PlistValue& value) { store(value, "deep_link_retry_count"); },
       [&] {
         onWorker([&] {
           engine->handleDeferredDeepLinkResponse(500, {}, std::nullopt);
           return true;
         });
       },
       [&] { return persisted->deferredDeepLinkRetryCount(); }},
      {"reset retries at a reset whose wipe fails", nothing,
       [&](const PlistValue& value) {
         ASSERT_TRUE(ZIVAnalytics::userDefaults().setObject(value, ZIVAnalytics::kResetRetryCountKey));
       },
       [&] {
         // The database made afresh fails at its first statement: the wipe is to be retried.
         auto failNext = [&](int step) {
           onWorker([&] {
             engine->database()->failStepForTesting(step);
             return true;
           });
         };
         failNext(1);
         ZIVAnalytics::resetAnalyticsData();
         dispatch::runUntilIdle();
         failNext(0);
       },
       [] { return ZIVAnalytics::resetRetryCount(); }},
      {"reset retries at a start whose wipe fails", nothing,
       [&](const PlistValue& value) {
         ASSERT_TRUE(ZIVAnalytics::userDefaults().setObject(value, ZIVAnalytics::kResetRetryCountKey));
       },
       [&] {
         // A withdrawal noted while no engine ran asks the next start to wipe.
         ASSERT_TRUE(ZIVAnalytics::userDefaults().setObject(PlistValue(true), ZIVAnalytics::kDeferredConsentResetKey));
         failFileRemoval = true;
         restart();
         failFileRemoval = false;
         persisted = ZIVPersistedConfig::sharedInstance();
       },
       [] { return ZIVAnalytics::resetRetryCount(); }},
  };
  for (const auto& counter : counters) {
    for (const PlistValue& damaged : {PlistValue(kLargest), PlistValue(1e300)}) {
      SCOPED_TRACE(std::string(counter.name) + ", stored as " + (damaged.asReal() ? "1e300" : "INT64_MAX"));
      counter.prepare();
      counter.damage(damaged);
      ASSERT_EQ(counter.read(), kLargest) << "the damaged value reads as the largest";
      counter.raise();
      EXPECT_EQ(counter.read(), kLargest);
    }
  }
}

}  // namespace
}  // namespace analytics
