/*
 * Turns second counts into whole microseconds by rounding to the nearest one; reference-date
 * values are shifted by the 2001 offset. now() reads the installed process clock.
 */
#include "platform/base/Date.h"

#include <cmath>

#include "platform/base/Clock.h"

namespace foundation {

Date Date::fromTimeIntervalSince1970(double seconds) {
  return Date(static_cast<int64_t>(std::llround(seconds * 1e6)));
}

Date Date::fromTimeIntervalSinceReferenceDate(double seconds) {
  // For example, 0 seconds since the reference date gives 978,307,200,000,000 µs.
  return Date(static_cast<int64_t>(std::llround(seconds * 1e6)) +
              kReferenceDateOffsetSeconds * 1000000);
}

Date Date::now() { return Clock::current()->now(); }

Date Date::addingTimeInterval(double seconds) const {
  return Date(micros_ + static_cast<int64_t>(std::llround(seconds * 1e6)));
}

}  // namespace foundation
