/*
 * Gathers the device facts that uploads carry: the model, the OS version, the preferred language
 * and the time-zone offset. The model is read once under a once_flag and cached in the shared
 * instance. The other single readers ask vorare::AppEnvironment::current() on each call.
 * currentFacts takes the environment from ZIVAEU::environment() instead and passes that one object
 * to the same static helpers, so the language and offset rules are the same on both paths.
 */
#include "analytics/config/ZIVEnvironmentInfo.h"

#include <cerrno>
#include <cstring>

#include "analytics/config/ZIVAEU.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "platform/base/Date.h"
#include "platform/vorareutilities/AppEnvironment.h"

namespace analytics {

ZIVEnvironmentInfo& ZIVEnvironmentInfo::sharedInstance() {
  static ZIVEnvironmentInfo instance;
  return instance;
}

std::string ZIVEnvironmentInfo::deviceModel() {
  // call_once makes concurrent first callers wait for a single read. An empty result is cached as
  // well, so a failed read is logged once and never retried.
  std::call_once(deviceModelOnce_, [this] {
    deviceModel_ = ZIVAEU::deviceModel().value_or("");
    if (deviceModel_.empty()) {
      // errno is read after the lookup, so the text is whatever the last failing system call left.
      ZIVMonitor::shared()->logWithLevel(kZIVFailedGetDeviceModel, std::strerror(errno));
    }
  });
  return deviceModel_;
}

std::string ZIVEnvironmentInfo::deviceOSVersion() const { return ZIVAEU::systemVersion(); }

std::optional<std::string> ZIVEnvironmentInfo::userDefaultLanguage() const {
  return languageIn(vorare::AppEnvironment::current());
}

int32_t ZIVEnvironmentInfo::timeZoneOffsetMinutes() const {
  return timeZoneOffsetMinutesIn(vorare::AppEnvironment::current());
}

ZIVEnvironmentInfo::Facts ZIVEnvironmentInfo::currentFacts() {
  // The environment file as read once for this home: this runs for every event.
  const auto environment = ZIVAEU::environment();
  Facts facts;
  // The model goes through the cached reader, not the environment object, so it is still read only
  // once per process.
  facts.deviceModel = deviceModel();
  facts.deviceOSVersion = environment->osVersion();
  facts.language = languageIn(*environment);
  facts.timeZoneOffsetMinutes = timeZoneOffsetMinutesIn(*environment);
  facts.osMajorVersion = environment->osMajorVersion();
  return facts;
}

std::optional<std::string> ZIVEnvironmentInfo::languageIn(const vorare::AppEnvironment& environment) {
  auto languages = environment.preferredLanguages();
  if (languages.empty()) {
    ZIVMonitor::shared()->logWithLevel(kZIVFailedGetPreferredLanguage);
    return std::nullopt;
  }
  // Only the first entry is kept. Lower-casing covers ASCII letters only: "DE-de" becomes "de-de",
  // and other bytes pass through unchanged.
  std::string language = languages.front();
  for (char& c : language) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return language;
}

int32_t ZIVEnvironmentInfo::timeZoneOffsetMinutesIn(const vorare::AppEnvironment& environment) {
  int seconds = environment.timeZoneOffsetSeconds(foundation::Date::now());
  // Example: -19830 s is -330.5 min and gives -330; -30 s gives 0, not -1.
  return static_cast<int32_t>(seconds / 60);  // integer division truncates toward zero
}

}  // namespace analytics
