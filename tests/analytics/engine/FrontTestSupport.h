#pragma once

#include <map>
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
#include "analytics/engine/ZIVExtensions.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "tests/analytics/engine/ZIVNoExperimentsManager.h"
#include "analytics/store/ZIVInternalEventLogger.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/hostframework/RAVApp.h"
#include "platform/uikit/UIApplication.h"
#include "platform/foundation/ClassRegistry.h"
#include "tests/analytics/engine/EngineTestSupport.h"
#include "tests/analytics/engine/Recorders.h"

namespace analytics::testing {

// What reached the real engine through the front: the events its listeners heard (each
// as made on the worker queue, before the pipeline), and the user properties stored in its
// database. The engine's own start-up events stay out of it: the fixture marks the first
// open as done before the engine's set-up looks.
class EngineTrail {
 public:
  struct Event {
    std::string origin;
    std::string name;
    double timestamp = 0;
    ZIVObjectParameters parameters;
  };

  // Listens from the front's serial queue itself, so the listener is no call the front
  // holds until its start.
  EngineTrail() {
    ZIVAnalytics::queue()->sync([this] {
      token_ = ZIVAnalytics::addLogEventListener([this](const std::shared_ptr<ZIVEvent>& event) {
        std::lock_guard lock(mutex_);
        events_.push_back({event->origin(), event->name(), event->timestamp(), asObjects(*event->parameters())});
      });
    });
  }
  // The fixture resets the front (and with it the listener) before it lets the trail go.
  ~EngineTrail() = default;
  EngineTrail(const EngineTrail&) = delete;
  EngineTrail& operator=(const EngineTrail&) = delete;

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // What reached the engine as steps, "property <name>" and "event <name>". The engine
  // tells nobody of a stored property: each call first adds the properties stored or
  // changed since the call before (ahead of the events heard since), then those events.
  std::vector<std::string> order() {
    auto now = storedProperties();
    std::lock_guard lock(mutex_);
    for (const auto& [name, state] : now) {
      auto before = properties_.find(name);
      if (before == properties_.end() || before->second != state) order_.push_back("property " + name);
    }
    properties_ = std::move(now);
    for (; ordered_ < events_.size(); ++ordered_) order_.push_back("event " + events_[ordered_].name);
    return order_;
  }
  // Takes the properties stored now as known: the engine's start set them, not the test.
  void settle() {
    auto now = storedProperties();
    std::lock_guard lock(mutex_);
    properties_ = std::move(now);
  }
  // Each stored property's value and set time, by name.
  static std::map<std::string, std::string> storedProperties() {
    std::map<std::string, std::string> now;
    auto engine = ZIVMeasurement::currentInstance();
    if (engine) {
      engine->scheduler()->dispatchSyncOnWorkerQueueBlockID("test", [&] {
        auto database = engine->database();
        auto attributes = database ? database->userAttributesIncludingInternal(true, nullptr) : std::nullopt;
        for (const auto& attribute : attributes.value_or(ZIVUserAttributes{})) {
          if (!attribute) continue;
          now[attribute->name()] = (attribute->value() ? attribute->value()->description() : std::string()) + "@" +
                                   std::to_string(attribute->lastSetTimestamp());
        }
      });
    }
    return now;
  }
  std::vector<std::string> eventNames() const {
    std::vector<std::string> names;
    for (const auto& event : events()) names.push_back(event.name);
    return names;
  }
  // The user properties stored now, as "origin name" in the database's order.
  static std::vector<std::string> properties() {
    std::vector<std::string> found;
    auto engine = ZIVMeasurement::currentInstance();
    if (!engine) return found;
    engine->scheduler()->dispatchSyncOnWorkerQueueBlockID("test", [&] {
      auto database = engine->database();
      if (!database) return;
      auto attributes = database->userAttributesIncludingInternal(true, nullptr);
      for (const auto& attribute : attributes.value_or(ZIVUserAttributes{})) {
        if (attribute) found.push_back(attribute->origin() + " " + attribute->name());
      }
    });
    return found;
  }
  static bool hasProperty(const std::string& name) {
    for (const auto& property : properties()) {
      if (property.substr(property.find(' ') + 1) == name) return true;
    }
    return false;
  }
  // The persisted default event parameters.
  static ZIVObjectParameters defaultEventParameters() {
    ZIVObjectParameters parameters;
    auto engine = ZIVMeasurement::currentInstance();
    if (!engine) return parameters;
    engine->scheduler()->dispatchSyncOnWorkerQueueBlockID("test",
                                                          [&] { parameters = engine->defaultEventParameters(); });
    return parameters;
  }

 private:
  // Numbers and strings as property-list values, as the caller gave them; others as they
  // are. The origin the record carries as "_o" is the event's origin, kept apart.
  static ZIVObjectParameters asObjects(const ZIVParameters& parameters) {
    ZIVObjectParameters objects;
    for (const auto& [name, value] : parameters) {
      if (name == "_o") continue;
      if (value && value->stringValue()) {
        objects.emplace(name, foundation::PlistValue(*value->stringValue()));
      } else if (value && value->isInt64()) {
        objects.emplace(name, foundation::PlistValue(value->int64Value()));
      } else if (value && value->isDouble()) {
        objects.emplace(name, foundation::PlistValue(value->doubleValue()));
      } else {
        objects.emplace(name, ZIVObject(value));
      }
    }
    return objects;
  }

  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<std::string> order_;
  std::map<std::string, std::string> properties_;
  size_t ordered_ = 0;
  ZIVAnalytics::ListenerToken token_ = 0;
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
    dependencies.openDatabase = [this](const std::string& name, foundation::Error* error) {
      ++databaseOpens;
      if (failDatabaseOpens > 0) {
        --failDatabaseOpens;
        return std::shared_ptr<ZIVDatabase>();
      }
      std::shared_ptr<ZIVDatabase> database(
          ZIVDatabase::initWithDatabaseName(name, ZIVPersistedConfig::sharedInstance(), error));
      if (database && firstOpenDone) markFirstOpenDone(*database);
      return database;
    };
    ZIVMeasurement::setDependenciesForTesting(dependencies);
    work = std::make_shared<EngineTrail>();
    screens = std::make_shared<ZIVRecordingScreenViewReporting>();
    conditional = std::make_shared<ZIVRecordingConditionalUserPropertyController>();
    frontExtensions.emplace([&](ZIVExtensions& extensions) {
      extensions.screenReporter = screens;
      extensions.conditionalProperties = conditional;
    });
    DEROVidevad::setSharedInstance(std::make_shared<ZIVNoExperimentsManager>());
    installEngineHooks();
  }

  void TearDown() override {
    dispatch::runUntilIdle();
    EngineTest::TearDown();
    resetProcessState();
    ZIVMeasurement::setDependenciesForTesting(std::nullopt);
    work.reset();
    frontExtensions.reset();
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
    if (firstOpenDone) forgetFirstOpenMark();
    if (work) work->settle();
  }
  // Removes the "_fot" markFirstOpenDone stored, once the set-up has looked: the tests
  // find the properties they set, and nothing else.
  static void forgetFirstOpenMark() {
    auto engine = ZIVMeasurement::currentInstance();
    if (!engine || !engine->didInitializeComponents()) return;
    engine->scheduler()->dispatchSyncOnWorkerQueueBlockID("test", [&] {
      if (auto database = engine->database()) (void)database->deleteUserAttributeWithName("_fot", nullptr);
    });
  }

  // Stores "_fot", as a first open of an earlier run would have: the start then reports
  // no first open, and the tests see only the events they log.
  static void markFirstOpenDone(ZIVDatabase& database) {
    auto present = database.containsUserAttributeWithName("_fot", nullptr);
    if (!present || *present) return;
    auto fot = ZIVUserAttribute::initWithOrigin("auto", "_fot", ZIVValue::initWithInt64(1), 1);
    (void)database.performTransaction([&] { return database.updateUserAttribute(fot, nullptr); });
  }

  std::shared_ptr<EngineTrail> work;
  // Whether the engine's database starts with its first open done (see markFirstOpenDone).
  bool firstOpenDone = true;
  std::shared_ptr<ZIVRecordingScreenViewReporting> screens;
  std::shared_ptr<ZIVRecordingConditionalUserPropertyController> conditional;
  // Each fixture's extensions end in its tear-down, before those of the fixture below it.
  std::optional<ZIVExtensions::ScopeForTesting> frontExtensions;
  std::optional<foundation::ScopedClassRegistration> publicClass;
  int databaseOpens = 0;
  int failDatabaseOpens = 0;
};

}  // namespace analytics::testing
