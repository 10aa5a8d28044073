#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "analytics/store/ZIVValue.h"

namespace uikit {
class UIViewController;
}

namespace analytics {

// The Info.plist switch of automatic screen reporting, and the older name it falls back on.
inline constexpr const char* kZIVScreenReportingKey = "RavozaraScreenReportingEnabled";
inline constexpr const char* kZIVAutomaticScreenReportingKey = "RavozaraAutomaticScreenReportingEnabled";
// The first of the two keys present decides when it holds a number or a Boolean (zero
// switches reporting off); otherwise reporting is on. Read at every call.
bool isAutomaticScreenReportingEnabled();

// What the front asks of the screen-view reporter: it turns "screen_view" events and
// screen names into screen events, and tells which screen is showing.
class ZIVScreenViewReporting {
 public:
  virtual ~ZIVScreenViewReporting() = default;
  // A "screen_view" event logged by the app, with its timestamp (seconds since 1970).
  virtual void trackScreenWithParameters(const ZIVObjectParameters& parameters, double timestamp) = 0;
  // The screen name (and class) the app set. Main thread.
  virtual void setScreenName(const std::optional<std::string>& screenName,
                             const std::optional<std::string>& screenClass) = 0;
  // The name (and class) of `viewController`'s screen, reported when that controller is
  // next the one shown; the current screen stays. Main thread.
  virtual void setScreenName(const std::optional<std::string>& screenName,
                             const std::optional<std::string>& screenClass,
                             const std::shared_ptr<uikit::UIViewController>& viewController) = 0;
  // The current screen's name and class; both empty when none is known. Thread-safe.
  virtual std::pair<std::optional<std::string>, std::optional<std::string>> getScreenName() = 0;
  // "_sn"/"_sc"/"_si" of the screen showing now; nothing when none is known.
  virtual std::optional<ZIVObjectParameters> screenParameters() = 0;
  // Collection was just switched on: screens that appeared before the engine could take
  // them are tracked now. Called on the engine's worker queue.
  virtual void collectionDidEnable() = 0;
  // Whether the app is in front of the user. Thread-safe.
  virtual bool isAppActive() = 0;
};

}  // namespace analytics
