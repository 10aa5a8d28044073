#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/engine/ZIVScreenViewReporting.h"
#include "platform/foundation/NotificationCenter.h"

namespace analytics {

// The screen-view reporter ("VURUScreenViewReporter"): follows the app's activity and hands
// it to the engine's session reporter. It observes the activation and resignation
// notifications from its creation on: on activation the app counts as active (and as
// having been active once) before the session reporter hears of it; on resignation the
// session reporter hears first, so the last engagement is still logged, and then the app
// counts as inactive.
//
// Screens are not tracked yet: the app's "screen_view" events and screen names are only
// counted, and no screen parameters are known. Handled through std::shared_ptr; the
// activity notifications arrive on the main thread; the answers are thread-safe.
class ZIVScreenViewReporter : public ZIVRecordingScreenViewReporting,
                              public std::enable_shared_from_this<ZIVScreenViewReporter> {
 public:
  static constexpr const char* kClassName = "VURUScreenViewReporter";

  // A reporter observing the activity notifications.
  static std::shared_ptr<ZIVScreenViewReporter> create();
  ~ZIVScreenViewReporter() override;

  bool isAppActive() override { return isAppActive_.load(); }
  bool appHasBeenInitialized() const { return appHasBeenInitialized_.load(); }

  void handleApplicationDidBecomeActive();
  void handleApplicationWillResignActive();

 private:
  ZIVScreenViewReporter() = default;

  std::atomic<bool> isAppActive_{false};
  std::atomic<bool> appHasBeenInitialized_{false};
  std::vector<foundation::NotificationCenter::ObserverToken> observers_;
};

}  // namespace analytics
