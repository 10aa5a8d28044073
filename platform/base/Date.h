#pragma once

#include <compare>
#include <cstdint>

namespace foundation {

// A point in time with microsecond resolution, the platform's NSDate.
// Stored as whole microseconds since 1970-01-01 00:00:00 UTC so that values written to
// disk and read back compare equal. The "reference date" is 2001-01-01 00:00:00 UTC,
// which property lists and the platform's APIs count from.
class Date {
 public:
  static constexpr int64_t kReferenceDateOffsetSeconds = 978307200;  // 2001 - 1970

  constexpr Date() = default;

  static constexpr Date fromMicrosecondsSince1970(int64_t micros) { return Date(micros); }
  // Both round to the nearest microsecond.
  static Date fromTimeIntervalSince1970(double seconds);
  static Date fromTimeIntervalSinceReferenceDate(double seconds);
  // The current wall time of the process clock (Clock::current()).
  static Date now();

  constexpr int64_t microsecondsSince1970() const { return micros_; }
  double timeIntervalSince1970() const { return static_cast<double>(micros_) / 1e6; }
  double timeIntervalSinceReferenceDate() const {
    return static_cast<double>(micros_ - kReferenceDateOffsetSeconds * 1000000) / 1e6;
  }
  // Seconds from `other` to this date (negative when this date is earlier).
  double timeIntervalSinceDate(Date other) const {
    return static_cast<double>(micros_ - other.micros_) / 1e6;
  }
  Date addingTimeInterval(double seconds) const;

  constexpr auto operator<=>(const Date&) const = default;

 private:
  constexpr explicit Date(int64_t micros) : micros_(micros) {}
  int64_t micros_ = 0;
};

}  // namespace foundation
