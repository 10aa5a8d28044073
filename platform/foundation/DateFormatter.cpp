#include "platform/foundation/DateFormatter.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace foundation {

namespace {

icu::DateFormat::EStyle icuStyle(DateFormatter::Style style) {
  switch (style) {
    case DateFormatter::Style::None: return icu::DateFormat::kNone;
    case DateFormatter::Style::Short: return icu::DateFormat::kShort;
    case DateFormatter::Style::Medium: return icu::DateFormat::kMedium;
    case DateFormatter::Style::Long: return icu::DateFormat::kLong;
    case DateFormatter::Style::Full: return icu::DateFormat::kFull;
  }
  return icu::DateFormat::kNone;
}

// ICU formats are costly to build and must not be used by two threads at once, so they
// are kept in one cache and used under its lock. A handful of combinations exist in
// practice; the cache is emptied should it ever grow large.
class FormatCache {
 public:
  std::string format(const std::string& localeId, const std::string& zoneId, DateFormatter::Style dateStyle,
                     DateFormatter::Style timeStyle, UDate when) {
    std::string key = localeId + '\n' + zoneId + '\n' + std::to_string(static_cast<int>(dateStyle)) +
                      std::to_string(static_cast<int>(timeStyle));
    std::lock_guard lock(mutex_);
    auto it = formats_.find(key);
    if (it == formats_.end()) {
      if (formats_.size() >= kMaxEntries) formats_.clear();
      std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
          icuStyle(dateStyle), icuStyle(timeStyle), icu::Locale(localeId.c_str())));
      if (format) {
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId)));
      }
      it = formats_.emplace(std::move(key), std::move(format)).first;
    }
    if (!it->second) return {};
    icu::UnicodeString text;
    it->second->format(when, text);
    std::string out;
    text.toUTF8String(out);
    return out;
  }

 private:
  static constexpr size_t kMaxEntries = 64;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<icu::DateFormat>> formats_;
};

FormatCache& formatCache() {
  static FormatCache cache;
  return cache;
}

// The medium dates of one locale and zone by local day: a day's text is made once, and a
// date is placed by the day's bounds, without formatting (a list sectioned by day reads
// one text per row). Per thread, so without a lock; a change of locale or zone starts it
// afresh.
class DayTexts {
 public:
  std::string text(Date date, const Locale& locale, const TimeZone& zone) {
    if (!calendar_ || locale.identifier() != localeId_ || zone.identifier() != zoneId_) reset(locale, zone);
    const UDate when = std::floor(static_cast<double>(date.microsecondsSince1970()) / 1000.0);
    if (last_ != days_.end() && last_->first <= when && when < last_->second.end) return last_->second.text;
    auto after = days_.upper_bound(when);
    if (after != days_.begin() && when < std::prev(after)->second.end) {
      last_ = std::prev(after);
      return last_->second.text;
    }
    std::string text = formatCache().format(localeId_, zoneId_, DateFormatter::Style::Medium,
                                            DateFormatter::Style::None, when);
    UDate start = 0, end = 0;
    if (!dayAround(when, &start, &end)) return text;
    if (days_.size() >= kMaxDays) days_.clear();
    last_ = days_.insert_or_assign(start, Day{end, text}).first;
    return text;
  }

 private:
  struct Day {
    UDate end;
    std::string text;
  };
  static constexpr size_t kMaxDays = 1 << 16;

  void reset(const Locale& locale, const TimeZone& zone) {
    localeId_ = locale.identifier();
    zoneId_ = zone.identifier();
    days_.clear();
    last_ = days_.end();
    UErrorCode status = U_ZERO_ERROR;
    calendar_.reset(icu::Calendar::createInstance(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId_)),
                                                  icu::Locale(localeId_.c_str()), status));
    if (U_FAILURE(status)) {
      calendar_.reset();
      return;
    }
    calendar_->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar_->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  }

  // The local day holding `when`: from its first instant to the next day's first.
  bool dayAround(UDate when, UDate* start, UDate* end) {
    if (!calendar_) return false;
    UErrorCode status = U_ZERO_ERROR;
    *start = midnight(when, 0, status);
    *end = midnight(when, 1, status);
    // Should ICU place a bound elsewhere, the date is formatted on its own.
    return U_SUCCESS(status) && *start <= when && when < *end;
  }

  // The first instant of the local day `days` after the one holding `when`. Each bound is
  // worked out from its own day, as days around a change of offset are not 24 hours long;
  // a midnight the zone skips is the instant of the change, one it repeats the first.
  UDate midnight(UDate when, int32_t days, UErrorCode& status) {
    calendar_->setTime(when, status);
    if (days) calendar_->add(UCAL_DATE, days, status);
    calendar_->set(UCAL_HOUR_OF_DAY, 0);
    calendar_->set(UCAL_MINUTE, 0);
    calendar_->set(UCAL_SECOND, 0);
    calendar_->set(UCAL_MILLISECOND, 0);
    return calendar_->getTime(status);
  }

  std::string localeId_;
  std::string zoneId_;
  std::unique_ptr<icu::Calendar> calendar_;
  std::map<UDate, Day> days_;
  std::map<UDate, Day>::const_iterator last_ = days_.end();
};

}  // namespace

DateFormatter::DateFormatter() : locale_(Locale::current()), timeZone_(TimeZone::current()) {}

std::string DateFormatter::stringFromDate(Date date) const {
  if (dateStyle_ == Style::None && timeStyle_ == Style::None) return {};
  UDate when = std::floor(static_cast<double>(date.microsecondsSince1970()) / 1000.0);
  return formatCache().format(locale_.identifier(), timeZone_.identifier(), dateStyle_, timeStyle_, when);
}

std::string DateFormatter::mediumDate(Date date) {
  return mediumDate(date, Locale::current(), TimeZone::current());
}

std::string DateFormatter::mediumDate(Date date, const Locale& locale, const TimeZone& zone) {
  thread_local DayTexts days;
  return days.text(date, locale, zone);
}

}  // namespace foundation
