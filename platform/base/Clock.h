#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include "platform/base/Date.h"

namespace foundation {

// The one source of time in the process: every "now", timestamp, delay and timer reads
// it. Production uses the system clock; tests install a ManualClock and move it by hand.
class Clock {
 public:
  virtual ~Clock() = default;

  // Wall-clock time.
  virtual Date now() const = 0;
  // Monotonic time since an arbitrary origin; never goes backwards.
  virtual std::chrono::nanoseconds monotonic() const = 0;
  // True for a clock that only moves when told to (timers then fire on advance only).
  virtual bool isManual() const { return false; }

  // The process clock. Thread-safe. The system clock unless setCurrent installed another.
  static std::shared_ptr<Clock> current();
  // The current clock's time, in seconds since 1970.
  static double secondsSince1970();
  // Installs `clock` as the process clock; nullptr restores the system clock.
  static void setCurrent(std::shared_ptr<Clock> clock);
};

class SystemClock final : public Clock {
 public:
  Date now() const override;
  std::chrono::nanoseconds monotonic() const override;
};

// A clock for tests: stands still until advanced. Wall and monotonic time move together.
// Thread-safe. Advancing it does not by itself run timers: use dispatch's advance(),
// which moves the clock and fires due timers in time order.
class ManualClock final : public Clock {
 public:
  // Starts at `start` (default 2026-01-01 00:00:00 UTC).
  explicit ManualClock(Date start = Date::fromMicrosecondsSince1970(1767225600LL * 1000000));

  Date now() const override;
  std::chrono::nanoseconds monotonic() const override;
  bool isManual() const override { return true; }

  // Moves both times forward by `seconds` (negative values are ignored for the monotonic time).
  void advance(double seconds);
  // Moves both times forward by exactly `delta` (the wall time to the nearest microsecond);
  // a negative delta moves only the wall time back. The dispatch layer uses this to land
  // exactly on a timer's fire time.
  void advance(std::chrono::nanoseconds delta);
  // Sets the wall time; the monotonic time is unchanged.
  void setNow(Date date);

 private:
  mutable std::mutex mutex_;
  Date now_;
  std::chrono::nanoseconds monotonic_{0};
};

}  // namespace foundation
