#pragma once

#include <memory>
#include <optional>
#include <string>

#include "analytics/engine/ZIVSeamRecorder.h"
#include "analytics/store/ZIVValue.h"

namespace analytics {

// What the front asks of the screen-view reporter: it turns "screen_view" events and
// screen names into screen events, and tells which screen is showing.
class ZIVScreenViewReporting {
 public:
  virtual ~ZIVScreenViewReporting() = default;
  // A "screen_view" event logged by the app, with its timestamp (seconds since 1970).
  virtual void trackScreenWithParameters(const ZIVObjectParameters& parameters, double timestamp) = 0;
  // The screen name (and class) the app set.
  virtual void setScreenName(const std::optional<std::string>& screenName,
                             const std::optional<std::string>& screenClass) = 0;
  // "_sn"/"_sc"/"_si" of the screen showing now; nothing when none is known.
  virtual std::optional<ZIVObjectParameters> screenParameters() = 0;

  // The process's reporter (VURUScreenViewReporter's instance): the recording default
  // until the reporter is built. Thread-safe.
  static std::shared_ptr<ZIVScreenViewReporting> sharedInstance();
  // Installs `reporter`; nullptr restores the default.
  static void setSharedInstance(std::shared_ptr<ZIVScreenViewReporting> reporter);
};

// Until the reporter exists: screen events and names are dropped and counted; no screen
// is known.
class ZIVRecordingScreenViewReporting : public ZIVScreenViewReporting {
 public:
  void trackScreenWithParameters(const ZIVObjectParameters& parameters, double timestamp) override;
  void setScreenName(const std::optional<std::string>& screenName,
                     const std::optional<std::string>& screenClass) override;
  std::optional<ZIVObjectParameters> screenParameters() override { return std::nullopt; }

  const ZIVSeamRecorder& recorder() const { return recorder_; }

 private:
  ZIVSeamRecorder recorder_;
};

}  // namespace analytics
