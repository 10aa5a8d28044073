#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vorare {
class AppEnvironment;
}

namespace analytics {

// The device facts every upload carries: model, OS version, preferred language and the
// time-zone offset. Thread-safe.
class ZIVEnvironmentInfo {
 public:
  ZIVEnvironmentInfo() = default;
  ZIVEnvironmentInfo(const ZIVEnvironmentInfo&) = delete;
  ZIVEnvironmentInfo& operator=(const ZIVEnvironmentInfo&) = delete;

  // The process's instance.
  static ZIVEnvironmentInfo& sharedInstance();

  // ZIVAEU::deviceModel(), read at the first call and kept; an empty one logs 2/kZIVFailedGetDeviceModel
  // "Failed to get device model" with the system's last error text.
  std::string deviceModel();
  std::string deviceOSVersion() const;
  // The most preferred language, lower-cased ("de-de"); nothing, after 2/kZIVFailedGetPreferredLanguage "Failed to
  // get preferred language", when there is none.
  std::optional<std::string> userDefaultLanguage() const;
  // The local time zone's offset from GMT now, in minutes truncated toward zero.
  int32_t timeZoneOffsetMinutes() const;

  // The facts above, and the OS's major version, from the environment file as read once
  // per app home (ZIVAEU::environment; each reader above reads the file on its own): for
  // callers that want them all at every event.
  struct Facts {
    std::string deviceModel;
    std::string deviceOSVersion;
    std::optional<std::string> language;
    int32_t timeZoneOffsetMinutes = 0;
    int osMajorVersion = 0;
  };
  Facts currentFacts();

 private:
  static std::optional<std::string> languageIn(const vorare::AppEnvironment& environment);
  static int32_t timeZoneOffsetMinutesIn(const vorare::AppEnvironment& environment);

  std::once_flag deviceModelOnce_;
  std::string deviceModel_;
};

}  // namespace analytics
