/*
 * Fetches the remote configuration and installs it. fetchRemoteConfig builds the address from the
 * app instance ID, the platform and the library version, adds "If-Modified-Since" from the
 * persisted string, takes the uploader's request slot, and sends a GET whose callback runs on the
 * worker queue. The callback frees the slot and passes the answer through the uploader to
 * networkRemoteConfigFetchCompletionHandler. That handler sorts the status, updates the persisted
 * time stamps, records the fetch time in the database and installs a non-empty success body.
 * installConfiguration does its decode, app ID check and both updates in one transaction.
 */
#include "analytics/engine/ZIVConfigFetch.h"

#include <map>
#include <memory>
#include <string>

#include "analytics/config/ZIVIdentity.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/engine/ZIVExtensions.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/engine/ZIVScheduler.h"
#include "analytics/engine/ZIVUploadPoint.h"
#include "analytics/engine/ZIVUploader.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "platform/base/Clock.h"

namespace analytics {
namespace {

constexpr const char* kPlatform = "ios";

}  // namespace

void ZIVConfigFetch::fetchRemoteConfig() {
  auto config = engine_.remoteConfigInstance();
  auto identity = engine_.identity();
  // Without a configuration, an identity or a network, nothing is sent and the request slot is
  // never taken.
  if (!config || !identity || !engine_.network()) return;
  if (!uploader_.isCollectionEnabled(true)) return;
  auto url = config->remoteConfigURLWithAppInstanceID(identity->appInstanceID(), std::string(kPlatform),
                                                      ZIVIdentity::dudOvozozivadaLibraryVersion());
  if (!url) {
    monitor().logWithLevel(kZIVInvalidServerURLGet);
    return;
  }
  monitor().logWithLevel(kZIVFetchingConfigurationServer);
  std::map<std::string, std::string> headers;
  auto lastModified = engine_.persistedConfig()->configServerLastModifiedString();
  // An empty stored string is treated as none, and no conditional header is sent.
  if (lastModified && !lastModified->empty()) headers["If-Modified-Since"] = *lastModified;
  // Taken before the request goes out; only the callback gives it back through finishOwnRequest,
  // so the two must stay paired.
  uploader_.startOwnRequest();
  const auto& network = engine_.network();
  network->setTimeoutInterval(engine_.requestTimeout());
  // The uploader owns this fetch: while it lives, so does the fetch.
  std::weak_ptr<ZIVUploader> weak = uploader_.weak_from_this();
  std::weak_ptr<ZIVMeasurement> engine = engine_.weak_from_this();
  (void)network->getURL(*url, headers, engine_.scheduler()->workerQueue(), uploader_.shouldUseBackgroundSession(),
                        [weak, engine](std::optional<vorare::ZUZHTTPURLResponse> response, std::vector<uint8_t> body,
                                       std::optional<foundation::Error> error) {
                          auto owner = engine.lock();
                          auto uploader = weak.lock();
                          // Both are locked first so that neither is destroyed while the handler
                          // runs; when either is gone, the answer is dropped.
                          if (!owner || !uploader) return;
                          // The slot is freed before the handler, so the handler's final
                          // uploadDataOrRegisterAlarm can start a new request.
                          uploader->finishOwnRequest();
                          uploader->networkRemoteConfigFetchCompletionHandler(response, body, error);
                        });
}

void ZIVConfigFetch::networkRemoteConfigFetchCompletionHandler(
    const std::optional<vorare::ZUZHTTPURLResponse>& response, const std::vector<uint8_t>& data,
    const std::optional<foundation::Error>& error) {
  // A missing response counts as status 0, which is neither 304 nor 404.
  const int status = response ? response->statusCode : 0;
  monitor().logWithLevel(kZIVFetchedConfiguration, status);
  auto persisted = engine_.persistedConfig();
  const double current = foundation::Clock::secondsSince1970();
  const bool installs = ZIVUploader::isSuccess(status);
  const bool kept = status == vorare::kZUZNetworkHTTPStatusCodeNotModified ||
                    status == vorare::kZUZNetworkHTTPStatusCodeNotFound;
  // A failure records its time, adds a back-off time only when the status asks for one, and leaves
  // scheduling to updateSchedule instead of the upload call at the end.
  if (!installs && !kept) {
    monitor().logWithLevel(kZIVNetworkRequestFailedFetch, status, error ? ZIVLogContext(*error) : ZIVLogContext());
    persisted->setLastFailedUploadTimestamp(current);
    if (ZIVUploader::asksForBackOff(status)) persisted->setLastBackoffTimestamp(current);
    monitor().logWithLevel(kZIVNetworkFetchFailedRetry, status, error ? ZIVLogContext(*error) : ZIVLogContext());
    uploader_.updateSchedule();
    return;
  }
  std::optional<std::string> lastModified;
  if (auto header = response->allHeaderFields.find("Last-Modified"); header != response->allHeaderFields.end()) {
    lastModified = header->second;
  }
  // A configuration's time stamp is kept only once that configuration is installed: kept
  // earlier, a failed install would make every later fetch answer "not modified".
  if (!installs || data.empty()) persisted->setConfigServerLastModifiedString(lastModified);
  // Any answer that is not a failure ends the retry ladder and the back-off.
  persisted->setLastFailedUploadTimestamp(0);
  persisted->setLastBackoffTimestamp(0);
  if (status == vorare::kZUZNetworkHTTPStatusCodeNotFound) {
    monitor().logWithLevel(kZIVConfigurationNotFoundUsing);
  } else if (status == vorare::kZUZNetworkHTTPStatusCodeNotModified) {
    monitor().logWithLevel(kZIVConfigurationNotModifiedUsing, status);
  } else {
    monitor().logWithLevel(kZIVConfigurationFetched, status, static_cast<int64_t>(data.size()));
  }
  foundation::Error writeError;
  // A successful write lifts any upload suspension. A failed write suspends uploads, with a
  // different log line for an installing answer than for a kept one.
  if (engine_.database()->updateRemoteConfigSuccessfulTimestamp(current, &writeError)) {
    uploader_.setSuspendedUploadTimestamp(std::nullopt);
  } else {
    if (installs) {
      monitor().logWithLevel(kZIVFailedSetLastSet, writeError);
    } else {
      monitor().logWithLevel(kZIVFailedUpdateConfigLast, writeError);
    }
    uploader_.suspendUploads();
  }
  // Installing after the time stamp write means a failed install keeps the older "Last-Modified",
  // so the next fetch asks for the full body again.
  if (installs && !data.empty() && installConfiguration(data)) persisted->setConfigServerLastModifiedString(lastModified);
  uploader_.uploadDataOrRegisterAlarm();
}

bool ZIVConfigFetch::installConfiguration(const std::vector<uint8_t>& data) {
  auto database = engine_.database();
  return database->performTransaction([&] {
    // Used only for its size in the failure lines.
    const std::string body(data.begin(), data.end());
    auto config = std::shared_ptr<ZIVPBMeasurementConfig>(ZIVPBMeasurementConfig::fromBuffer(data));
    if (!config) {
      monitor().logWithLevel(kZIVConfigurationDataInvalid);
      return false;
    }
    auto identity = engine_.identity();
    auto expected = identity ? identity->appIDFromZOZ() : std::nullopt;
    // An identity without an app ID fails the check just as a different ID does.
    if (!expected || NanoGetString(config.get(), config_slot::kAppID) != *expected) {
      monitor().logWithLevel(kZIVConfigurationDoesNotValid);
      return false;
    }
    std::vector<std::unique_ptr<ZIVPBAudience>> audiences;
    for (auto& item : NanoGetArray<ZIVPBAudience>(config.get(), config_slot::kAudiences).value_or(
             std::vector<ArrayItem>{})) {
      // Only array items that hold a message are moved into the list; other items are skipped.
      if (auto* message = std::get_if<std::unique_ptr<NanoMessageBase>>(&item)) {
        audiences.emplace_back(static_cast<ZIVPBAudience*>(message->release()));
      }
    }
    const auto& evaluator = engine_.state().audiences;
    // Without an evaluator, the audiences are dropped and the install goes on.
    if (evaluator && !evaluator->updateAudiences(audiences)) {
      monitor().logWithLevel(kZIVFailedUpdateAudiencesNew, static_cast<int64_t>(body.size()));
      return false;
    }
    // Cleared before storing, so the stored configuration holds no audience list; the audiences
    // live only in the evaluator.
    NanoClearField(config.get(), config_slot::kAudiences);
    if (!engine_.remoteConfigInstance()->updateMeasurementConfig(config)) {
      monitor().logWithLevel(kZIVFailedUpdateConfigurationNew, static_cast<int64_t>(body.size()));
      return false;
    }
    // Reached only after both updates succeeded, inside the transaction.
    engine_.reachPoint(upload_point::kConfigurationInstall);
    return true;
  });
}

}  // namespace analytics
