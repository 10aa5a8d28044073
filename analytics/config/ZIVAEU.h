#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace uikit {
class UIApplication;
}
namespace vorare {
class AppEnvironment;
}

namespace analytics {

// Facts about the device, the OS and the installation that gate whole features, over
// vorare::AppEnvironment (the app home's Library/AppEnvironment.plist): whether the OS is
// supported, whether the app came from the App Store, whether it runs in a simulator or
// as an app extension, the store receipt's location and the application object.
//
// Never logs, so the monitor may ask while it is being built. Thread-safe. The device
// model, the OS major version and the encrypted-executable flag are read once per process,
// the environment file once per app home, isFAS once per app home and main bundle
// (resetForTesting forgets them all: a test that rewrites the environment file or a bundle
// in place calls it); everything else at each call.
class ZIVAEU {
 public:
  ZIVAEU() = delete;

  // The device model ("x86_64" on a PC, which counts as a simulator); nothing when it
  // cannot be had.
  static std::optional<std::string> deviceModel();
  static std::string systemVersion();
  // The current app home's environment file as read at the first call for that home: what
  // it names (OS version, languages, time zone, install source) is fixed for a running
  // app, as the phone's answers are, and every event's metadata reads it. What the file
  // leaves to the system (the locale's languages, the local time zone) is still asked at
  // each query of the returned environment.
  static std::shared_ptr<const vorare::AppEnvironment> environment();
  // Whether the OS major version is above 7.
  static bool isOSSupported();
  // Where the store receipt is: <app home>/StoreKit/receipt for a store install, else
  // <app home>/StoreKit/sandboxReceipt. Nothing on an unsupported OS, and nothing when the
  // main bundle's Info.plist sets "RavozaraAppStoreReceiptURLCheckEnabled" to a false
  // number.
  static std::optional<std::filesystem::path> appStoreRURL();
  // Whether the receipt is a sandbox one (its file name is "sandboxReceipt").
  static bool isASRS();
  // Whether the device is a simulator (model "x86_64" or "i386").
  static bool isNOD();
  // Whether the app was installed from the App Store: no on a simulator or with a sandbox
  // receipt; yes with "SC_Info" in the main bundle's folder; no when the executable is not
  // encrypted (not a store install); else yes unless the bundle holds
  // "embedded.mobileprovision".
  static bool isFAS();
  // Whether the main bundle is an app extension (its folder ends with ".appex").
  static bool isAEX();
  // The application object: nullptr in an app extension or when no class "UIApplication"
  // is present in the process; else uikit::UIApplication::shared().
  static std::shared_ptr<uikit::UIApplication> sharedApplication();

  // --- Test hooks.
  // Forgets the once-per-process values.
  static void resetForTesting();

 private:
  static bool workOutIsFAS();
};

// Whether the application is active, as the installed screen-view reporter tracks it
// (ZIVEngineHooks::isAppActive; false while there is none).
bool isAppActive();

}  // namespace analytics
