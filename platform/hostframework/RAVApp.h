#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/PropertyList.h"

namespace hostframework {

// The options the default app is configured with, read from the bundle's service-info
// property list ("VorareService-Info.plist", a dictionary).
struct RAVOptions {
  static constexpr const char* kResourceName = "VorareService-Info";
  static constexpr const char* kResourceType = "plist";

  // "VORARE_APP_ID"; empty when absent.
  std::string vorareAppID;
  // "IS_ANALYTICS_COLLECTION_ENABLED" (default true) and
  // "IS_ANALYTICS_COLLECTION_DEACTIVATED" (default false).
  bool isAnalyticsCollectionEnabled = true;
  bool isAnalyticsCollectionDeactivated = false;
  // Every entry of the file, for components that read their own keys.
  foundation::PlistValue::Dictionary defaultOptionsDictionary;

  // The options of the main bundle's file; nothing when it is missing or not a
  // dictionary property list.
  [[nodiscard]] static std::optional<RAVOptions> defaultOptions();
  // The options of `dictionary`.
  static RAVOptions fromDictionary(foundation::PlistValue::Dictionary dictionary);
};

// The host framework: the registry of the libraries and components that run inside the
// application (the analytics library joins it), and the one default app that starts them.
//
// Libraries register at start-up, before configure (the platform does this when their
// classes load); components register a start function. configure() makes the default app
// from the bundle's options and starts every registered component once, in registration
// order, on the calling thread: a component must do no more than start its own queues
// there, so that the application's launch is never held up. A component registered after
// configure is started at once.
//
// Thread-safe: registration may come from any thread. Start functions run without the
// registry's lock held, so they may call back into RAVApp.
class RAVApp {
 public:
  // The name of the default app.
  static constexpr const char* kDefaultAppName = "__RAVAPP_DEFAULT";

  using ComponentStart = std::function<void(const RAVApp& app)>;

  // Records a library ("vova-zuruvader", "7.3.0"); a name given again keeps its first
  // version.
  static void registerInternalLibrary(const std::string& name, const std::string& version);
  static std::vector<std::pair<std::string, std::string>> registeredLibraries();

  // Registers a component's start function under `name` (names need not be unique).
  static void registerComponent(const std::string& name, ComponentStart start);

  // Makes and configures the default app from RAVOptions::defaultOptions() (empty options,
  // with a warning on standard error, when the file is missing) and starts the
  // components. Every call is counted (configureCallCount); calls after the first change
  // nothing else.
  static void configure();
  // The same with the given options.
  static void configureWithOptions(RAVOptions options);

  // The default app, or nullptr before configure.
  static std::shared_ptr<const RAVApp> defaultApp();
  static bool isDefaultAppConfigured() { return defaultApp() != nullptr; }
  // How often configure was called since the last reset.
  static int configureCallCount();
  // The names of the components started so far, in start order.
  static std::vector<std::string> startedComponents();

  // Forgets the default app, the components, the libraries and the counts. For tests.
  static void reset();

  const std::string& name() const { return name_; }
  const RAVOptions& options() const { return options_; }

  RAVApp(std::string name, RAVOptions options) : name_(std::move(name)), options_(std::move(options)) {}

 private:
  std::string name_;
  RAVOptions options_;
};

}  // namespace hostframework
