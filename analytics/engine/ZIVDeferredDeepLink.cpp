// The deferred deep link: once per installation the measurement service is asked whether
// this app was installed from a link; a link that comes back goes to the app delegate and
// is reported as a campaign ("_cis" "ddp").

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "analytics/config/ZIVAEU.h"
#include "analytics/config/ZIVConsentSettingsUtil.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMeasurementService.h"
#include "analytics/config/ZIVMonitorEnvironment.h"
#include "analytics/config/ZIVQueryString.h"
#include "analytics/engine/ZIVLinkText.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "platform/base/SaturatingIncrement.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/base/Clock.h"
#include "platform/uikit/UIApplication.h"

namespace analytics {

namespace {

// An answer is a few short strings; anything bigger is not parsed at all.
constexpr size_t kMaximumDeferredDeepLinkAnswerBytes = 64 * 1024;

// The Info.plist switch: only a true number (or Boolean) allows the request.
bool isDeferredDeepLinkAllowedByInfoPlist() {
  auto value = foundation::Bundle::main().objectForInfoDictionaryKey(kZIVDeferredDeepLinkInfoPlistKey);
  if (!value) return false;
  if (auto flag = value->asBool()) return *flag;
  if (auto integer = value->asInteger()) return *integer != 0;
  // NaN compares unequal to zero, so it needs its own test to count as off.
  if (auto real = value->asReal()) return *real != 0 && !std::isnan(*real);
  return false;
}

bool isDeferredDeepLinkAnswerStatus(int status) {
  // Success, no content and not-modified all count as answers. An empty 204 body therefore reaches
  // the parser, which rejects it as empty data, instead of raising the retry count.
  return status == 200 || status == 204 || status == vorare::kZUZNetworkHTTPStatusCodeNotModified;
}

}  // namespace

// The checks run in a fixed order: service, remote switch, Info.plist, the retrieval-complete
// flag, the retry limit, then the advertising ID. Each refusal returns false, most of them with
// their own log code; the Info.plist refusal logs nothing.
bool ZIVMeasurement::shouldAllowRequestDeferredDeepLink() {
  // No service configured: there is nobody to ask, which the start already said.
  if (!measurementServiceBaseURL() || !network_) return false;
  auto config = remoteConfigInstance();
  if (!config->isDeferredDeepLinkEnabled()) {
    analytics::monitor().logWithLevel(kZIVDeferredDeepLinkFeature);
    return false;
  }
  if (!isDeferredDeepLinkAllowedByInfoPlist()) return false;
  if (persistedConfig_->deferredDeepLinkRetrievalComplete()) {
    analytics::monitor().logWithLevel(kZIVAlreadyRetrievedDeferredDeep);
    return false;
  }
  // Reaching the limit stores 1 as the retrieval-complete value, so later starts stop at the check
  // above. Example with a limit of 3: failures raise the count 0→1→2→3, and the next start ends
  // here.
  if (persistedConfig_->deferredDeepLinkRetryCount() >= config->maxDeferredDeepLinkRetryCount()) {
    analytics::monitor().logWithLevel(kZIVFailedRetrieveDeferredDeep);
    persistedConfig_->setDeferredDeepLinkRetrievalComplete(foundation::PlistValue(int64_t{1}));
    return false;
  }
  // The request carries the advertising ID: never one the user limited or withdrew from
  // ad storage, and never a request without one.
  auto who = identity();
  // Tracking counts as allowed only when hasLimitedAdTracking() is true and limitedAdTracking() is
  // false; having no identity refuses too.
  const bool tracking = who && who->hasLimitedAdTracking() && !who->limitedAdTracking();
  auto advertisingID = who ? who->resettableDeviceID() : std::nullopt;
  if (!tracking || ZIVConsentSettingsUtil::isAdStorageDenied() || !advertisingID || advertisingID->empty()) {
    analytics::monitor().logWithLevel(kZIVIDFAUnavailableRetrieveDeferred);
    return false;
  }
  analytics::monitor().logWithLevel(kZIVDeferredDeepLinkFeatureEnabled);
  return true;
}

// Joins the service base URL, the deferred path and five query pairs, including the current retry
// count. Returns nothing without a base or an identity, or when the finished text does not form a
// URL.
std::optional<std::string> ZIVMeasurement::deferredDeepLinkRequestURL() {
  auto base = measurementServiceBaseURL();
  auto who = identity();
  if (!base || !who) return std::nullopt;
  std::string url = *base + kZIVDeferredDeepLinkPath + "?" +
                    ziv_queryString(std::vector<std::pair<std::string, std::string>>{
                        {"sdk_version", std::to_string(ZIVIdentity::dudOvozozivadaLibraryVersion())},
                        {"rdid", who->resettableDeviceID().value_or("")},
                        {"id_type", "idfa"},
                        {"bundleid", who->appID().value_or("")},
                        {"retry", std::to_string(persistedConfig_->deferredDeepLinkRetryCount())},
                    });
  auto environment = ZIVMonitorEnvironment::standard();
  // The test flag is added only outside the isFAS environment, and only when the launch arguments
  // contain -DebugDeferredDeepLink.
  if (!environment.isFAS()) {
    auto arguments = environment.launchArguments();
    if (std::find(arguments.begin(), arguments.end(), "-DebugDeferredDeepLink") != arguments.end()) {
      url += "&ddl_test=1";
    }
  }
  if (!ziv_formsURL(url)) return std::nullopt;
  return url;
}

// The uploader is marked pending for the life of the request, and the callback clears the mark
// before it handles the answer. When no URL can be built, the method logs and returns without
// touching the flag.
void ZIVMeasurement::requestDeferredDeepLink() {
  auto url = deferredDeepLinkRequestURL();
  if (!url) {
    analytics::monitor().logWithLevel(kZIVURLRetrieveDeferredDeep);
    return;
  }
  uploader_->setNetworkRequestPending(true);
  network_->setTimeoutInterval(requestTimeout());
  // The callback holds the engine weakly. If the engine is gone by then, it returns without
  // clearing the pending flag and without handling the answer.
  std::weak_ptr<ZIVMeasurement> weak = weak_from_this();
  (void)network_->getURL(
      *url, {}, scheduler_->workerQueue(), uploader_->shouldUseBackgroundSession(),
      [weak](std::optional<vorare::ZUZHTTPURLResponse> response, std::vector<uint8_t> body,
             std::optional<foundation::Error> error) {
        auto self = weak.lock();
        if (!self) return;
        self->uploader_->setNetworkRequestPending(false);
        // A missing response becomes status 0. That is not an answer status, so it takes the
        // failure path.
        self->handleDeferredDeepLinkResponse(response ? response->statusCode : 0, body, error);
      });
}

void ZIVMeasurement::handleDeferredDeepLinkResponse(int status, const std::vector<uint8_t>& body,
                                                    const std::optional<foundation::Error>& error) {
  // Any error, or any status other than an answer status, raises the retry count (saturating, so
  // it cannot wrap) and refreshes the upload schedule.
  if (error || !isDeferredDeepLinkAnswerStatus(status)) {
    // The URL holds the advertising ID: the line names the status and the error only.
    analytics::monitor().logWithLevel(kZIVFailedRetrieveDeferredDeepLink, status,
                                      error ? ZIVLogContext(*error) : ZIVLogContext());
    persistedConfig_->setDeferredDeepLinkRetryCount(
        foundation::saturatingIncrement(persistedConfig_->deferredDeepLinkRetryCount()));
    uploader_->updateSchedule();
    return;
  }
  // An answer status stores 0 as the retrieval-complete value, where the exhausted retry limit
  // stores 1; the retry count is left unchanged.
  persistedConfig_->setDeferredDeepLinkRetrievalComplete(foundation::PlistValue(int64_t{0}));
  auto info = deepLinkInfoFromResponseData(body);
  // No usable link in the answer: only the upload schedule is refreshed.
  if (!info) {
    uploader_->updateSchedule();
    return;
  }
  analytics::monitor().logWithLevel(kZIVSuccessfullyRetrievedDeferredDeep);
  handleDeferredDeepLinkInfo(*info);
}

// Returns nothing for a body that is empty or larger than 64 KiB, for text that is not JSON, for a
// value that is not a non-empty object, and for a deeplink that is missing, is not a string or
// does not form a URL. gclid and gbraid are taken only when they are strings. A numeric timestamp
// keeps its JSON text; for example, 12345 becomes "12345" and 1.5 becomes "1.5".
std::optional<ZIVDeferredDeepLinkInfo> ZIVMeasurement::deepLinkInfoFromResponseData(const std::vector<uint8_t>& data) {
  if (data.empty()) {
    analytics::monitor().logWithLevel(kZIVDeferredDeepLinkResponse);
    return std::nullopt;
  }
  if (data.size() > kMaximumDeferredDeepLinkAnswerBytes) {
    analytics::monitor().logWithLevel(kZIVDeferredDeepLinkResponseTooLarge, static_cast<int64_t>(data.size()));
    return std::nullopt;
  }
  // With exceptions off, bad input yields a discarded value instead of a thrown parse error.
  auto json = nlohmann::json::parse(data.begin(), data.end(), nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) {
    analytics::monitor().logWithLevel(kZIVFailedParseDeferredDeep, "not a JSON text");
    return std::nullopt;
  }
  if (!json.is_object() || json.empty()) return std::nullopt;
  auto link = json.find("deeplink");
  if (link == json.end() || !link->is_string() || !ziv_formsURL(link->get<std::string>())) return std::nullopt;
  ZIVDeferredDeepLinkInfo info;
  info.deeplink = link->get<std::string>();
  if (auto gclid = json.find("gclid"); gclid != json.end() && gclid->is_string()) info.gclid = gclid->get<std::string>();
  if (auto gbraid = json.find("gbraid"); gbraid != json.end() && gbraid->is_string()) {
    info.gbraid = gbraid->get<std::string>();
  }
  if (auto timestamp = json.find("timestamp"); timestamp != json.end()) {
    if (timestamp->is_string()) {
      info.timestamp = timestamp->get<std::string>();
    } else if (timestamp->is_number()) {
      info.timestamp = timestamp->dump();
    }
  }
  return info;
}

// Checks the link again and builds the campaign extras: "cis" set to "ddp", plus gclid and gbraid
// when present. It also builds the delegate options and notes the send time, then hands the link
// to the app delegate on the main queue. If the delegate takes it, the link is reported as an
// opened URL on the worker queue with that time and those extras. If not, only the upload schedule
// is refreshed.
void ZIVMeasurement::handleDeferredDeepLinkInfo(const ZIVDeferredDeepLinkInfo& info) {
  if (!ziv_formsURL(info.deeplink)) return;
  ZIVObjectParameters extras{{"cis", foundation::PlistValue("ddp")}};
  if (info.gclid) extras["gclid"] = foundation::PlistValue(*info.gclid);
  if (info.gbraid) extras["gbraid"] = foundation::PlistValue(*info.gbraid);
  uikit::UIApplicationDelegate::OpenURLOptions options;
  if (info.timestamp) options["timestamp"] = *info.timestamp;
  analytics::monitor().logWithLevel(kZIVSendingDeferredDeepLink);
  // The time is read before the hop to the main queue, so it records when the link was sent, not
  // when the main thread ran the block.
  const double sent = foundation::Clock::current()->now().timeIntervalSince1970();
  std::weak_ptr<ZIVMeasurement> weak = weak_from_this();
  dispatch::Queue::main()->async([weak, url = info.deeplink, options, extras, sent] {
    if (!sendDeepLinkURLToAppDelegateOnMainThread(url, options)) {
      analytics::monitor().logWithLevel(kZIVAppDelegateNotConfigured, url);
      // An upload that fell due while the request was out waits for this plan.
      if (auto self = weak.lock()) {
        self->scheduleWeakly("ZIVMeasurement:300", [](ZIVMeasurement& engine) { engine.uploader_->updateSchedule(); });
      }
      return;
    }
    auto self = weak.lock();
    if (!self) return;
    // Both outcomes return to the worker through scheduleWeakly, and its closure receives the
    // engine by reference.
    self->scheduleWeakly("ZIVMeasurement:300", [url, extras, sent](ZIVMeasurement& engine) {
      engine.handleOpenURLOnWorkerQueue(url, std::nullopt, sent, extras);
    });
  });
}

// Uses the remote configuration's network timeout, lowered to maximumRequestTimeout when one is
// set. Example: 60 with a cap of 30 gives 30; with a cap of 90 it stays 60.
double ZIVMeasurement::requestTimeout() const {
  double timeout = remoteConfigInstance()->networkTimeout();
  if (const auto& cap = dependencies().maximumRequestTimeout) timeout = std::min(timeout, *cap);
  return timeout;
}

// False when there is no shared application, no delegate, or a delegate that does not respond to
// openURL. The delegate's own answer is ignored, so true means only that the link was handed over.
bool ZIVMeasurement::sendDeepLinkURLToAppDelegateOnMainThread(
    const std::string& url, const uikit::UIApplicationDelegate::OpenURLOptions& options) {
  // The delegate itself, not the interceptors: the link is reported once, by the caller.
  auto application = uikit::UIApplication::shared();
  auto delegate = application ? application->delegate() : nullptr;
  if (!delegate || !delegate->respondsToOpenURL()) return false;
  (void)delegate->openURL(url, options);
  return true;
}

}  // namespace analytics
