#include "analytics/config/ZIVAEU.h"

#include <mutex>
#include <system_error>

#include "analytics/config/ZIVEngineHooks.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/uikit/UIApplication.h"
#include "platform/vorareutilities/AppEnvironment.h"

namespace analytics {

namespace {

// The store-install answer for one app home and main bundle.
struct FromStoreAnswer {
  std::filesystem::path home;
  std::string bundle;
  bool fromStore = false;
};

// The environment file as read for one app home (AppHome::generation()).
struct EnvironmentForHome {
  uint64_t homeGeneration = 0;
  std::shared_ptr<const vorare::AppEnvironment> environment;
};

struct OnceValues {
  std::optional<EnvironmentForHome> environment;
  std::optional<std::optional<std::string>> deviceModel;
  std::optional<int> osMajorVersion;
  std::optional<bool> encrypted;
  std::optional<FromStoreAnswer> fromStore;
};

std::mutex gOnceMutex;
OnceValues& onceValues() {
  static OnceValues values;
  return values;
}

template <typename T, typename Make>
T readOnce(std::optional<T> OnceValues::*slot, Make make) {
  {
    std::lock_guard lock(gOnceMutex);
    if (auto& value = onceValues().*slot) return *value;
  }
  T made = make();
  std::lock_guard lock(gOnceMutex);
  auto& value = onceValues().*slot;
  if (!value) value = std::move(made);
  return *value;
}

bool isFalseNumber(const foundation::PlistValue& value) {
  if (!value.isNumber()) return false;
  if (auto flag = value.asBool()) return !*flag;
  if (auto integer = value.asInteger()) return *integer == 0;
  if (auto real = value.asReal()) return *real == 0.0;
  return false;
}

// The store encrypts the executables it installs; here a store install is one the
// environment file declares so.
bool isExecutableEncrypted() {
  return readOnce(&OnceValues::encrypted, [] {
    return vorare::AppEnvironment::current().installSource() == vorare::InstallSource::AppStore;
  });
}

}  // namespace

std::optional<std::string> ZIVAEU::deviceModel() {
  return readOnce(&OnceValues::deviceModel, [] { return vorare::AppEnvironment::current().deviceModel(); });
}

std::shared_ptr<const vorare::AppEnvironment> ZIVAEU::environment() {
  // The generation is read before the home, so a home set meanwhile is never kept under
  // the generation it replaced.
  const uint64_t generation = foundation::AppHome::generation();
  {
    std::lock_guard lock(gOnceMutex);
    const auto& kept = onceValues().environment;
    if (kept && kept->homeGeneration == generation) return kept->environment;
  }
  auto read = std::make_shared<const vorare::AppEnvironment>(vorare::AppEnvironment::current());
  std::lock_guard lock(gOnceMutex);
  onceValues().environment = EnvironmentForHome{generation, read};
  return read;
}

std::string ZIVAEU::systemVersion() { return vorare::AppEnvironment::current().osVersion(); }

bool ZIVAEU::isOSSupported() {
  return readOnce(&OnceValues::osMajorVersion, [] { return vorare::AppEnvironment::current().osMajorVersion(); }) > 7;
}

std::optional<std::filesystem::path> ZIVAEU::appStoreRURL() {
  if (!isOSSupported()) return std::nullopt;
  auto check = foundation::Bundle::main().objectForInfoDictionaryKey("RavozaraAppStoreReceiptURLCheckEnabled");
  if (check && isFalseNumber(*check)) return std::nullopt;
  bool store = vorare::AppEnvironment::current().installSource() == vorare::InstallSource::AppStore;
  return foundation::AppHome::current().root() / "StoreKit" / (store ? "receipt" : "sandboxReceipt");
}

bool ZIVAEU::isASRS() {
  auto url = appStoreRURL();
  return url && url->filename() == "sandboxReceipt";
}

bool ZIVAEU::isNOD() {
  auto model = deviceModel();
  return model && (*model == "x86_64" || *model == "i386");
}

bool ZIVAEU::isFAS() {
  // Every event's metadata asks. The answer rests on the install source and the main
  // bundle's contents (its Info.plist, SC_Info, the provisioning file), which stay as they
  // are while the app runs, as a signed bundle does on the phone; so it is worked out once
  // per app home and main bundle, with no file read or stat per event.
  auto home = foundation::AppHome::current().root();
  auto bundle = foundation::Bundle::main().resourcePath();
  {
    std::lock_guard lock(gOnceMutex);
    const auto& kept = onceValues().fromStore;
    if (kept && kept->home == home && kept->bundle == bundle) return kept->fromStore;
  }
  const bool fromStore = workOutIsFAS();
  std::lock_guard lock(gOnceMutex);
  onceValues().fromStore = FromStoreAnswer{std::move(home), std::move(bundle), fromStore};
  return fromStore;
}

bool ZIVAEU::workOutIsFAS() {
  if (isNOD()) return false;
  if (isASRS()) return false;
  auto bundle = foundation::Bundle::main();
  std::error_code ignored;
  if (std::filesystem::exists(std::filesystem::path(bundle.resourcePath()) / "SC_Info", ignored)) return true;
  if (!isExecutableEncrypted()) return false;
  return !bundle.pathForResource("embedded", "mobileprovision").has_value();
}

bool ZIVAEU::isAEX() {
  std::string path = foundation::Bundle::main().resourcePath();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.ends_with(".appex");
}

std::shared_ptr<uikit::UIApplication> ZIVAEU::sharedApplication() {
  if (isAEX()) return nullptr;
  if (!vorare::AppEnvironment::current().classExists("UIApplication")) return nullptr;
  return uikit::UIApplication::shared();
}

void ZIVAEU::resetForTesting() {
  std::lock_guard lock(gOnceMutex);
  onceValues() = OnceValues{};
}

bool isAppActive() { return ZIVEngineHooks::current().callIsAppActive(); }

}  // namespace analytics
