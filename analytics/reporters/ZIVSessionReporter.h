#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "analytics/config/ZIVPersistedConfig.h"
#include "analytics/engine/ZIVAlarm.h"
#include "analytics/engine/ZIVSessionReporting.h"
#include "analytics/reporters/ZIVScreen.h"

namespace analytics {

// Sessions and engagement: decides when a session starts while the app is in front,
// measures how long the user is engaged, and logs "_s" (session start, with "_sid" and
// "_sno"), "_e" (engagement, "_et" in milliseconds) and "_ab" (app backgrounded). Keeps the
// user properties "_sid" and "_sno", and answers the engine's session questions.
//
// Its state lives in the persisted config (start pending, last activity, engaged time
// before a pending start, session number) and in two uptime marks. Uptime is the process
// clock's monotonic time: a changed wall clock does not make engagement negative or huge,
// and a machine asleep counts none. The two alarms ("Session timer", "Engagement timer")
// fire on the main queue.
//
// The activity handlers and the screen changes come from the screen-view reporter; the
// engine's session calls come from its worker queue. One mutex guards the state, the
// alarms included; events and user properties are logged after it is released.
// Handled through std::shared_ptr; thread-safe.
class ZIVSessionReporter : public ZIVSessionReporting, public std::enable_shared_from_this<ZIVSessionReporter> {
 public:
  static constexpr const char* kEngagementTimerDidFireNotification = "kZIVSessionReporterEngagementTimerDidFire";
  static constexpr const char* kSessionTimerName = "Session timer";
  static constexpr const char* kEngagementTimerName = "Engagement timer";
  static constexpr double kMaximumEngagementSeconds = 3600;
  // The shortest delay of the engagement timer, whatever the setting says.
  static constexpr double kMinimumEngagementTimerDelay = 1;

  // Whether the app is in front; the screen-view reporter's answer unless given.
  using ActivityProbe = std::function<bool()>;
  // Reads the minimum interval and the timeout from the configuration now; stores "start
  // pending" (the app is active and the session expired) and no engaged time. Reporting
  // starts disabled, nothing is armed.
  static std::shared_ptr<ZIVSessionReporter> initWithPersistedConfig(std::shared_ptr<ZIVPersistedConfig> persisted,
                                                                     ActivityProbe isAppActive = {});
  ~ZIVSessionReporter() override;
  ZIVSessionReporter(const ZIVSessionReporter&) = delete;
  ZIVSessionReporter& operator=(const ZIVSessionReporter&) = delete;

  // --- ZIVSessionReporting.
  // On: arms the session timer for a pending start and, while active, the engagement
  // timer. Off: cancels both.
  void setReportingEnabled(bool enabled) override;
  bool isReportingEnabled() override;
  void setTimeoutSessionInterval(double seconds) override;  // negative: 3/kZIVReceivedNegativeTimeoutSession, then 0
  bool isSessionExpired() override;
  bool extendSession() override;
  [[nodiscard]] bool startSessionIfExpired() override;
  std::shared_ptr<ZIVUserAttribute> sessionIDPropertyWithTimestamp(double timestamp) override;
  std::shared_ptr<ZIVUserAttribute> sessionNumberProperty() override;

  // --- Settings.
  // Negative: 3/kZIVReceivedNegativeMinimumSession, then 0. Re-arms an armed session timer of a pending start.
  void setMinimumSessionInterval(double seconds);
  double minimumSessionInterval();
  double timeoutSessionInterval();

  // --- Sessions.
  // The app is active and the session has expired.
  bool shouldStartNewSession();
  // The session timer's start: "_sid"/"_sno" then "_s" (7/kZIVSessionStartEventNotLogged while not active). Nothing
  // when no start is pending any more (a session began meanwhile).
  void logSessionStartEvent();
  // Next session number, no start pending (the session timer is cancelled), activity now.
  void updatePropertiesForNewSessionStart();

  // --- Engagement.
  // "_e" with the engaged time (at most an hour), the screen's parameters and "_fr" for a
  // redundant one (with efficient reporting on); then a new interval opens. 0 and nothing
  // logged while not active (7/kZIVUserEngagementEventNotLogged) or while reporting is off.
  int64_t logEngagementEventAndReturnTimeWithScreen(const std::optional<ZIVScreen>& screen, bool isRedundant);
  // The engagement timer's event.
  void logUserEngagementEvent();
  // "_ab" ("_et" with efficient reporting on and at least 1 ms); 7/kZIVAppBackgroundedEventNotLogged while not active.
  void logAppBackgroundEvent(int64_t milliseconds);
  // With efficient reporting on: the engaged time since the last cut, in ms; 0 otherwise.
  int64_t cutFreerideEngagementTimeMillis();
  // Seconds engaged in the open interval (4/kZIVIncurredEngagementTimeNegative and 0 for a negative one).
  double incurredEngagementTime();

  // --- What the screen-view reporter forwards.
  void handleAppDidBecomeActive();
  void handleAppWillResignActiveWithScreen(const std::optional<ZIVScreen>& screen);
  void handleScreenDidChangeFromScreen(const std::optional<ZIVScreen>& previous, const ZIVScreen& next);

  // --- Clocks (seconds).
  static double currentUptime();
  static double currentClockTime();

 private:
  using Outbox = std::vector<std::function<void()>>;

  ZIVSessionReporter(std::shared_ptr<ZIVPersistedConfig> persisted, ActivityProbe isAppActive);
  bool isAppActive() const;
  bool expiredLocked() const;
  double incurredLocked();
  void rescheduleSessionStartTimerLocked();
  void rescheduleUserEngagementTimerLocked();
  void updatePropertiesLocked();
  void logSessionStartLocked(Outbox& outbox);
  int64_t logEngagementLocked(const std::optional<ZIVScreen>& screen, bool isRedundant, Outbox& outbox);
  void logAppBackgroundLocked(int64_t milliseconds, Outbox& outbox);
  int64_t cutFreerideLocked();
  static void send(Outbox& outbox);

  const std::shared_ptr<ZIVPersistedConfig> persisted_;
  const ActivityProbe isAppActive_;
  std::mutex mutex_;
  std::shared_ptr<ZIVAlarm> sessionStartTimer_;
  std::shared_ptr<ZIVAlarm> userEngagementTimer_;
  double engagementStartUptime_ = 0;
  double freerideEngagementStartUptime_ = 0;
  bool reportingEnabled_ = false;
  double minimumSessionInterval_ = 0;
  double timeoutSessionInterval_ = 0;
};

}  // namespace analytics
