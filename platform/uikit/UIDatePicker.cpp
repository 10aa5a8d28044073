/*
 * Converts between the picker's instant and a local calendar day written "YYYY-MM-DD". dayText
 * turns the instant into local seconds, then a day count, then year, month and day. pickDay checks
 * the text, rebuilds the instant on the new day at the same local time of day and sub-second part,
 * stores it, and only then sends ValueChanged.
 */
#include "platform/uikit/UIDatePicker.h"

#include <cstdint>
#include <cstdio>

#include "platform/foundation/TimeZone.h"

namespace uikit {

namespace {

// Seconds per day; this arithmetic treats every day as this long.
constexpr int64_t kDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian day, and back.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counts years from March, so a leap day falls at the end of its year. Tracing 1970-01-01 gives
  // y=1969, era=4, yoe=369, doy=306, doe=135080, and the result is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  // Rounds the era toward negative infinity, so days before 0000-03-01 land in a negative era.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y = yoe + era * 400 + (m <= 2);
}

// Floor division. For example, floorDiv(-1, 86400) is 0 - 1 = -1, so the last local second of 1969
// falls on day -1 (1969-12-31), where plain division would give day 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Local seconds since 1970 of `date` in the process's zone.
int64_t localSeconds(foundation::Date date) {
  const int64_t utc = floorDiv(date.microsecondsSince1970(), 1000000);
  // Uses the zone's offset at the instant itself.
  return utc + foundation::TimeZone::current().secondsFromGMT(date);
}

}  // namespace

std::string UIDatePicker::dayText() const {
  int64_t y = 0, m = 0, d = 0;
  civilFromDays(floorDiv(localSeconds(date_), kDay), y, m, d);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
                static_cast<long long>(d));
  return buffer;
}

bool UIDatePicker::pickDay(const std::string& text) {
  // After these checks every digit position holds '0' to '9', so std::stoll cannot fail.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const int64_t y = std::stoll(text.substr(0, 4));
  const int64_t m = std::stoll(text.substr(5, 2));
  const int64_t d = std::stoll(text.substr(8, 2));
  // Year 0000 and month 00 or 13 are refused here; a day past its month's length is caught by the
  // round trip below.
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  const int64_t days = daysFromCivil(y, m, d);
  int64_t cy = 0, cm = 0, cd = 0;
  civilFromDays(days, cy, cm, cd);
  // For example, 2023-02-29 counts the same as 2023-03-01; converting back gives month 3 and day
  // 1, the parts differ, and the pick is refused.
  if (cy != y || cm != m || cd != d) return false;  // 31 April and the like

  const int64_t local = localSeconds(date_);
  // The sub-second part, in 0 to 999999 even for instants before 1970.
  const int64_t micros = date_.microsecondsSince1970() - floorDiv(date_.microsecondsSince1970(), 1000000) * 1000000;
  // The local time of day, in 0 to 86399.
  const int64_t timeOfDay = local - floorDiv(local, kDay) * kDay;
  const int64_t newLocal = days * kDay + timeOfDay;
  // The zone's offset on the new day (twice, so a change of offset in between is found).
  auto zone = foundation::TimeZone::current();
  // For example, in a zone at +3600 with newLocal 36000, the first guess is utc 32400, and the
  // second pass asks for the offset at that instant.
  int64_t utc = newLocal - zone.secondsFromGMT(foundation::Date::fromMicrosecondsSince1970(newLocal * 1000000));
  utc = newLocal - zone.secondsFromGMT(foundation::Date::fromMicrosecondsSince1970(utc * 1000000));
  date_ = foundation::Date::fromMicrosecondsSince1970(utc * 1000000 + micros);
  // Sent only after date_ is updated, so actions read the new date.
  sendActionsForControlEvents(UIControlEvents::ValueChanged);
  return true;
}

}  // namespace uikit
