#include "platform/foundation/DateFormatter.h"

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
  return DateFormatter(Style::Medium, Style::None, locale, zone).stringFromDate(date);
}

}  // namespace foundation
