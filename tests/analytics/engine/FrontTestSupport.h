#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/config/DEROVidevad.h"
#include "analytics/config/ZIVConsentSettingsUtil.h"
#include "analytics/config/ZIVEngineHooks.h"
#include "analytics/config/ZIVIdentity.h"
#include "analytics/engine/LoadLibrary.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVConditionalUserPropertyControlling.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "tests/analytics/engine/ZIVNoExperimentsManager.h"
#include "analytics/engine/ZIVScreenViewReporting.h"
#include "analytics/store/ZIVInternalEventLogger.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/hostframework/RAVApp.h"
#include "platform/uikit/UIApplication.h"
#include "platform/foundation/ClassRegistry.h"
#include "tests/analytics/engine/EngineTestSupport.h"

namespace analytics::testing {

// A recording work seam that also keeps the events it receives, whole.
class EventKeepingWork : public ZIVRecordingMeasurementWork {
 public:
  void logEvent(const ZIVEventEntry& event) override {
    ZIVRecordingMeasurementWork::logEvent(event);
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  void setUserAttribute(const std::shared_ptr<ZIVUserAttribute>& attribute) override {
    ZIVRecordingMeasurementWork::setUserAttribute(attribute);
    std::lock_guard lock(mutex_);
    order_.push_back("property " + attribute->name());
  }
  std::vector<ZIVEventEntry> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Events and user properties in the order they arrived ("event <name>", "property <name>").
  std::vector<std::string> order() const {
    std::lock_guard lock(mutex_);
    auto order = order_;
    return order;
  }
  void noteEvent(const std::string& name) {
    std::lock_guard lock(mutex_);
    order_.push_back("event " + name);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ZIVEventEntry> events_;
  std::vector<std::string> order_;
};

// The front and the engine on fresh process state: a manual clock, an empty app home, a
// recording monitor, recording seams, no engine, the front not started.
class FrontTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    resetProcessState();
    // As in the program, where loading the library registers its public class.
    publicClass.emplace("ZEDEzodurure");
    ZIVMeasurement::Dependencies dependencies;
    dependencies.makeWork = [this](std::weak_ptr<ZIVMeasurement>) -> std::shared_ptr<ZIVMeasurementWork> {
      auto made = std::make_shared<EventKeepingWorkWithOrder>();
      work = made;
      return made;
    };
    dependencies.openDatabase = [this](const std::string& name, foundation::Error* error) {
      ++databaseOpens;
      if (failDatabaseOpens > 0) {
        --failDatabaseOpens;
        return std::shared_ptr<ZIVDatabase>();
      }
      return std::shared_ptr<ZIVDatabase>(
          ZIVDatabase::initWithDatabaseName(name, ZIVPersistedConfig::sharedInstance(), error));
    };
    ZIVMeasurement::setDependenciesForTesting(dependencies);
    screens = std::make_shared<ZIVRecordingScreenViewReporting>();
    ZIVScreenViewReporting::setSharedInstance(screens);
    conditional = std::make_shared<ZIVRecordingConditionalUserPropertyController>();
    ZIVConditionalUserPropertyControlling::setSharedInstance(conditional);
    DEROVidevad::setSharedInstance(std::make_shared<ZIVNoExperimentsManager>());
    installEngineHooks();
  }

  void TearDown() override {
    dispatch::runUntilIdle();
    EngineTest::TearDown();
    resetProcessState();
    ZIVMeasurement::setDependenciesForTesting(std::nullopt);
    ZIVScreenViewReporting::setSharedInstance(nullptr);
    ZIVConditionalUserPropertyControlling::setSharedInstance(nullptr);
    DEROVidevad::setSharedInstance(nullptr);
    ZIVEngineHooks::setCurrent(std::nullopt);
    setInternalEventLogger({});
    publicClass.reset();
  }

  static void resetProcessState() {
    ZIVAnalytics::resetForTesting();
    ZIVMeasurement::resetSharedInstanceForTesting();
    ZIVConsentSettingsUtil::resetForTesting();
    ZIVIdentity::setSharedInstance(nullptr);
    ZIVIdentity::resetSetOnceForTesting();
    uikit::UIApplication::removeAllDelegateInterceptors();
    hostframework::RAVApp::reset();
  }

  // Starts the front as the host would, with `options`, and lets the start settle.
  void start(ZIVAnalytics::Options options = {}, const std::string& appID = "1:123:ios:abc") {
    ZIVAnalytics::startWithAppID(appID, "fa", options);
    dispatch::runUntilIdle();
  }

  // Notes an event's arrival in the seam's order list too.
  class EventKeepingWorkWithOrder : public EventKeepingWork {
   public:
    void logEvent(const ZIVEventEntry& event) override {
      EventKeepingWork::logEvent(event);
      noteEvent(event.name);
    }
  };

  std::shared_ptr<EventKeepingWork> work;
  std::shared_ptr<ZIVRecordingScreenViewReporting> screens;
  std::shared_ptr<ZIVRecordingConditionalUserPropertyController> conditional;
  std::optional<foundation::ScopedClassRegistration> publicClass;
  int databaseOpens = 0;
  int failDatabaseOpens = 0;
};

}  // namespace analytics::testing
