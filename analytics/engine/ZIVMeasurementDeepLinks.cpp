// Campaign links: an opened link becomes the campaign event "_cmp" (or "_cmpx").

#include <utility>

#include "analytics/config/ZIVQueryString.h"
#include "analytics/engine/ZIVLinkText.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/store/ZIVUserAttribute.h"
#include "analytics/store/ZIVValue.h"

namespace analytics {

namespace {

ZIVMonitor& log() { return *ZIVMonitor::shared(); }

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

}  // namespace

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
    log().logWithLevel(2, 23163, "Do not call handleNonFirstOpenOpenURL on the measurement worker queue");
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
    log().logWithLevel(3, 23000, "Deep Link Web URL query is empty");
    return;
  }
  if (!isValidCampaignURLParamDictionary(candidates)) {
    foundation::PlistValue::Dictionary described;
    for (const auto& [key, value] : candidates) described.emplace(key, foundation::PlistValue(value));
    log().logWithLevel(3, 23001, "Deep Link does not contain valid required params. URL params",
                       foundation::PlistValue(std::move(described)));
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
      log().logWithLevel(3, 23322, "Cannot store gbraid user property. Length",
                         static_cast<int64_t>(gbraid->second.size()));
    } else {
      (void)setUserPropertyInDatabaseOnWorkerQueue(property);  // a refusal logs its own line
    }
  }
  auto event = ZIVEvent::initWithOrigin("auto", false, name, timestamp, 0, parameters);
  // The internal entry hands the event to the listeners after the pipeline.
  if (event) (void)handleInternalEventOnWorkerQueue(std::move(event));
}

}  // namespace analytics
