#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/base/Date.h"

namespace analytics {

// A named one-shot timer bound to one dispatch queue; arming it again replaces the timer
// before it, which then never fires. Time is foundation::Clock's, so tests move it with
// dispatch::advance. Every step logs through the process monitor:
//   (7, kZIVAlarmScheduled) "<name> scheduled to fire in approx. (s)" with the delay, when armed;
//   (7, kZIVAlarmFired) "<name> fired", then the alarm cancels the arming that fired, then the block
//             runs (so the block may arm the alarm again); an arming made meanwhile, from
//             another thread, is not that arming: it stays armed, and no "canceled" follows;
//   (7, kZIVAlarmCanceled) "<name> canceled", and (4, kZIVAlarmNotActive) "<name> is not active" when its timer was
//             already cancelled elsewhere;
//   (1, 2000) an empty block, or no queue to run on: nothing is armed.
//
// `scheduledTimestamp` is set exactly while a timer is armed and has neither fired nor
// been cancelled. The owner serialises its calls of runAfterDelay and cancel; the alarm
// still guards its own fields so that a firing on its queue never races a reader. A fired
// timer's handler holds the alarm until it has run; an alarm that is destroyed cancels
// itself. Handled through std::shared_ptr.
class ZIVAlarm : public std::enable_shared_from_this<ZIVAlarm> {
 public:
  // The name of an alarm created without one.
  static constexpr const char* kDefaultName = "Timer";

  // An idle alarm whose blocks run on `queue`. An empty name becomes "Timer".
  static std::shared_ptr<ZIVAlarm> initWithDispatchQueue(std::shared_ptr<dispatch::Queue> queue,
                                                         std::string name);
  ~ZIVAlarm();
  ZIVAlarm(const ZIVAlarm&) = delete;
  ZIVAlarm& operator=(const ZIVAlarm&) = delete;

  // Cancels any armed timer and arms a new one that runs `block` on the alarm's queue
  // `delaySeconds` from now (a negative or NaN delay fires at once). An empty block is
  // refused (1, 2000) and leaves an armed timer armed.
  void runAfterDelay(double delaySeconds, dispatch::Block block);

  // Disarms the alarm. An idle alarm does nothing and logs nothing.
  void cancel();

  // True when a timer exists and has not been cancelled.
  bool hasActiveTimer() const;
  // When the armed timer fires; nothing while idle.
  std::optional<foundation::Date> scheduledTimestamp() const;

  const std::string& name() const { return name_; }
  const std::shared_ptr<dispatch::Queue>& queue() const { return queue_; }
  // The current timer, or nullptr (diagnostics and tests).
  std::shared_ptr<dispatch::Timer> timer() const;

 private:
  ZIVAlarm(std::shared_ptr<dispatch::Queue> queue, std::string name)
      : queue_(std::move(queue)), name_(std::move(name)) {}
  // The timer of arming `arming` went off: logs "fired", ends that arming unless a newer
  // one replaced it meanwhile, then runs the block.
  void fire(uint64_t arming, const dispatch::Block& block);
  // What cancel does; with `onlyArming`, only while that arming is still the current one.
  void disarm(std::optional<uint64_t> onlyArming);

  const std::shared_ptr<dispatch::Queue> queue_;
  mutable std::mutex mutex_;
  std::shared_ptr<dispatch::Timer> timer_;  // guarded by mutex_
  const std::string name_;
  std::optional<foundation::Date> scheduledTimestamp_;  // guarded by mutex_
  uint64_t arming_ = 0;  // counts the armings; guarded by mutex_
};

}  // namespace analytics
