/*
 * Measures how long ad units stay exposed and turns each stretch into events. A per-unit event
 * carries the unit ID, and a combined event covers the time any unit was shown; both carry the
 * screen parameters and the duration in `_xt` milliseconds. Begin and end calls keep a count per
 * unit ID, so nested begins need matching ends, and all counts and start times live on a serial
 * queue. Screen changes, engagement-timer ticks and resigning active cut the exposure into pieces:
 * each cut logs every open unit up to that time and restarts their clocks there. Events are
 * gathered into an Outbox on the queue and sent to ZIVAnalytics only after the queue step returns.
 */
#include "analytics/reporters/ZIVAdExposureReporter.h"

#include <cmath>
#include <mutex>
#include <utility>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVExtensions.h"
#include "analytics/reporters/ZIVSessionReporter.h"

namespace analytics {

namespace {

std::mutex& sharedMutex() {
  static std::mutex mutex;
  return mutex;
}

// The process-wide reporter, created lazily by sharedInstance and swapped by setSharedInstance,
// both under sharedMutex.
std::shared_ptr<ZIVAdExposureReporter>& sharedSlot() {
  static std::shared_ptr<ZIVAdExposureReporter> slot;
  return slot;
}

// Gives empty parameters when there is no screen reporter or it has no current screen.
ZIVObjectParameters currentScreenParameters() {
  auto screens = ZIVExtensions::current()->screenReporter;
  return screens ? screens->screenParameters().value_or(ZIVObjectParameters{}) : ZIVObjectParameters{};
}

bool appIsActive() {
  auto screens = ZIVExtensions::current()->screenReporter;
  return screens && screens->isAppActive();
}

// Whole milliseconds from `start` to `end`, truncated. Uptime is a whole number of
// microseconds, so the difference is rounded to those first: a piece of exactly 3 s whose
// ends are not exact in binary must not come out as 2,999 ms.
int64_t millisecondsBetween(double start, double end) { return std::llround((end - start) * 1e6) / 1000; }

}  // namespace

// --- Instances ---------------------------------------------------------------------------------

std::shared_ptr<ZIVAdExposureReporter> ZIVAdExposureReporter::sharedInstance() {
  std::lock_guard lock(sharedMutex());
  auto& slot = sharedSlot();
  if (!slot) slot = create();
  return slot;
}

void ZIVAdExposureReporter::setSharedInstance(std::shared_ptr<ZIVAdExposureReporter> reporter) {
  std::shared_ptr<ZIVAdExposureReporter> previous;
  {
    std::lock_guard lock(sharedMutex());
    previous = std::exchange(sharedSlot(), std::move(reporter));
  }
  // The old one goes outside the lock: its destructor unregisters its observer.
}

ZIVAdExposureReporter::ZIVAdExposureReporter() : queue_(dispatch::Queue::serial(kQueueLabel)) {}

std::shared_ptr<ZIVAdExposureReporter> ZIVAdExposureReporter::create() {
  // The observer captures a weak pointer, so the notification center never keeps the reporter
  // alive; a tick arriving once it is gone does nothing.
  std::shared_ptr<ZIVAdExposureReporter> reporter(new ZIVAdExposureReporter());
  std::weak_ptr<ZIVAdExposureReporter> weak = reporter;
  reporter->engagementObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
      ZIVSessionReporter::kEngagementTimerDidFireNotification, nullptr, [weak](const foundation::Notification&) {
        if (auto self = weak.lock()) self->handleEngagementTimer();
      });
  return reporter;
}

ZIVAdExposureReporter::~ZIVAdExposureReporter() { engagementObserver_.remove(); }

double ZIVAdExposureReporter::currentTime() { return ZIVSessionReporter::currentUptime(); }

void ZIVAdExposureReporter::waitForQueue() { queue_->sync([] {}); }

// --- Begin and end -----------------------------------------------------------------------------

void ZIVAdExposureReporter::beginAdUnitExposure(const std::string& adUnitID) {
  if (adUnitID.empty()) {
    monitor().logWithLevel(kZIVIgnoringCallBeginAd);
    return;
  }
  // Time is taken on the caller's thread before the async hop, so a delay on the queue does not
  // shift the start.
  const double time = currentTime();
  std::weak_ptr<ZIVAdExposureReporter> weak = weak_from_this();
  queue_->async([weak, adUnitID, time] {
    auto self = weak.lock();
    if (!self) return;
    // The limit counts the distinct IDs already open, so at the limit even another begin for an ID
    // that is already open is refused.
    if (self->adUnitCounts_.size() >= kMaximumAdUnits) {
      monitor().logWithLevel(kZIVReachedLimitOnAd, adUnitID);
      return;
    }
    // The combined exposure starts with the first unit to open; later units leave it running.
    if (self->adUnitCounts_.empty()) self->adExposureStartTime_ = time;
    auto [count, fresh] = self->adUnitCounts_.try_emplace(adUnitID, 0);
    // Only the first begin of an ID sets its start, and repeated begins just raise the count: two
    // begins then one end leave a count of 1 and log nothing.
    if (fresh) self->adUnitStartTimes_[adUnitID] = time;
    ++count->second;
  });
}

void ZIVAdExposureReporter::endAdUnitExposure(const std::string& adUnitID) {
  if (adUnitID.empty()) {
    monitor().logWithLevel(kZIVIgnoringCallEndAd);
    return;
  }
  const double time = currentTime();
  const ZIVObjectParameters screenParameters = currentScreenParameters();
  const Cut cut{time, appIsActive(), screenParameters};
  // Runs synchronously on the serial queue, so begins queued earlier with async are applied before
  // this end looks up its ID.
  runLogging([&](Outbox& outbox) {
    auto count = adUnitCounts_.find(adUnitID);
    if (count == adUnitCounts_.end()) {
      monitor().logWithLevel(kZIVUnknownAdUnitIgnoring, adUnitID);
      return;
    }
    if (count->second >= 2) {
      --count->second;
      return;
    }
    logAdUnitExposureEventOnSerialQueue(adUnitID, cut, outbox);
    adUnitCounts_.erase(count);
    adUnitStartTimes_.erase(adUnitID);
    // When the last unit closes, the combined event is logged for the span since the last cut or
    // the first begin.
    if (adUnitCounts_.empty()) {
      logAdExposureEventOnSerialQueue(cut, outbox);
      adExposureStartTime_ = time;
    }
  });
}

// --- Cuts --------------------------------------------------------------------------------------

void ZIVAdExposureReporter::handleScreenDidChangeFromScreen(const std::optional<ZIVScreen>& previous,
                                                            const ZIVScreen&) {
  // The piece that ends belongs to the screen that was left.
  if (!previous) return;
  logExposureEventsWithScreenParameters(addCurrentScreenParameters(*previous));
}

void ZIVAdExposureReporter::handleEngagementTimer() {
  logExposureEventsWithScreenParameters(currentScreenParameters());
}

void ZIVAdExposureReporter::handleAppWillResignActiveWithScreen(const std::optional<ZIVScreen>& screen) {
  ZIVObjectParameters parameters;
  if (screen) parameters = addCurrentScreenParameters(*screen);
  // Falls back to the screen reporter's current parameters when there is no screen or its
  // parameters come out empty.
  if (parameters.empty()) parameters = currentScreenParameters();
  logExposureEventsWithScreenParameters(parameters);
}

void ZIVAdExposureReporter::logExposureEventsWithScreenParameters(const ZIVObjectParameters& screenParameters) {
  const Cut cut{currentTime(), appIsActive(), screenParameters};
  runLogging([&](Outbox& outbox) { logExposureEventsOnSerialQueue(cut, outbox); });
}

void ZIVAdExposureReporter::handleAppDidBecomeActive() {
  const double time = currentTime();
  // Restarts every clock at activation, so time spent inactive is not counted; nothing changes
  // when no unit is open.
  queue_->sync([&] { updateStartTimesOnSerialQueue(time); });
}

// --- On the queue ------------------------------------------------------------------------------

void ZIVAdExposureReporter::runLogging(const std::function<void(Outbox&)>& step) {
  Outbox outbox;
  // The step fills the outbox while on the queue, and sending happens after sync returns, so
  // ZIVAnalytics is called off the serial queue.
  queue_->sync([&] { step(outbox); });
  send(outbox);
}

void ZIVAdExposureReporter::send(const Outbox& outbox) {
  for (const auto& event : outbox) {
    ZIVAnalytics::sharedInstance().logInternalEventWithOrigin(kOrigin, event.name, event.parameters);
  }
}

void ZIVAdExposureReporter::logExposureEventsOnSerialQueue(const Cut& cut, Outbox& outbox) {
  for (const auto& [adUnitID, count] : adUnitCounts_) logAdUnitExposureEventOnSerialQueue(adUnitID, cut, outbox);
  if (!adUnitCounts_.empty()) logAdExposureEventOnSerialQueue(cut, outbox);
  // Every open unit and the combined clock restart at the cut's end, even when the piece was
  // dropped, so consecutive pieces neither overlap nor leave gaps.
  updateStartTimesOnSerialQueue(cut.endTime);
}

void ZIVAdExposureReporter::updateStartTimesOnSerialQueue(double time) {
  if (adUnitCounts_.empty()) return;
  for (auto& [adUnitID, start] : adUnitStartTimes_) start = time;
  adExposureStartTime_ = time;
}

void ZIVAdExposureReporter::logAdExposureEventOnSerialQueue(const Cut& cut, Outbox& outbox) {
  if (!isReportingEnabled()) {
    monitor().logWithLevel(kZIVAdExposureNotLogged);
    return;
  }
  // While the app is inactive, the piece is dropped rather than logged.
  if (!cut.appActive) {
    monitor().logWithLevel(kZIVAdExposureNotLoggedApp);
    return;
  }
  // Start 1.1 s and end 4.1 s differ by 2.9999999999999996 s in binary; rounding to microseconds
  // gives 3,000,000 and thus 3000 ms instead of 2999.
  const int64_t milliseconds = millisecondsBetween(adExposureStartTime_, cut.endTime);
  if (milliseconds < kMinimumExposureMilliseconds) {
    monitor().logWithLevel(kZIVAdExposureNotLoggedExposure);
    return;
  }
  ZIVObjectParameters parameters = cut.screenParameters;
  // `_xt` carries the whole milliseconds of this piece, added on top of the screen parameters.
  parameters["_xt"] = foundation::PlistValue(milliseconds);
  outbox.push_back({kAdExposureEvent, std::move(parameters)});
}

void ZIVAdExposureReporter::logAdUnitExposureEventOnSerialQueue(const std::string& adUnitID, const Cut& cut,
                                                                Outbox& outbox) {
  if (!isReportingEnabled()) {
    monitor().logWithLevel(kZIVAdUnitExposureNotLogged);
    return;
  }
  if (adUnitID.empty()) {
    monitor().logWithLevel(kZIVAdUnitExposureNotLoggedReceived);
    return;
  }
  if (!cut.appActive) {
    monitor().logWithLevel(kZIVAdUnitExposureNotLoggedApp);
    return;
  }
  auto start = adUnitStartTimes_.find(adUnitID);
  // A unit with no recorded start is measured from the cut's own end, giving 0 ms.
  const int64_t milliseconds = millisecondsBetween(start == adUnitStartTimes_.end() ? cut.endTime : start->second,
                                                   cut.endTime);
  if (milliseconds < kMinimumExposureMilliseconds) {
    monitor().logWithLevel(kZIVAdUnitExposureNotLoggedExposure);
    return;
  }
  ZIVObjectParameters parameters = cut.screenParameters;
  parameters["_ai"] = foundation::PlistValue(adUnitID);
  parameters["_xt"] = foundation::PlistValue(milliseconds);
  outbox.push_back({kAdUnitExposureEvent, std::move(parameters)});
}

}  // namespace analytics
