#include "analytics/engine/ZIVAlarm.h"

#include <utility>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"

namespace analytics {

std::shared_ptr<ZIVAlarm> ZIVAlarm::initWithDispatchQueue(std::shared_ptr<dispatch::Queue> queue,
                                                          std::string name) {
  if (name.empty()) name = kDefaultName;
  return std::shared_ptr<ZIVAlarm>(new ZIVAlarm(std::move(queue), std::move(name)));
}

ZIVAlarm::~ZIVAlarm() {
  // An armed timer's handler keeps the alarm alive, so a timer seen here has fired or been
  // cancelled; cancelling it again only makes sure nothing stale stays scheduled.
  if (timer_) timer_->cancel();
}

void ZIVAlarm::runAfterDelay(double delaySeconds, dispatch::Block block) {
  auto monitor = ZIVMonitor::shared();
  if (!block) {
    monitor->logWithLevel(kZIVAlarmCannotSchedule.withText(name_ + " tried to schedule an empty block"));
    return;
  }
  cancel();
  if (!queue_) {
    // Nothing can fire, so no fire time is kept: a kept one would look armed for good to
    // owners that plan around scheduledTimestamp.
    monitor->logWithLevel(kZIVAlarmCannotSchedule.withText(name_ + " has no queue to schedule a block on"));
    return;
  }
  std::shared_ptr<ZIVAlarm> self = shared_from_this();
  std::shared_ptr<dispatch::Timer> timer;
  {
    std::lock_guard lock(mutex_);
    const uint64_t arming = ++arming_;
    timer = dispatch::Timer::oneShot(queue_, delaySeconds, [self, arming, block = std::move(block)] {
      self->fire(arming, block);
    });
    scheduledTimestamp_ = foundation::Date::now().addingTimeInterval(delaySeconds > 0 ? delaySeconds : 0);
    timer_ = timer;
  }
  timer->resume();
  monitor->logWithLevel(kZIVAlarmScheduled.withText(name_ + " scheduled to fire in approx. (s)"), delaySeconds);
}

void ZIVAlarm::fire(uint64_t arming, const dispatch::Block& block) {
  ZIVMonitor::shared()->logWithLevel(kZIVAlarmFired.withText(name_ + " fired"));
  // Only this arming ends here: one made since (from another thread, after the line
  // above) stays armed and fires at its own time.
  disarm(arming);
  block();
}

void ZIVAlarm::cancel() { disarm(std::nullopt); }

void ZIVAlarm::disarm(std::optional<uint64_t> onlyArming) {
  std::shared_ptr<dispatch::Timer> timer;
  {
    std::lock_guard lock(mutex_);
    if (!scheduledTimestamp_) return;
    if (onlyArming && *onlyArming != arming_) return;
    scheduledTimestamp_.reset();
    timer = timer_;
  }
  auto monitor = ZIVMonitor::shared();
  monitor->logWithLevel(kZIVAlarmCanceled.withText(name_ + " canceled"));
  if (!timer || timer->isCancelled()) {
    monitor->logWithLevel(kZIVAlarmNotActive.withText(name_ + " is not active"));
  } else {
    timer->cancel();
  }
}

bool ZIVAlarm::hasActiveTimer() const {
  std::lock_guard lock(mutex_);
  return timer_ && !timer_->isCancelled();
}

std::optional<foundation::Date> ZIVAlarm::scheduledTimestamp() const {
  std::lock_guard lock(mutex_);
  return scheduledTimestamp_;
}

std::shared_ptr<dispatch::Timer> ZIVAlarm::timer() const {
  std::lock_guard lock(mutex_);
  return timer_;
}

}  // namespace analytics
