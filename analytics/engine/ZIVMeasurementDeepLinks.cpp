// Campaign links: an opened link becomes the campaign event "_cmp" (or "_cmpx"); a link
// the app was launched with waits in the user defaults until the engine's start reports it.

#include <any>
#include <cstdlib>
#include <utility>

#include "analytics/config/ZIVEnvironmentInfo.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/engine/ZIVDeepLinkStore.h"

#include "analytics/config/ZIVQueryString.h"
#include "analytics/engine/ZIVLinkText.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/store/ZIVUserAttribute.h"
#include "analytics/store/ZIVValue.h"

namespace analytics {

namespace {

// The keys of which one must carry a value for a link to count as a campaign.
constexpr const char* kRequiredCampaignKeys[] = {"utm_campaign", "gclid", "utm_medium", "utm_source", "gbraid"};

bool isNumberOne(const foundation::PlistValue& value) {
  if (auto integer = value.asInteger()) return *integer == 1;
  if (auto real = value.asReal()) return *real == 1.0;
  return false;
}

bool isNumber(const foundation::PlistValue& value) {
  return value.asInteger() || value.asReal() || value.asBool() || value.isUnsignedInteger();
}

// The link an entry of the launch notification's user info holds, if any.
std::optional<std::string> launchActivityLink(const foundation::Notification& notification) {
  auto found = notification.userInfo.find(uikit::UIApplicationLaunchOptionsUserActivityDictionaryKey);
  if (found == notification.userInfo.end()) return std::nullopt;
  const auto* entry = std::any_cast<std::map<std::string, std::any>>(&found->second);
  if (!entry || entry->empty()) return std::nullopt;
  auto activity = entry->find(uikit::UIApplicationLaunchOptionsUserActivityKey);
  if (activity == entry->end()) return std::nullopt;
  const auto* userActivity = std::any_cast<uikit::NSUserActivity>(&activity->second);
  if (!userActivity) return std::nullopt;
  return ZIVMeasurement::deepLinkFromUserActivity(userActivity);
}

std::optional<std::string> launchURL(const foundation::Notification& notification) {
  auto found = notification.userInfo.find(uikit::UIApplicationLaunchOptionsURLKey);
  if (found == notification.userInfo.end()) return std::nullopt;
  const auto* url = std::any_cast<std::string>(&found->second);
  if (!url) return std::nullopt;
  return *url;
}

}  // namespace

int64_t ZIVMeasurement::osMajorVersion() {
  return std::strtoll(ZIVEnvironmentInfo::sharedInstance().deviceOSVersion().c_str(), nullptr, 10);
}

std::optional<std::string> ZIVMeasurement::deepLinkFromUserActivity(const uikit::NSUserActivity* activity) {
  if (!activity) {
    analytics::monitor().logWithLevel(kZIVUserActivityEmpty);
    return std::nullopt;
  }
  if (osMajorVersion() <= 8) {
    analytics::monitor().logWithLevel(kZIVDeepLinkOnlySupported);
    return std::nullopt;
  }
  if (activity->activityType == uikit::NSUserActivityTypeBrowsingWeb && activity->webpageURL &&
      !activity->webpageURL->empty()) {
    return activity->webpageURL;
  }
  analytics::monitor().logWithLevel(kZIVUserActivityDoesNotDeep, activity->activityType);
  return std::nullopt;
}

void ZIVMeasurement::handleStoredURLAfterAppLaunchWithNotification(const foundation::Notification& notification) {
  auto& defaults = ZIVUserDefaults::standardUserDefaults();
  bool stored = false;
  // An activity's link wins over the launch URL.
  if (osMajorVersion() >= 9) {
    if (auto link = launchActivityLink(notification); link && !link->empty()) {
      storeDeepLink(defaults, *link);
      stored = true;
    }
  }
  if (!stored) {
    if (auto url = launchURL(notification); url && !url->empty()) {
      storeDeepLink(defaults, *url);
      stored = true;
    }
  }
  if (!stored) return;
  // The engine may have been made, and even set up, before the launch posted this. Its
  // worker queue decides which of the set-up's step and this block reports the link, so
  // exactly one of them does; either gives it the first open's click time when this
  // process reported one.
  auto engine = currentInstance();
  if (!engine) return;
  engine->scheduleWeakly("ZIVMeasurement:301", [](ZIVMeasurement& self) {
    if (!self.state_.didRunStoredLinkStep || !self.isEnabled()) return;
    // The set-up's first open may have reported it meanwhile.
    if (!ZIVUserDefaults::standardUserDefaults().objectForKey(kZIVDeepLinkKey)) return;
    analytics::monitor().logWithLevel(kZIVLaunchLinkStoredAfterSet);
    self.reportStoredCampaignEventOnWorkerQueue(self.state_.launchLinkClickMillis);
  });
}

void ZIVMeasurement::reportStoredLinkOrRequestDeferredDeepLinkOnWorkerQueue() {
  state_.didRunStoredLinkStep = true;
  if (ZIVUserDefaults::standardUserDefaults().objectForKey(kZIVDeepLinkKey)) {
    // After this start's first open, a link still here was stored by the launch meanwhile
    // and gets that first open's click time; without one it gets none.
    reportStoredCampaignEventOnWorkerQueue(state_.launchLinkClickMillis);
  } else if (shouldAllowRequestDeferredDeepLink()) {
    requestDeferredDeepLink();
  }
}

void ZIVMeasurement::reportStoredCampaignEventOnWorkerQueue(std::optional<int64_t> clickTimestampMillis) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName(
      "reportStoredCampaignEventWithClickTimestampInMillisOnWorkerQueue:");
  auto& defaults = ZIVUserDefaults::standardUserDefaults();
  auto stored = defaults.objectForKey(kZIVDeepLinkKey);
  const std::string* link = stored ? stored->asString() : nullptr;
  if (!link || link->empty()) return;
  const double storedSeconds = defaults.doubleForKey(kZIVDeepLinkTimestampKey);
  std::string url = *link;
  ZIVObjectParameters extras;
  if (isDeepLinkExpired(defaults, remoteConfig()->attributionCacheTTLInterval())) {
    url = "(not set)";
    extras = {{"utm_source", foundation::PlistValue("(not set)")},
              {"utm_medium", foundation::PlistValue("(not set)")},
              {"_cc", foundation::PlistValue(1)}};
  } else {
    extras = {{"_cc", foundation::PlistValue(previousHourStartMillis(static_cast<int64_t>(storedSeconds * 1000)))}};
  }
  clearDeepLink(defaults);
  handleOpenURLOnWorkerQueue(url, clickTimestampMillis, storedSeconds, extras);
}

const std::vector<std::pair<std::string, std::string>>& ZIVMeasurement::campaignParameterTable() {
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"aclid", "aclid"},     {"anid", "anid"},       {"utm_campaign", "campaign"}, {"cis", "_cis"},
      {"utm_content", "content"}, {"cp1", "cp1"},     {"gclid", "gclid"},           {"gbraid", "gbraid"},
      {"utm_medium", "medium"}, {"utm_source", "source"}, {"utm_term", "term"},
  };
  return table;
}

bool ZIVMeasurement::isValidCampaignURLParamDictionary(const std::map<std::string, std::string>& dictionary) {
  for (const char* key : kRequiredCampaignKeys) {
    auto found = dictionary.find(key);
    if (found != dictionary.end() && !found->second.empty()) return true;
  }
  return false;
}

void ZIVMeasurement::handleNonFirstOpenEventURL(const std::string& url, double eventTimestamp) {
  // The worker queue must not wait on the front; a call from there is a caller's mistake.
  if (scheduler_->workerQueue()->isCurrent()) {
    analytics::monitor().logWithLevel(kZIVDoNotCallHandleNonFirstOpenOpenURL);
    return;
  }
  handleOpenURL(url, std::nullopt, eventTimestamp);
}

void ZIVMeasurement::handleOpenURL(const std::string& url, std::optional<int64_t> clickTimestampMs,
                                   double eventTimestamp) {
  if (url.empty()) return;
  handleDebugModeWithURL(url);
  handleDeepLink(url, clickTimestampMs, eventTimestamp);
}

void ZIVMeasurement::handleDebugModeWithURL(const std::string& /*url*/) {}

void ZIVMeasurement::handleDeepLink(const std::string& url, std::optional<int64_t> clickTimestampMs,
                                    double eventTimestamp) {
  scheduleWeakly("ZIVMeasurement:375", [url, clickTimestampMs, eventTimestamp](ZIVMeasurement& self) {
    self.handleOpenURLOnWorkerQueue(url, clickTimestampMs, eventTimestamp, {});
  });
}

void ZIVMeasurement::handleOpenURLOnWorkerQueue(const std::string& url, std::optional<int64_t> clickTimestampMs,
                                                double eventTimestamp, const ZIVObjectParameters& extraParameters) {
  (void)ZIVScheduler::checkOnBackgroundThreadWithMethodName(
      "handleOpenURLOnWorkerQueue:clickTimestampInMs:eventTimestampInSeconds:extraParameters:");
  std::map<std::string, std::string> candidates;
  std::map<std::string, foundation::PlistValue> numbers;
  for (const auto& [key, value] : extraParameters) {
    const auto* plist = std::get_if<foundation::PlistValue>(&value);
    if (!plist) continue;
    if (const auto* text = plist->asString()) {
      candidates[key] = *text;
    } else if (isNumber(*plist)) {
      numbers.emplace(key, *plist);
    }
  }
  // The link's own values win over extras of the same name.
  for (auto& [key, value] : ziv_dictionaryWithHttpArgumentsString(ziv_queryOfURL(url))) {
    candidates[key] = std::move(value);
  }
  if (candidates.empty()) {
    analytics::monitor().logWithLevel(kZIVDeepLinkWebURL);
    return;
  }
  if (!isValidCampaignURLParamDictionary(candidates)) {
    foundation::PlistValue::Dictionary described;
    for (const auto& [key, value] : candidates) described.emplace(key, foundation::PlistValue(value));
    analytics::monitor().logWithLevel(kZIVDeepLinkDoesNotContain, foundation::PlistValue(std::move(described)));
    return;
  }

  ZIVObjectParameters parameters;
  for (const auto& [key, name] : campaignParameterTable()) {
    auto found = candidates.find(key);
    if (found != candidates.end() && !found->second.empty()) parameters[name] = foundation::PlistValue(found->second);
  }
  for (const auto& [key, value] : numbers) parameters[key] = value;
  if (clickTimestampMs) parameters["click_timestamp"] = foundation::PlistValue(*clickTimestampMs);

  const double firstOpen = static_cast<double>(persistedConfig_->firstOpenTimestampMilliseconds()) / 1000.0;
  const double timestamp = std::max(eventTimestamp, firstOpen);
  auto cc = numbers.find("_cc");
  const char* name = cc != numbers.end() && isNumberOne(cc->second) ? "_cmpx" : "_cmp";

  if (auto gbraid = candidates.find("gbraid"); gbraid != candidates.end() && !gbraid->second.empty()) {
    auto property = ZIVUserAttribute::initWithOrigin("auto", "_gbraid", ZIVValue::initWithString(gbraid->second),
                                                     timestamp);
    if (!property) {
      analytics::monitor().logWithLevel(kZIVCannotStoreGbraidUser, static_cast<int64_t>(gbraid->second.size()));
    } else {
      // Like the event, the click ID is kept only while collection is on; a refusal logs
      // its own line.
      (void)setUserAttributeOnWorkerQueue(property);
    }
  }
  auto event = ZIVEvent::initWithOrigin("auto", false, name, timestamp, 0, parameters);
  // The internal entry hands the event to the listeners after the pipeline.
  if (event) (void)handleInternalEventOnWorkerQueue(std::move(event));
}

}  // namespace analytics
