#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Decimal.h"

namespace foundation {

// A locale (the platform's NSLocale): the language and region conventions that numbers,
// dates and sorting follow, backed by ICU's data. A value type; copies share their data
// and are cheap. All methods are const and thread-safe.
class Locale {
 public:
  // A locale from an identifier such as "de_DE", "de-DE", "en" or a POSIX setting such as
  // "de_DE.UTF-8@euro" (the encoding and modifier are dropped). The identifier is
  // canonicalised by ICU ("de-de" -> "de_DE"). "C", "POSIX" and the empty text give
  // en_US. An identifier ICU cannot read gives the root locale (identifier "", "."
  // as decimal separator, no currency).
  explicit Locale(std::string_view identifier);

  // The process's current locale. Thread-safe. Until setCurrent is called it is read
  // once from the environment (LC_ALL, then LANG; en_US when neither names a locale).
  static Locale current();
  // Makes `locale` the current locale for every later call of current() on any thread.
  static void setCurrent(const Locale& locale);
  // Forgets a locale set by setCurrent: current() reads the environment again.
  static void resetCurrent();

  // The canonical identifier ("en_US", "de_DE", "fr").
  const std::string& identifier() const;
  // The ISO language code ("de"); empty for the root locale.
  const std::string& languageCode() const;
  // The region code ("DE"), or nothing for a locale without a region.
  const std::optional<std::string>& regionCode() const;

  // The character(s) between the integer and fraction digits of a number: "." for
  // en_US, "," for de_DE. Never empty.
  const std::string& decimalSeparator() const;

  // The ISO 4217 code of the currency used in the locale's region ("USD" for en_US,
  // "EUR" for de_DE), or nothing for a locale without a region or a region without a
  // currency.
  const std::optional<std::string>& currencyCode() const;

  // Compares two UTF-8 texts as this locale sorts them, ignoring case but not accents:
  // -1 when `a` sorts first, 0 when they are equal but for case, 1 otherwise. Ill-formed
  // UTF-8 compares as replacement characters. Thread-safe.
  int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) const;

  bool operator==(const Locale& other) const { return identifier() == other.identifier(); }

 private:
  struct Data;
  static std::shared_ptr<const Data> load(std::string_view identifier);
  std::shared_ptr<const Data> data_;
};

// Locale::current().localizedCaseInsensitiveCompare(a, b): for sorting names on screen.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

// The decimal's description with the locale's decimal separator ("12,35" in German).
inline std::string descriptionWithLocale(const Decimal& d, const Locale& locale) {
  return d.description(locale.decimalSeparator());
}

}  // namespace foundation
