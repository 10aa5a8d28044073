/*
 * Decides when a session starts and measures engagement: it logs the session start "_s" with
 * "_sid" and "_sno", engagement "_e" with "_et" in milliseconds, and the app-background event
 * "_ab". Session state (number, a pending-start flag, last activity time, engagement gathered
 * before a start) lives in the persisted config, and the uptime markers for engagement live in
 * memory, all guarded by mutex_. Methods named Locked expect mutex_ held and never log themselves:
 * they queue closures in an Outbox that the public method sends after releasing the lock. Two
 * main-queue alarms drive the delayed session start and the periodic engagement event, and
 * activity comes from the probe or the screen reporter.
 */
#include "analytics/reporters/ZIVSessionReporter.h"

#include <algorithm>
#include <cmath>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/engine/ZIVExtensions.h"
#include "platform/base/SaturatingIncrement.h"
#include "platform/dispatch/Queue.h"
#include "platform/base/Clock.h"
#include "platform/foundation/NotificationCenter.h"

namespace analytics {

namespace {

// Read anew on each use, so setting changes apply at once.
std::shared_ptr<ZIVRemoteConfig> config() { return ZIVMeasurement::remoteConfig(); }

ZIVObject number(int64_t value) { return foundation::PlistValue(value); }

void logEvent(const char* name, ZIVObjectParameters parameters) {
  // Every event from this reporter carries the origin "auto".
  ZIVAnalytics::logInternalEventWithOrigin("auto", name, parameters);
}

}  // namespace

std::shared_ptr<ZIVSessionReporter> ZIVSessionReporter::initWithPersistedConfig(
    std::shared_ptr<ZIVPersistedConfig> persisted, ActivityProbe isAppActive) {
  // No reporter without persisted state to keep the session in.
  if (!persisted) return nullptr;
  std::shared_ptr<ZIVSessionReporter> reporter(new ZIVSessionReporter(std::move(persisted), std::move(isAppActive)));
  std::lock_guard lock(reporter->mutex_);
  // A launch while active after the timeout marks a start as pending; otherwise any pending flag
  // is cleared.
  reporter->persisted_->setStartNewSession(reporter->isAppActive() && reporter->expiredLocked());
  // Engagement gathered toward a start before this launch is not carried over.
  reporter->persisted_->setEngagementTimeBeforeSessionStart(0);
  return reporter;
}

// Both alarms fire on the main queue; both engagement markers start at construction, and the
// intervals start at the remote config's defaults.
ZIVSessionReporter::ZIVSessionReporter(std::shared_ptr<ZIVPersistedConfig> persisted, ActivityProbe isAppActive)
    : persisted_(std::move(persisted)),
      isAppActive_(std::move(isAppActive)),
      sessionStartTimer_(ZIVAlarm::initWithDispatchQueue(dispatch::Queue::main(), kSessionTimerName)),
      userEngagementTimer_(ZIVAlarm::initWithDispatchQueue(dispatch::Queue::main(), kEngagementTimerName)),
      engagementStartUptime_(currentUptime()),
      freerideEngagementStartUptime_(engagementStartUptime_),
      minimumSessionInterval_(config()->sessionDefaultMinimumInterval()),
      timeoutSessionInterval_(config()->sessionDefaultTimeoutInterval()) {}

ZIVSessionReporter::~ZIVSessionReporter() {
  // Cancelled so neither alarm fires after the reporter is gone; their callbacks hold it only
  // weakly.
  sessionStartTimer_->cancel();
  userEngagementTimer_->cancel();
}

double ZIVSessionReporter::currentUptime() {
  // Monotonic seconds, so engagement time does not jump when the wall clock is changed.
  return std::chrono::duration<double>(foundation::Clock::current()->monotonic()).count();
}

// Wall-clock seconds, used for session timeouts and the session ID.
double ZIVSessionReporter::currentClockTime() { return foundation::Clock::current()->now().timeIntervalSince1970(); }

bool ZIVSessionReporter::isAppActive() const {
  // A probe given at creation takes precedence; without one and without a screen reporter the app
  // counts as inactive.
  if (isAppActive_) return isAppActive_();
  auto screens = ZIVExtensions::current()->screenReporter;
  return screens && screens->isAppActive();
}

void ZIVSessionReporter::send(Outbox& outbox) {
  // Messages run in the order they were queued, so clearing the old "_sid"/"_sno" goes before the
  // new start.
  for (auto& message : outbox) message();
  outbox.clear();
}

// --- Settings ----------------------------------------------------------------------------------

void ZIVSessionReporter::setReportingEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  reportingEnabled_ = enabled;
  if (!enabled) {
    // Disabling stops both timers; their pending events are not logged later.
    sessionStartTimer_->cancel();
    userEngagementTimer_->cancel();
    return;
  }
  // Each timer is armed only when it is not already, so enabling twice does not push an armed
  // deadline back.
  if (persisted_->startNewSession() && !sessionStartTimer_->scheduledTimestamp()) rescheduleSessionStartTimerLocked();
  if (isAppActive() && !userEngagementTimer_->scheduledTimestamp()) rescheduleUserEngagementTimerLocked();
}

bool ZIVSessionReporter::isReportingEnabled() {
  std::lock_guard lock(mutex_);
  return reportingEnabled_;
}

void ZIVSessionReporter::setMinimumSessionInterval(double seconds) {
  std::lock_guard lock(mutex_);
  // A negative interval is logged and treated as 0.
  if (seconds < 0) {
    monitor().logWithLevel(kZIVReceivedNegativeMinimumSession);
    seconds = 0;
  }
  minimumSessionInterval_ = seconds;
  // Only an armed pending start is re-armed, so the new minimum applies to it at once.
  if (persisted_->startNewSession() && sessionStartTimer_->scheduledTimestamp()) rescheduleSessionStartTimerLocked();
}

double ZIVSessionReporter::minimumSessionInterval() {
  std::lock_guard lock(mutex_);
  return minimumSessionInterval_;
}

void ZIVSessionReporter::setTimeoutSessionInterval(double seconds) {
  std::lock_guard lock(mutex_);
  // A negative interval is logged and treated as 0.
  if (seconds < 0) {
    monitor().logWithLevel(kZIVReceivedNegativeTimeoutSession);
    seconds = 0;
  }
  timeoutSessionInterval_ = seconds;
}

double ZIVSessionReporter::timeoutSessionInterval() {
  std::lock_guard lock(mutex_);
  return timeoutSessionInterval_;
}

// --- Sessions ----------------------------------------------------------------------------------

bool ZIVSessionReporter::expiredLocked() const {
  // Expired only past the timeout, in either clock direction. Example: with a timeout of 1800 s,
  // activity 2000 s ago is expired and exactly 1800 s ago is not.
  return std::fabs(currentClockTime() - persisted_->lastSessionActivityClockTime()) > timeoutSessionInterval_;
}

bool ZIVSessionReporter::isSessionExpired() {
  std::lock_guard lock(mutex_);
  return expiredLocked();
}

bool ZIVSessionReporter::shouldStartNewSession() {
  std::lock_guard lock(mutex_);
  return isAppActive() && expiredLocked();
}

bool ZIVSessionReporter::extendSession() {
  std::lock_guard lock(mutex_);
  // An expired session is not extended, so it still counts as expired for the next start check.
  if (expiredLocked()) return false;
  persisted_->setLastSessionActivityClockTime(currentClockTime());
  return true;
}

void ZIVSessionReporter::updatePropertiesLocked() {
  // A session has started, so nothing is pending: a timer armed for the start it replaces
  // would otherwise log a second "_s" over this one's "_sid" and "_sno".
  sessionStartTimer_->cancel();
  // The saturating increment keeps a damaged stored number from wrapping.
  persisted_->setSessionNumber(foundation::saturatingIncrement(persisted_->sessionNumber()));
  persisted_->setStartNewSession(false);
  // Marks the start time as the last activity, so the new session is not expired right away.
  persisted_->setLastSessionActivityClockTime(currentClockTime());
}

void ZIVSessionReporter::updatePropertiesForNewSessionStart() {
  std::lock_guard lock(mutex_);
  updatePropertiesLocked();
}

bool ZIVSessionReporter::startSessionIfExpired() {
  std::lock_guard lock(mutex_);
  if (!expiredLocked()) return false;
  updatePropertiesLocked();
  return true;
}

std::shared_ptr<ZIVUserAttribute> ZIVSessionReporter::sessionIDPropertyWithTimestamp(double timestamp) {
  // The ID is the start time truncated to whole seconds: 1700000000.7 gives 1700000000.
  return ZIVUserAttribute::initWithOrigin("auto", "_sid", ZIVValue::initWithInt64(static_cast<int64_t>(timestamp)),
                                          timestamp);
}

std::shared_ptr<ZIVUserAttribute> ZIVSessionReporter::sessionNumberProperty() {
  return ZIVUserAttribute::initWithOrigin("auto", "_sno", ZIVValue::initWithInt64(persisted_->sessionNumber()),
                                          currentClockTime());
}

void ZIVSessionReporter::logSessionStartLocked(Outbox& outbox) {
  if (!isAppActive()) {
    monitor().logWithLevel(kZIVSessionStartEventNotLogged);
    return;
  }
  // The pending flag is left alone when disabled, so enabling later can still arm the start.
  if (!reportingEnabled_) return;
  // The start this call was meant for may already have happened (the engine starts
  // sessions for background events); one start per session.
  if (!persisted_->startNewSession()) return;
  updatePropertiesLocked();
  // A kill right after the start must not hand the same number out again.
  (void)persisted_->synchronizeToDisk();
  // The values are taken now and captured, so the closure sends them even if the persisted state
  // changes before it runs.
  const auto sessionID = static_cast<int64_t>(currentClockTime());
  const int64_t sessionNumber = persisted_->sessionNumber();
  outbox.push_back([sessionID, sessionNumber] {
    auto& front = ZIVAnalytics::sharedInstance();
    front.setInternalUserProperty(number(sessionID), "_sid", "auto");
    front.setInternalUserProperty(number(sessionNumber), "_sno", "auto");
    logEvent("_s", {{"_sid", number(sessionID)}, {"_sno", number(sessionNumber)}});
  });
}

void ZIVSessionReporter::logSessionStartEvent() {
  Outbox outbox;
  {
    std::lock_guard lock(mutex_);
    logSessionStartLocked(outbox);
  }
  send(outbox);
}

void ZIVSessionReporter::rescheduleSessionStartTimerLocked() {
  std::weak_ptr<ZIVSessionReporter> weak = weak_from_this();
  // The delay is the minimum less engagement already gathered: a minimum of 10 s with 4 s gathered
  // gives 6 s.
  sessionStartTimer_->runAfterDelay(minimumSessionInterval_ - persisted_->engagementTimeBeforeSessionStart(), [weak] {
    if (auto self = weak.lock()) self->logSessionStartEvent();
  });
}

void ZIVSessionReporter::rescheduleUserEngagementTimerLocked() {
  std::weak_ptr<ZIVSessionReporter> weak = weak_from_this();
  // The timer arms itself again at every firing: an interval of 0 (within the setting's
  // bounds) would log engagement without pause.
  const double delay = std::max(config()->sessionEventUserEngagementInterval(), kMinimumEngagementTimerDelay);
  userEngagementTimer_->runAfterDelay(delay, [weak] {
    // Posted before the reporter is checked, so the notification goes out even once the reporter
    // is gone.
    foundation::NotificationCenter::defaultCenter().post(kEngagementTimerDidFireNotification);
    if (auto self = weak.lock()) self->logUserEngagementEvent();
  });
}

// --- Engagement --------------------------------------------------------------------------------

double ZIVSessionReporter::incurredLocked() {
  // With efficient reporting, time runs from the freeride marker, which only non-redundant
  // engagement and cutFreerideLocked move; otherwise it runs from the last engagement.
  const double start =
      config()->efficientEngagementReportingEnabled() ? freerideEngagementStartUptime_ : engagementStartUptime_;
  const double incurred = currentUptime() - start;
  if (incurred < 0) {
    monitor().logWithLevel(kZIVIncurredEngagementTimeNegative);
    return 0;
  }
  return incurred;
}

double ZIVSessionReporter::incurredEngagementTime() {
  std::lock_guard lock(mutex_);
  return incurredLocked();
}

int64_t ZIVSessionReporter::logEngagementLocked(const std::optional<ZIVScreen>& screen, bool isRedundant,
                                                Outbox& outbox) {
  if (!isAppActive()) {
    monitor().logWithLevel(kZIVUserEngagementEventNotLogged);
    // While inactive nothing is reset or re-armed, and 0 is returned.
    return 0;
  }
  const bool efficient = config()->efficientEngagementReportingEnabled();
  int64_t milliseconds = 0;
  if (reportingEnabled_) {
    // Capped, then truncated to milliseconds: 12.3456 s gives 12345.
    milliseconds = static_cast<int64_t>(std::min(incurredLocked(), kMaximumEngagementSeconds) * 1000);
    ZIVObjectParameters parameters = screen ? screen->currentScreenParameters() : ZIVObjectParameters{};
    parameters["_et"] = number(milliseconds);
    // Marks an engagement that another event also accounts for.
    if (efficient && isRedundant) parameters["_fr"] = number(1);
    outbox.push_back([parameters] { logEvent("_e", parameters); });
  }
  // Reset even when reporting is off, so time from a disabled stretch is never reported later.
  engagementStartUptime_ = currentUptime();
  if (efficient && !isRedundant) freerideEngagementStartUptime_ = engagementStartUptime_;
  persisted_->setLastSessionActivityClockTime(currentClockTime());
  // Each engagement, timed or not, restarts the full interval, and the activity stored just above
  // extends the session.
  rescheduleUserEngagementTimerLocked();
  return milliseconds;
}

int64_t ZIVSessionReporter::logEngagementEventAndReturnTimeWithScreen(const std::optional<ZIVScreen>& screen,
                                                                      bool isRedundant) {
  Outbox outbox;
  int64_t milliseconds = 0;
  {
    std::lock_guard lock(mutex_);
    milliseconds = logEngagementLocked(screen, isRedundant, outbox);
  }
  send(outbox);
  return milliseconds;
}

// The timer's firing: no screen, and never redundant.
void ZIVSessionReporter::logUserEngagementEvent() { (void)logEngagementEventAndReturnTimeWithScreen(std::nullopt, false); }

void ZIVSessionReporter::logAppBackgroundLocked(int64_t milliseconds, Outbox& outbox) {
  // A disabled reporter or event returns silently; only the inactive case is logged.
  if (!reportingEnabled_ || !config()->appBackgroundedEventEnabled()) return;
  if (!isAppActive()) {
    monitor().logWithLevel(kZIVAppBackgroundedEventNotLogged);
    return;
  }
  ZIVObjectParameters parameters;
  // "_et" only under efficient reporting and only from 1 ms up.
  if (config()->efficientEngagementReportingEnabled() && milliseconds >= 1) parameters["_et"] = number(milliseconds);
  outbox.push_back([parameters] { logEvent("_ab", parameters); });
}

void ZIVSessionReporter::logAppBackgroundEvent(int64_t milliseconds) {
  Outbox outbox;
  {
    std::lock_guard lock(mutex_);
    logAppBackgroundLocked(milliseconds, outbox);
  }
  send(outbox);
}

int64_t ZIVSessionReporter::cutFreerideLocked() {
  // With efficient reporting off, the freeride marker is left as it is and 0 is returned.
  if (!config()->efficientEngagementReportingEnabled()) return 0;
  const double incurred = incurredLocked();
  freerideEngagementStartUptime_ = currentUptime();
  return static_cast<int64_t>(incurred * 1000);
}

int64_t ZIVSessionReporter::cutFreerideEngagementTimeMillis() {
  std::lock_guard lock(mutex_);
  return cutFreerideLocked();
}

// --- Activity and screens ----------------------------------------------------------------------

void ZIVSessionReporter::handleAppDidBecomeActive() {
  Outbox outbox;
  {
    std::lock_guard lock(mutex_);
    // Reset at activation, so time spent inactive is never counted as engagement.
    engagementStartUptime_ = currentUptime();
    freerideEngagementStartUptime_ = engagementStartUptime_;
    rescheduleUserEngagementTimerLocked();
    // Expiry is judged against the last activity before this activation, and a new start begins
    // gathering engagement from 0.
    if (isAppActive() && expiredLocked()) {
      persisted_->setStartNewSession(true);
      persisted_->setEngagementTimeBeforeSessionStart(0);
    }
    // A start pending from earlier, such as the one set at creation, is also logged here.
    if (persisted_->startNewSession() && reportingEnabled_) {
      // The properties of the session that ended go before the new one starts.
      outbox.push_back([] {
        auto& front = ZIVAnalytics::sharedInstance();
        front.setInternalUserProperty(zivNil(), "_sid", "auto");
        front.setInternalUserProperty(zivNil(), "_sno", "auto");
      });
      logSessionStartLocked(outbox);
    }
  }
  send(outbox);
}

void ZIVSessionReporter::handleAppWillResignActiveWithScreen(const std::optional<ZIVScreen>& screen) {
  Outbox outbox;
  {
    std::lock_guard lock(mutex_);
    // Measured before the engagement below opens a new interval: otherwise a pending start
    // would gather about nothing and wait its full minimum again after every visit.
    const double engagedBefore = incurredLocked();
    auto& settings = *config();
    const bool background = settings.appBackgroundedEventEnabled();
    int64_t milliseconds = 0;
    // The time rides on "_ab" alone only when that event can carry it.
    if (background && settings.redundantEngagementRemovalEnabled() && settings.efficientEngagementReportingEnabled()) {
      // The freeride time leaves with "_ab" and no "_e" is logged.
      milliseconds = cutFreerideLocked();
    } else {
      // "_e" is marked redundant whenever "_ab" will also be logged.
      milliseconds = logEngagementLocked(screen, background, outbox);
    }
    logAppBackgroundLocked(milliseconds, outbox);
    // No periodic engagement while inactive; the next activation re-arms it.
    userEngagementTimer_->cancel();
    if (persisted_->startNewSession()) {
      sessionStartTimer_->cancel();
      // The pending start is paused and keeps what was gathered: 3 s stored plus 4 s now gives 7
      // s, so a minimum of 10 s leaves a 3 s delay.
      persisted_->setEngagementTimeBeforeSessionStart(persisted_->engagementTimeBeforeSessionStart() + engagedBefore);
    }
  }
  send(outbox);
}

void ZIVSessionReporter::handleScreenDidChangeFromScreen(const std::optional<ZIVScreen>& previous,
                                                         const ZIVScreen& /*next*/) {
  Outbox outbox;
  {
    std::lock_guard lock(mutex_);
    // Nothing is logged for the first screen or for a visit under 1 s since the last engagement.
    if (!previous || incurredLocked() < 1.0) return;
    auto& settings = *config();
    const bool efficient = settings.efficientEngagementReportingEnabled();
    // The screen-view event carries the time.
    if (efficient && settings.redundantEngagementRemovalEnabled()) return;
    (void)logEngagementLocked(previous, efficient, outbox);
  }
  send(outbox);
}

}  // namespace analytics
