#include "platform/ratingprompt/Appirater.h"

#include <cmath>

#include "platform/base/SaturatingIncrement.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UIApplication.h"

namespace ratingprompt {
namespace {

constexpr double kSecondsPerDay = 24 * 60 * 60;

struct Configuration {
  std::string appId;
  double daysUntilPrompt = 30;
  int64_t usesUntilPrompt = 20;
  double timeBeforeReminding = 1;
  std::string reviewURL;
  std::vector<std::string> calls;
};

Configuration& config() {
  static Configuration c;
  return c;
}

void record(std::string call) { config().calls.push_back(std::move(call)); }

// A number as the log writes it: whole numbers without a fraction.
std::string text(double value) {
  if (std::isfinite(value) && std::floor(value) == value && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<int64_t>(value));
  }
  return std::to_string(value);
}

foundation::UserDefaults& defaults() { return foundation::UserDefaults::standard(); }

// The counts belong to one version of the application: a new version starts afresh.
void startAfreshOnNewVersion() {
  std::string version;
  if (auto v = foundation::Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString")) {
    if (const auto* s = v->asString()) version = *s;
  }
  if (defaults().stringForKey(Appirater::kVersionKey) == version) return;
  // A version read from the bundle's property list is UTF-8 without NUL: always storable.
  (void)defaults().setString(version, Appirater::kVersionKey);
  defaults().removeObjectForKey(Appirater::kFirstUseDateKey);
  defaults().removeObjectForKey(Appirater::kUseCountKey);
  defaults().removeObjectForKey(Appirater::kLaunchCountKey);
  defaults().removeObjectForKey(Appirater::kRatedKey);
  defaults().removeObjectForKey(Appirater::kReminderDateKey);
}

void countUse(bool launch) {
  startAfreshOnNewVersion();
  if (!defaults().dateForKey(Appirater::kFirstUseDateKey)) {
    // Now lies within the dates a property list holds, so this is always stored.
    (void)defaults().setObject(foundation::PlistValue(foundation::Date::now()), Appirater::kFirstUseDateKey);
  }
  auto countOneMore = [](const std::string& key) {
    defaults().setInteger(foundation::saturatingIncrement(defaults().integerForKey(key)), key);
  };
  countOneMore(Appirater::kUseCountKey);
  if (launch) countOneMore(Appirater::kLaunchCountKey);
  (void)defaults().synchronizeOrWarn();  // said there; the counts wait in memory for the next write
}

}  // namespace

void Appirater::setAppId(const std::string& appId) {
  config().appId = appId;
  record("setAppId:" + appId);
}

void Appirater::setDaysUntilPrompt(double days) {
  config().daysUntilPrompt = days;
  record("setDaysUntilPrompt:" + text(days));
}

void Appirater::setUsesUntilPrompt(int64_t uses) {
  config().usesUntilPrompt = uses;
  record("setUsesUntilPrompt:" + std::to_string(uses));
}

void Appirater::setTimeBeforeReminding(double days) {
  config().timeBeforeReminding = days;
  record("setTimeBeforeReminding:" + text(days));
}

void Appirater::setReviewURL(const std::string& url) {
  config().reviewURL = uikit::UIApplication::canOpenURL(url) ? url : std::string();
  record("setReviewURL:" + config().reviewURL);
}

const std::string& Appirater::appId() { return config().appId; }
double Appirater::daysUntilPrompt() { return config().daysUntilPrompt; }
int64_t Appirater::usesUntilPrompt() { return config().usesUntilPrompt; }
double Appirater::timeBeforeReminding() { return config().timeBeforeReminding; }
const std::string& Appirater::reviewURL() { return config().reviewURL; }

void Appirater::appLaunched(bool canPromptForRating) {
  record(std::string("appLaunched:") + (canPromptForRating ? "1" : "0"));
  countUse(true);
}

void Appirater::appEnteredForeground(bool canPromptForRating) {
  record(std::string("appEnteredForeground:") + (canPromptForRating ? "1" : "0"));
  countUse(false);
}

bool Appirater::rateApp() {
  record("rateApp");
  startAfreshOnNewVersion();
  defaults().setBool(true, kRatedKey);
  (void)defaults().synchronizeOrWarn();  // said there; the counts wait in memory for the next write
  if (config().reviewURL.empty()) return false;
  uikit::UIApplication::shared()->openURL(config().reviewURL);
  return true;
}

void Appirater::userChoseRemindLater() {
  record("userChoseRemindLater");
  // Now lies within the dates a property list holds, so this is always stored.
  (void)defaults().setObject(foundation::PlistValue(foundation::Date::now()), kReminderDateKey);
  (void)defaults().synchronizeOrWarn();  // said there; the counts wait in memory for the next write
}

int64_t Appirater::launchCount() { return defaults().integerForKey(kLaunchCountKey); }
int64_t Appirater::useCount() { return defaults().integerForKey(kUseCountKey); }
std::optional<foundation::Date> Appirater::firstUseDate() { return defaults().dateForKey(kFirstUseDateKey); }
bool Appirater::hasRatedCurrentVersion() { return defaults().boolForKey(kRatedKey); }

bool Appirater::ratingConditionsHaveBeenMet() {
  if (hasRatedCurrentVersion()) return false;
  auto first = firstUseDate();
  if (!first) return false;
  const auto now = foundation::Date::now();
  if (now.timeIntervalSinceDate(*first) < config().daysUntilPrompt * kSecondsPerDay) return false;
  if (useCount() < config().usesUntilPrompt) return false;
  if (auto reminder = defaults().dateForKey(kReminderDateKey)) {
    if (now.timeIntervalSinceDate(*reminder) < config().timeBeforeReminding * kSecondsPerDay) return false;
  }
  return true;
}

const std::vector<std::string>& Appirater::calls() { return config().calls; }

void Appirater::reset() { config() = Configuration{}; }

}  // namespace ratingprompt
