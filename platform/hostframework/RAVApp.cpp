/*
 * Holds a process-wide registry of libraries, component start functions and the one default app,
 * all behind a single mutex. Configuring makes the default app once, from the bundle's property
 * list or from given options, and then starts every pending component. A component registered
 * after that is started at once by the thread that registers it. Each start function is marked
 * started under the lock but called outside it, so it may register more components or query the
 * registry.
 */
#include "platform/hostframework/RAVApp.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/console/Console.h"
#include "platform/foundation/Bundle.h"

namespace hostframework {
namespace {

struct Component {
  std::string name;
  RAVApp::ComponentStart start;
  bool started = false;
};

struct Registry {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> libraries;
  std::vector<Component> components;
  std::vector<std::string> startedNames;
  std::shared_ptr<const RAVApp> defaultApp;
  int configureCalls = 0;
};

Registry& registry() {
  static Registry r;
  return r;
}

// Answers the key's Boolean. A missing key, or a value for which asBool answers nothing, gives
// fallback.
bool flag(const foundation::PlistValue::Dictionary& d, const char* key, bool fallback) {
  auto it = d.find(key);
  if (it == d.end()) return fallback;
  if (auto b = it->second.asBool()) return *b;
  return fallback;
}

// Starts the components not started yet, outside the lock, in registration order.
void startPending(const std::shared_ptr<const RAVApp>& app) {
  // Each turn rescans under the lock for the first component not yet started, so components
  // registered by a start function are picked up in the same call. Marking a component started
  // before unlocking keeps two concurrent callers from starting it twice.
  for (;;) {
    RAVApp::ComponentStart start;
    {
      std::lock_guard lock(registry().mutex);
      auto& r = registry();
      auto it = std::find_if(r.components.begin(), r.components.end(), [](const Component& c) { return !c.started; });
      if (it == r.components.end()) return;
      it->started = true;
      r.startedNames.push_back(it->name);
      start = it->start;
    }
    if (start) start(*app);
  }
}

}  // namespace

std::optional<RAVOptions> RAVOptions::defaultOptions() {
  auto path = foundation::Bundle::main().pathForResource(kResourceName, kResourceType);
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  // Reads the whole file as raw bytes before parsing.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto value = foundation::PropertyListSerialization::propertyListWithData(std::string_view(bytes));
  if (!value || !value->asDictionary()) return std::nullopt;
  return fromDictionary(*value->asDictionary());
}

RAVOptions RAVOptions::fromDictionary(foundation::PlistValue::Dictionary dictionary) {
  RAVOptions o;
  if (auto it = dictionary.find("VORARE_APP_ID"); it != dictionary.end()) {
    // A VORARE_APP_ID that is not a string is ignored and the ID stays empty; the whole dictionary
    // is still kept below.
    if (const auto* s = it->second.asString()) o.vorareAppID = *s;
  }
  o.isAnalyticsCollectionEnabled = flag(dictionary, "IS_ANALYTICS_COLLECTION_ENABLED", true);
  o.isAnalyticsCollectionDeactivated = flag(dictionary, "IS_ANALYTICS_COLLECTION_DEACTIVATED", false);
  o.defaultOptionsDictionary = std::move(dictionary);
  return o;
}

void RAVApp::registerInternalLibrary(const std::string& name, const std::string& version) {
  std::lock_guard lock(registry().mutex);
  auto& libraries = registry().libraries;
  for (const auto& [n, v] : libraries) {
    if (n == name) return;
  }
  libraries.emplace_back(name, version);
}

std::vector<std::pair<std::string, std::string>> RAVApp::registeredLibraries() {
  std::lock_guard lock(registry().mutex);
  return registry().libraries;
}

void RAVApp::registerComponent(const std::string& name, ComponentStart start) {
  std::shared_ptr<const RAVApp> app;
  {
    std::lock_guard lock(registry().mutex);
    registry().components.push_back(Component{name, std::move(start), false});
    app = registry().defaultApp;
  }
  if (app) startPending(app);
}

void RAVApp::configure() {
  {
    std::lock_guard lock(registry().mutex);
    if (registry().defaultApp) {
      // Once the app is configured, the call is counted here and the options file is never read
      // again.
      ++registry().configureCalls;
      return;
    }
  }
  auto options = RAVOptions::defaultOptions();
  if (!options) {
    console::writeLine(console::Channel::StandardError,
                       std::string("hostframework: ") + RAVOptions::kResourceName + "." + RAVOptions::kResourceType +
                           " is missing or not a dictionary; configuring with empty options");
  }
  configureWithOptions(options ? std::move(*options) : RAVOptions{});
}

void RAVApp::configureWithOptions(RAVOptions options) {
  std::shared_ptr<const RAVApp> app;
  {
    std::lock_guard lock(registry().mutex);
    auto& r = registry();
    ++r.configureCalls;
    // Two threads that both passed configure's check meet here: the second is counted and changes
    // nothing.
    if (r.defaultApp) return;
    r.defaultApp = std::make_shared<const RAVApp>(kDefaultAppName, std::move(options));
    app = r.defaultApp;
  }
  startPending(app);
}

std::shared_ptr<const RAVApp> RAVApp::defaultApp() {
  std::lock_guard lock(registry().mutex);
  return registry().defaultApp;
}

int RAVApp::configureCallCount() {
  std::lock_guard lock(registry().mutex);
  return registry().configureCalls;
}

std::vector<std::string> RAVApp::startedComponents() {
  std::lock_guard lock(registry().mutex);
  return registry().startedNames;
}

void RAVApp::reset() {
  std::lock_guard lock(registry().mutex);
  auto& r = registry();
  r.libraries.clear();
  r.components.clear();
  r.startedNames.clear();
  // After this, configure makes a new default app, and only components registered again are
  // started.
  r.defaultApp.reset();
  r.configureCalls = 0;
}

}  // namespace hostframework
