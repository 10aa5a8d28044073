#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/base/Error.h"
#include "platform/vorareutilities/ZUZNetwork.h"

namespace analytics {

class ZIVMeasurement;
class ZIVUploader;

// The configuration fetch: a conditional GET of "<service>/config/app/<app ID>" (with the
// "If-Modified-Since" of the configuration installed last), and the install of a fetched
// configuration in one transaction. It takes the uploader's one request slot, so no upload
// starts while it is out; a failed answer goes on the upload's retry ladder and back-off,
// and every answer hands on to the uploader's schedule.
//
// Owned by its ZIVUploader, which reaches it through its own methods of the same names;
// the engine and the uploader outlive it. Worker queue only.
class ZIVConfigFetch {
 public:
  ZIVConfigFetch(ZIVMeasurement& engine, ZIVUploader& uploader) : engine_(engine), uploader_(uploader) {}
  ZIVConfigFetch(const ZIVConfigFetch&) = delete;
  ZIVConfigFetch& operator=(const ZIVConfigFetch&) = delete;

  // Sends the request, unless collection is disabled (7/kZIVAnalyticsDisabledUploadNotStarted) or the address cannot be
  // made (2/kZIVInvalidServerURLGet).
  void fetchRemoteConfig();
  // Handles the answer: 200 installs the body and keeps its "Last-Modified"; 304 and 404
  // keep the configuration; any other status is a failed attempt.
  void networkRemoteConfigFetchCompletionHandler(const std::optional<vorare::ZUZHTTPURLResponse>& response,
                                                 const std::vector<uint8_t>& data,
                                                 const std::optional<foundation::Error>& error);
  // Installs a fetched configuration in one transaction: its audiences to the audience
  // evaluator, the rest to the remote configuration. NO (nothing changed) for a body that
  // does not decode (2/kZIVConfigurationDataInvalid), another app ID (2/kZIVConfigurationDoesNotValid), or a refusal (2/kZIVFailedUpdateAudiencesNew, 2/kZIVFailedUpdateConfigurationNew).
  [[nodiscard]] bool installConfiguration(const std::vector<uint8_t>& data);

 private:
  ZIVMeasurement& engine_;
  ZIVUploader& uploader_;
};

}  // namespace analytics
