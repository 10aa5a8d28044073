#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/AppHome.h"
#include "platform/base/Date.h"
#include "platform/foundation/PropertyList.h"

namespace vorare {

// How the app was installed: from the App Store, as a test build with a sandbox receipt,
// or by the developer.
enum class InstallSource { Development, AppStore, Sandbox };

// The facts about the device, the OS and the installation that the phone platform would
// answer (device model, OS version, languages, time zone, install source, launch
// arguments, the classes linked into the process). On this platform they come from the
// app-environment settings file of the app home, Library/AppEnvironment.plist, a
// dictionary with these optional keys:
//
//   DeviceModel          string   e.g. "Phone15,2"; else uname's machine field
//   OSVersion            string   e.g. "17.4.1"; else kDefaultOSVersion
//   PreferredLanguages   array of strings, e.g. ("de-DE", "en"); else the current locale's
//   TimeZone             string   a tz database name; else the current time zone
//   InstallSource        string   "AppStore", "Sandbox" or "Development" (the default)
//   LaunchArguments      array of strings, added after the process's own arguments
//   Classes              array of strings, class names to treat as present
//   IdentifierForVendor  string   e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"; else a
//                                 random UUID made once and kept in the app home
//
// Values of the wrong type count as absent. A missing or unreadable file gives every
// fallback. The file (which may be a link) is read as foundation::readSettingsFile reads:
// one that is not a regular file of at most 1 MiB is never waited on and gives every
// fallback too, which the first such load of the run says on standard error, naming the
// file and what it is. A value type holding what was read; thread-safe to copy and query.
class AppEnvironment {
 public:
  static constexpr const char* kFileName = "AppEnvironment.plist";
  // The OS version reported when the settings file names none: a current major version,
  // so that nothing treats the process as running on an old, unsupported OS.
  static constexpr const char* kDefaultOSVersion = "17.0";

  // Reads the settings file of `home`.
  static AppEnvironment load(const foundation::AppHome& home);
  // load(AppHome::current()); the file is read at every call.
  static AppEnvironment current();
  // Where the settings file of `home` is.
  static std::filesystem::path settingsFilePath(const foundation::AppHome& home);

  // An environment from `settings` directly (tests, tools).
  // `home` is where the kept vendor ID lives; the current home when none is given.
  explicit AppEnvironment(foundation::PlistValue::Dictionary settings = {},
                          std::optional<foundation::AppHome> home = std::nullopt)
      : settings_(std::move(settings)), home_(std::move(home)) {}

  // The device model; when the file names none, the machine field of uname ("x86_64" on
  // a PC), and nothing (errno set) when uname fails.
  std::optional<std::string> deviceModel() const;
  std::string osVersion() const;
  // The leading number of osVersion() ("17.4.1" -> 17); 0 when there is none.
  int osMajorVersion() const;
  // The user's languages, most preferred first, as BCP 47 tags ("en-US"); empty when
  // neither the file nor the locale names one.
  std::vector<std::string> preferredLanguages() const;
  // Seconds the local time is ahead of GMT at `at` (-12600 for UTC-03:30).
  int timeZoneOffsetSeconds(foundation::Date at) const;
  InstallSource installSource() const;
  // The process's arguments (setProcessArguments), then the file's LaunchArguments.
  std::vector<std::string> launchArguments() const;
  // Whether a class of this name is present: registered in the process
  // (foundation::registerClass) or listed in the file's Classes.
  bool classExists(std::string_view name) const;

  // The vendor identifier of the app (the platform's identifierForVendor): the file's
  // IdentifierForVendor when given, else a random UUID made at the first call and kept in
  // the app home's Library/IdentifierForVendor, so removing the app home resets it, as
  // removing the app does on a phone; a file there that holds no UUID (a link in its place,
  // which is not followed, or more than kMaximumVendorIDFileBytes) is replaced by a new one.
  // Nothing when no UUID could be made or kept.
  // Thread-safe.
  std::optional<std::string> identifierForVendor() const;
  // The most of the vendor identifier's file that is read: a UUID takes 36 bytes.
  static constexpr uint64_t kMaximumVendorIDFileBytes = 4 * 1024;

  // The process's own command line, argv[0] first; the app sets it at launch.
  // Thread-safe.
  static void setProcessArguments(std::vector<std::string> arguments);
  static std::vector<std::string> processArguments();

 private:
  const foundation::PlistValue* setting(const char* key) const;
  std::vector<std::string> stringsSetting(const char* key) const;

  foundation::PlistValue::Dictionary settings_;
  std::optional<foundation::AppHome> home_;
};

}  // namespace vorare
