#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/reporters/ZIVScreen.h"
#include "analytics/store/ZIVValue.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"

namespace analytics {

// Measures how long advertisements are on screen. An advertising library in the process
// marks each ad unit's display with beginAdUnitExposure / endAdUnitExposure; the reporter
// logs "_xu" (the unit, "_ai", and its time "_xt" in whole milliseconds) for each unit and
// "_xa" ("_xt") for the time during which any unit was shown, both with origin "am" and
// the parameters ("_sn", "_sc", "_si") of the screen the time belongs to.
//
// Exposure is cut into pieces at every screen change, engagement-timer tick and
// resignation, so that each piece belongs to one screen; a piece under a second is not
// logged. At most kMaximumAdUnits units are tracked at once; nested begins of one unit are
// counted, and its piece ends with the end that closes the last of them. Time is the
// session reporter's uptime (monotonic), and time spent in the background never counts.
//
// The serial queue "ZIVAdExposureReporter" guards the state: begins are queued on it,
// ends and cuts wait for it. Nothing outside the reporter is called while on the queue:
// the time, the app's activity and the screen's parameters are read before a step enters
// it, and the events a step produces are logged after it has left, in their order (each
// unit's "_xu", then "_xa"). A screen change cut comes from inside the screen-view
// reporter's queue and waits on this one, so this queue must never wait on that one.
//
// The screen's parameters and the app's activity come from the installed screen-view
// reporter (ZIVExtensions::screenReporter; none: no screen, not active). Handled through std::shared_ptr;
// thread-safe.
class ZIVAdExposureReporter : public std::enable_shared_from_this<ZIVAdExposureReporter> {
 public:
  static constexpr const char* kQueueLabel = "ZIVAdExposureReporter";
  static constexpr const char* kOrigin = "am";
  static constexpr const char* kAdUnitExposureEvent = "_xu";
  static constexpr const char* kAdExposureEvent = "_xa";
  static constexpr size_t kMaximumAdUnits = 100;
  static constexpr int64_t kMinimumExposureMilliseconds = 1000;

  // The process's reporter, made on first use; it lives for the process and observes the
  // session reporter's engagement ticks from its creation.
  static std::shared_ptr<ZIVAdExposureReporter> sharedInstance();
  // Replaces the process's reporter (tests); nullptr makes the next sharedInstance() a
  // fresh one.
  static void setSharedInstance(std::shared_ptr<ZIVAdExposureReporter> reporter);
  // A reporter of its own, observing the engagement ticks until it is destroyed.
  static std::shared_ptr<ZIVAdExposureReporter> create();
  ~ZIVAdExposureReporter();
  ZIVAdExposureReporter(const ZIVAdExposureReporter&) = delete;
  ZIVAdExposureReporter& operator=(const ZIVAdExposureReporter&) = delete;

  // --- The advertising library's calls, from any thread.
  // Opens (or nests) the unit's exposure now; queued, returns at once. An empty ID:
  // 5/kZIVIgnoringCallBeginAd. With kMaximumAdUnits units tracked every begin is refused, even one of a
  // tracked unit: 5/kZIVReachedLimitOnAd.
  void beginAdUnitExposure(const std::string& adUnitID);
  // Closes one begin of the unit; the last one logs its piece, and "_xa" when no unit is
  // left. Returns after the events are handed to the front. An empty ID: 5/kZIVIgnoringCallEndAd; an
  // unknown unit: 5/kZIVUnknownAdUnitIgnoring.
  void endAdUnitExposure(const std::string& adUnitID);

  // --- Cuts. Each logs every tracked unit's piece and then "_xa", and starts the next
  // pieces now.
  // A screen change: the pieces belong to the screen that was left; nothing without one.
  // Called on the screen-view reporter's queue while the app is active.
  void handleScreenDidChangeFromScreen(const std::optional<ZIVScreen>& previous, const ZIVScreen& next);
  // The engagement timer fired: the pieces belong to the screen showing now.
  void handleEngagementTimer();
  // Resignation: the pieces belong to `screen`, or the screen showing now when `screen`
  // gives no parameters. Called before the app counts as inactive.
  void handleAppWillResignActiveWithScreen(const std::optional<ZIVScreen>& screen);
  // Activation: the open pieces start now, so that time in the background never counts.
  void handleAppDidBecomeActive();
  // The cut itself, with the parameters the pieces carry.
  void logExposureEventsWithScreenParameters(const ZIVObjectParameters& screenParameters);

  // On at creation; off, pieces are cut but not logged (5/kZIVAdExposureNotLogged, 5/kZIVAdUnitExposureNotLogged).
  bool isReportingEnabled() const { return reportingEnabled_.load(); }
  void setReportingEnabled(bool enabled) { reportingEnabled_.store(enabled); }

  // Uptime in seconds, as the session reporter measures it.
  static double currentTime();

  // Waits for the blocks queued on the reporter's queue so far (tests).
  void waitForQueue();

 private:
  // An event made on the queue, logged after leaving it.
  struct PendingEvent {
    const char* name;
    ZIVObjectParameters parameters;
  };
  using Outbox = std::vector<PendingEvent>;
  // What a step read before entering the queue.
  struct Cut {
    double endTime;
    bool appActive;
    const ZIVObjectParameters& screenParameters;
  };

  ZIVAdExposureReporter();
  // Runs `step` on the queue with a fresh outbox, then logs what it collected.
  void runLogging(const std::function<void(Outbox&)>& step);
  static void send(const Outbox& outbox);

  // --- On the queue.
  void logExposureEventsOnSerialQueue(const Cut& cut, Outbox& outbox);
  void logAdExposureEventOnSerialQueue(const Cut& cut, Outbox& outbox);
  void logAdUnitExposureEventOnSerialQueue(const std::string& adUnitID, const Cut& cut, Outbox& outbox);
  void updateStartTimesOnSerialQueue(double time);

  std::shared_ptr<dispatch::Queue> queue_;
  std::atomic<bool> reportingEnabled_{true};
  // Guarded by the queue.
  std::map<std::string, int64_t> adUnitCounts_;
  std::map<std::string, double> adUnitStartTimes_;
  double adExposureStartTime_ = 0;
  foundation::NotificationCenter::ObserverToken engagementObserver_;
};

}  // namespace analytics
