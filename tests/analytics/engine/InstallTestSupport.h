#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analytics/config/ZIVKeychainWrapper.h"
#include "analytics/config/ZIVStoragePaths.h"
#include "analytics/engine/ZIVSessionReporting.h"
#include "analytics/engine/ZIVDeepLinkStore.h"
#include "platform/base/Clock.h"
#include "tests/analytics/config/RemoteConfigTestSupport.h"
#include "tests/analytics/engine/EngineEventTestSupport.h"
#include "tests/support/TemporaryKeychain.h"

namespace analytics::testing {

// The session reporter as far as the engine sees it, over the persisted state: a session
// expires 1800 s (or the set timeout) after its last activity.
class FakeSessionReporter : public ZIVSessionReporting {
 public:
  explicit FakeSessionReporter(std::shared_ptr<ZIVPersistedConfig> persisted) : persisted_(std::move(persisted)) {}

  void setReportingEnabled(bool enabled) override {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
  }
  bool isReportingEnabled() override {
    std::lock_guard lock(mutex_);
    return enabled_;
  }
  void setTimeoutSessionInterval(double seconds) override {
    std::lock_guard lock(mutex_);
    timeout_ = std::max(0.0, seconds);
  }
  bool isSessionExpired() override {
    std::lock_guard lock(mutex_);
    return expired();
  }
  bool extendSession() override {
    std::lock_guard lock(mutex_);
    if (expired()) return false;
    persisted_->setLastSessionActivityClockTime(now());
    return true;
  }
  bool startSessionIfExpired() override {
    std::lock_guard lock(mutex_);
    if (!expired()) return false;
    persisted_->setSessionNumber(persisted_->sessionNumber() + 1);
    persisted_->setStartNewSession(false);
    persisted_->setLastSessionActivityClockTime(now());
    return true;
  }
  std::shared_ptr<ZIVUserAttribute> sessionIDPropertyWithTimestamp(double timestamp) override {
    return ZIVUserAttribute::initWithOrigin("auto", "_sid", ZIVValue::initWithInt64(static_cast<int64_t>(timestamp)),
                                            timestamp);
  }
  std::shared_ptr<ZIVUserAttribute> sessionNumberProperty() override {
    return ZIVUserAttribute::initWithOrigin("auto", "_sno", ZIVValue::initWithInt64(persisted_->sessionNumber()),
                                            now());
  }

 private:
  static double now() { return foundation::Clock::current()->now().timeIntervalSince1970(); }
  bool expired() const { return std::fabs(now() - persisted_->lastSessionActivityClockTime()) > timeout_; }

  std::shared_ptr<ZIVPersistedConfig> persisted_;
  std::mutex mutex_;
  bool enabled_ = false;
  double timeout_ = 1800;
};

// The engine over a real measurement database, a real keychain
// folder of its own, a main bundle with an identifier and a version, and the fake session
// reporter. startApp() starts it as the host does; restart() starts a new engine on the
// same files, as the next run of the program would.
class InstallTest : public EngineEventTest {
 public:
  static constexpr const char* kBundleID = "com.tallify.test";

  void SetUp() override {
    EngineEventTest::SetUp();
    firstOpenDone = false;  // the engine's own first open is what these tests look at
    keychain_ = std::make_unique<testsupport::ScopedTemporaryKeychain>();
    useBundleVersion("1.0");
    ZIVMeasurement::Dependencies dependencies;
    dependencies.openDatabase = [this](const std::string& name, foundation::Error* error) {
      std::shared_ptr<ZIVDatabase> database(
          ZIVDatabase::initWithDatabaseName(name, ZIVPersistedConfig::sharedInstance(), error));
      if (database && failStepAfterOpen > 0) database->failStepForTesting(failStepAfterOpen);
      return database;
    };
    dependencies.fileSystem.removeFile = [this](const std::filesystem::path& path, foundation::Error* error) {
      if (failFileRemoval) {
        *error = foundation::Error{"test", 1, "cannot remove " + path.filename().string(), {}};
        return false;
      }
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
      return true;
    };
    ZIVMeasurement::setDependenciesForTesting(dependencies);
    installExtensions.emplace([](ZIVExtensions& extensions) {
      extensions.sessionReporter = [](std::shared_ptr<ZIVPersistedConfig> persisted) {
        return std::make_shared<FakeSessionReporter>(std::move(persisted));
      };
    });
  }

  void TearDown() override {
    dispatch::runUntilIdle();
    installExtensions.reset();
    clearDeepLink(ZIVUserDefaults::standardUserDefaults());
    EngineEventTest::TearDown();
    keychain_.reset();
  }

  void useBundleVersion(const std::string& version, foundation::PlistValue::Dictionary extra = {}) {
    extra["CFBundleIdentifier"] = foundation::PlistValue(kBundleID);
    extra["CFBundleShortVersionString"] = foundation::PlistValue(version);
    useMainBundle(extra, "Tallify-" + version + ".app");
  }

  // Stores a configuration with these settings where the next engine's set-up loads it.
  void storeSettings(const std::vector<std::pair<std::string, std::string>>& settings) {
    foundation::Error error;
    std::shared_ptr<ZIVDatabase> database(
        ZIVDatabase::initWithDatabaseName(ZIVDatabase::kDatabaseName, ZIVPersistedConfig::sharedInstance(), &error));
    ASSERT_TRUE(database) << error.localizedDescription;
    auto config = ZIVRemoteConfig::initWithAppID(std::optional<std::string>(kAppID), database,
                                                 makeConfig(kAppID, settings), nullptr);
    ASSERT_TRUE(config);
  }

  void startApp() {
    ZIVAnalytics::setLoadTimestamp(now());
    startEngine();
  }
  // The next run: a new engine and front on the same home, keychain and persisted values.
  void restart() {
    dispatch::runUntilIdle();
    engine.reset();
    resetProcessState();
    startApp();
  }


  std::optional<std::string> keychainCount() {
    return ZIVKeychainWrapper::keychainValueWithIdentifier("_pfo", kBundleID);
  }
  void setKeychainCount(const std::string& count) {
    ASSERT_TRUE(ZIVKeychainWrapper::upsertKeychainValue(foundation::PlistValue(count), "_pfo", kBundleID));
  }

  // The stored events named `name`.
  std::vector<StoredEvent> storedNamed(const std::string& name) {
    std::vector<StoredEvent> events;
    for (auto& event : stored()) {
      if (event.name() == name) events.push_back(std::move(event));
    }
    return events;
  }
  // A user property's value as text; "(none)" when absent.
  std::string property(const std::string& name) {
    auto attribute = onWorker([&] { return engine->userAttributeWithNameOnWorkerQueue(name); });
    return attribute && attribute->value() ? attribute->value()->description() : "(none)";
  }

  std::unique_ptr<testsupport::ScopedTemporaryKeychain> keychain_;
  std::optional<ZIVExtensions::ScopeForTesting> installExtensions;
  int failStepAfterOpen = 0;
  bool failFileRemoval = false;
};

}  // namespace analytics::testing
