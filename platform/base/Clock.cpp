/*
 * Holds the process clock in a heap slot that is never freed, guarded by a mutex, starting as a
 * SystemClock. SystemClock reads the standard system and steady clocks. ManualClock keeps both of
 * its times under its own mutex and changes them only through advance and setNow.
 */
#include "platform/base/Clock.h"

#include <cmath>

namespace foundation {

namespace {
std::mutex gClockMutex;
std::shared_ptr<Clock>& installedClock() {
  // Never destroyed: timer and queue threads may still read the clock while the process
  // exits and static objects are being destroyed.
  static auto* clock = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
  return *clock;
}
}  // namespace

std::shared_ptr<Clock> Clock::current() {
  std::lock_guard lock(gClockMutex);
  return installedClock();
}

// current() returns a copy, so now() runs after the lock is released.
double Clock::secondsSince1970() { return current()->now().timeIntervalSince1970(); }

void Clock::setCurrent(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(gClockMutex);
  // A null clock becomes a fresh SystemClock, so current() never answers null.
  installedClock() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

Date SystemClock::now() const {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // duration_cast truncates toward zero, dropping any part below a microsecond.
  return Date::fromMicrosecondsSince1970(
      std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

std::chrono::nanoseconds SystemClock::monotonic() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

ManualClock::ManualClock(Date start) : now_(start) {}

Date ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::chrono::nanoseconds ManualClock::monotonic() const {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

void ManualClock::advance(double seconds) {
  std::lock_guard lock(mutex_);
  now_ = now_.addingTimeInterval(seconds);
  if (seconds > 0) {
    // For example, advance(1.5) adds 1,500,000,000 ns, while advance(-2) moves the wall time back
    // 2 s and leaves the monotonic time unchanged.
    monotonic_ += std::chrono::nanoseconds(static_cast<int64_t>(std::llround(seconds * 1e9)));
  }
}

void ManualClock::advance(std::chrono::nanoseconds delta) {
  std::lock_guard lock(mutex_);
  int64_t ns = delta.count();
  // Rounds half away from zero: 1,500 ns gives 2 µs, 1,499 ns gives 1 µs, and −1,500 ns gives −2
  // µs.
  int64_t micros = ns >= 0 ? (ns + 500) / 1000 : -((-ns + 500) / 1000);
  now_ = Date::fromMicrosecondsSince1970(now_.microsecondsSince1970() + micros);
  // A zero or negative delta leaves the monotonic time as it was.
  if (ns > 0) monotonic_ += delta;
}

void ManualClock::setNow(Date date) {
  std::lock_guard lock(mutex_);
  now_ = date;
}

}  // namespace foundation
