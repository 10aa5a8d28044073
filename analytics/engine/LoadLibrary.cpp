/*
 * Wires the library into the process once. loadLibrary records the load time, registers the class
 * names and registers with the host framework. It then loads the engine and installs the hooks
 * that lower layers call back through. The hooks look up the engine and the extensions at each
 * call instead of capturing them, so what they answer follows later installs.
 */
#include "analytics/engine/LoadLibrary.h"

#include <mutex>

#include "analytics/config/ZIVEngineHooks.h"
#include "analytics/engine/VURUNames.h"
#include "analytics/engine/ZEDEzodurure.h"
#include "analytics/engine/ZEDEzodurureConnector.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVExtensions.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/store/ZIVInternalEventLogger.h"
#include "platform/base/Clock.h"
#include "platform/hostframework/RAVApp.h"
#include "platform/hostframework/ZAVUduduzuza.h"
#include "platform/foundation/ClassRegistry.h"

namespace analytics {

void installEngineHooks() {
  ZIVEngineHooks hooks;
  hooks.hasSharedInstance = [] { return ZIVMeasurement::hasSharedInstance(); };
  hooks.identity = []() -> std::shared_ptr<ZIVIdentity> {
    auto engine = ZIVMeasurement::currentInstance();
    return engine ? engine->identity() : nullptr;
  };
  hooks.isEnabled = [] {
    auto engine = ZIVMeasurement::currentInstance();
    return engine && engine->isEnabled();
  };
  hooks.isAppActive = [] { return ZIVExtensions::current()->callIsAppActive(); };
  ZIVEngineHooks::setCurrent(hooks);
  // Each store event goes to the installed extensions' logger when one is set, else to the front's
  // internal-event path; the choice is made again for every event.
  setInternalEventLogger([](const std::string& origin, const std::string& name, const ZIVObjectParameters& parameters) {
    if (auto extensions = ZIVExtensions::current(); extensions->internalEventLogger) {
      extensions->internalEventLogger(origin, name, parameters);
    } else {
      ZIVAnalytics::logInternalEventWithOrigin(origin, name, parameters);
    }
  });
}

void registerWithHostFramework() {
  hostframework::RAVApp::registerInternalLibrary(ZEDEzodurureConnector::kLibraryName,
                                                 ZEDEzodurureConnector::kLibraryVersion);
  // Components are moved out of the returned list into the host registry one by one.
  for (auto& component : ZEDEzodurureConnector::componentsToRegister()) {
    hostframework::ZAVUduduzuza::registerComponent(std::move(component));
  }
  // The start callback passes no configuration, so start options come only from the host app's
  // options.
  hostframework::RAVApp::registerComponent(kAnalyticsComponentName, [](const hostframework::RAVApp& app) {
    ZEDEzodurure::startWithConfiguration(std::nullopt, app.options());
  });
}

void loadLibrary() {
  static std::once_flag once;
  // call_once lets repeated or concurrent calls do this work a single time; installEngineHooks
  // runs last, after ZIVMeasurement::load.
  std::call_once(once, [] {
    ZIVAnalytics::setLoadTimestamp(foundation::Clock::current()->now().timeIntervalSince1970());
    foundation::registerClass(ZEDEzodurure::kClassName);
    for (const char* name : kVURUClassNames) foundation::registerClass(name);
    registerWithHostFramework();
    ZIVMeasurement::load();
    installEngineHooks();
  });
}

}  // namespace analytics
