#pragma once

#include <string>

#include "platform/base/Date.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

namespace foundation {

// Turns dates into display text in a locale's conventions (the platform's
// NSDateFormatter), using ICU's patterns for the chosen styles. A value type; formatting
// is const and thread-safe. Formats are cached by locale, zone and styles, so making a
// formatter per call costs little.
class DateFormatter {
 public:
  // How much of the date or time part to show; None leaves that part out.
  enum class Style { None, Short, Medium, Long, Full };

  // Both styles None (which formats as the empty text), in the locale and time zone that
  // are current now; set the styles before use.
  DateFormatter();

  Style dateStyle() const { return dateStyle_; }
  void setDateStyle(Style style) { dateStyle_ = style; }
  Style timeStyle() const { return timeStyle_; }
  void setTimeStyle(Style style) { timeStyle_ = style; }
  const Locale& locale() const { return locale_; }
  void setLocale(const Locale& locale) { locale_ = locale; }
  const TimeZone& timeZone() const { return timeZone_; }
  void setTimeZone(const TimeZone& zone) { timeZone_ = zone; }

  // The date in the formatter's styles, locale and zone, e.g. for a medium date and no
  // time "Jan 5, 2026" (en_US) or "05.01.2026" (de_DE). Empty when both styles are None.
  std::string stringFromDate(Date date) const;

  // The medium date without time in the current locale and zone: two dates of the same
  // local calendar day give the same text.
  static std::string mediumDate(Date date);
  static std::string mediumDate(Date date, const Locale& locale, const TimeZone& zone);

 private:
  DateFormatter(Style dateStyle, Style timeStyle, const Locale& locale, const TimeZone& zone)
      : dateStyle_(dateStyle), timeStyle_(timeStyle), locale_(locale), timeZone_(zone) {}

  Style dateStyle_ = Style::None;
  Style timeStyle_ = Style::None;
  Locale locale_;
  TimeZone timeZone_;
};

}  // namespace foundation
