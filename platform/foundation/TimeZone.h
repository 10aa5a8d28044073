#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Date.h"

namespace foundation {

// A time zone (the platform's NSTimeZone): the rules that turn a Date into a local
// calendar day and time, from ICU's copy of the tz database. A value type; copies share
// their data and are cheap. All methods are const and thread-safe.
class TimeZone {
 public:
  // The zone of a tz database name ("Europe/Berlin", "UTC", "GMT"), or nothing when the
  // name is unknown.
  [[nodiscard]] static std::optional<TimeZone> named(std::string_view identifier);
  // Coordinated Universal Time.
  static TimeZone utc();

  // The process's current zone. Thread-safe. Until setCurrent is called it is the zone
  // of the TZ environment variable, else the system's zone, else UTC.
  static TimeZone current();
  // Makes `zone` the current zone for every later call of current() on any thread.
  static void setCurrent(const TimeZone& zone);
  // Forgets a zone set by setCurrent: current() reads the environment again.
  static void resetCurrent();

  // The zone's name ("Europe/Berlin", "UTC", "GMT+01:00"); named(identifier()) gives the
  // zone back.
  const std::string& identifier() const;
  // Seconds the zone's local time is ahead of GMT at `date` (daylight saving included):
  // 3600 for Europe/Berlin in January, 7200 in July.
  int secondsFromGMT(Date date) const;

  bool operator==(const TimeZone& other) const { return identifier() == other.identifier(); }

  // The shared, immutable state (defined in TimeZone.cpp; opaque to users).
  struct Data;

 private:
  explicit TimeZone(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
  static TimeZone hostZone();
  std::shared_ptr<const Data> data_;
};

}  // namespace foundation
