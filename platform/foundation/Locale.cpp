#include "platform/foundation/Locale.h"

#include <unicode/coll.h>
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/ucurr.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace foundation {

struct Locale::Data {
  std::string identifier;
  std::string languageCode;
  std::optional<std::string> regionCode;
  std::string decimalSeparator = ".";
  std::optional<std::string> currencyCode;
};

namespace {

// "de_DE.UTF-8@euro" -> "de_DE"; "de-DE" -> "de_DE". POSIX's neutral locales name no
// language at all, so they stand for the default.
std::string cleanIdentifier(std::string_view identifier) {
  std::string id(identifier.substr(0, identifier.find_first_of(".@")));
  for (char& c : id) {
    if (c == '-') c = '_';
  }
  if (id.empty() || id == "C" || id == "POSIX") return "en_US";
  return id;
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

Locale::Locale(std::string_view identifier) : data_(load(identifier)) {}

std::shared_ptr<const Locale::Data> Locale::load(std::string_view identifier) {
  auto data = std::make_shared<Data>();
  icu::Locale icuLocale(cleanIdentifier(identifier).c_str());
  if (icuLocale.isBogus()) return data;  // the root locale's defaults
  data->identifier = icuLocale.getName();
  data->languageCode = icuLocale.getLanguage();
  if (*icuLocale.getCountry() != '\0') data->regionCode = icuLocale.getCountry();

  UErrorCode status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols symbols(icuLocale, status);
  if (U_SUCCESS(status)) {
    std::string separator = toUtf8(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
    if (!separator.empty()) data->decimalSeparator = separator;
  }

  // ICU would guess a region for a bare language ("de" -> Germany); a locale that names
  // no region has no currency of its own.
  if (data->regionCode) {
    UChar code[4] = {};
    status = U_ZERO_ERROR;
    int32_t length = ucurr_forLocale(data->identifier.c_str(), code, 4, &status);
    if (U_SUCCESS(status) && length == 3) {
      std::string text = toUtf8(icu::UnicodeString(code, length));
      if (text != "XXX") data->currencyCode = text;
    }
  }
  return data;
}

namespace {

Locale localeFromEnvironment() {
  for (const char* name : {"LC_ALL", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return Locale(value);
  }
  return Locale("en_US");
}

std::mutex& currentLocaleMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<Locale>& currentLocaleSlot() {
  static std::optional<Locale> current;
  return current;
}

}  // namespace

Locale Locale::current() {
  std::lock_guard lock(currentLocaleMutex());
  auto& slot = currentLocaleSlot();
  if (!slot) slot = localeFromEnvironment();
  return *slot;
}

void Locale::setCurrent(const Locale& locale) {
  std::lock_guard lock(currentLocaleMutex());
  currentLocaleSlot() = locale;
}

void Locale::resetCurrent() {
  std::lock_guard lock(currentLocaleMutex());
  currentLocaleSlot().reset();
}

const std::string& Locale::identifier() const { return data_->identifier; }
const std::string& Locale::languageCode() const { return data_->languageCode; }
const std::optional<std::string>& Locale::regionCode() const { return data_->regionCode; }
const std::string& Locale::decimalSeparator() const { return data_->decimalSeparator; }
const std::optional<std::string>& Locale::currencyCode() const { return data_->currencyCode; }

namespace {

int sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// One collator per locale and thread: a collator is cheap to use but costly to make,
// and keeping them per thread means no lock is held while comparing.
icu::Collator* collatorFor(const std::string& identifier) {
  thread_local std::map<std::string, std::unique_ptr<icu::Collator>> collators;
  auto it = collators.find(identifier);
  if (it == collators.end()) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale(identifier.c_str()), status));
    if (U_FAILURE(status)) {
      collator.reset();
    } else {
      // Secondary strength: base letters and accents count, case does not.
      collator->setStrength(icu::Collator::SECONDARY);
    }
    it = collators.emplace(identifier, std::move(collator)).first;
  }
  return it->second.get();
}

}  // namespace

int Locale::localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) const {
  if (icu::Collator* collator = collatorFor(identifier())) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result = collator->compareUTF8(
        icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_SUCCESS(status)) return static_cast<int>(result);
  }
  // No collation data: fall back to comparing the case-folded texts.
  return sign(icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())))
                  .caseCompare(icu::UnicodeString::fromUTF8(
                                   icu::StringPiece(b.data(), static_cast<int32_t>(b.size()))),
                               U_FOLD_CASE_DEFAULT));
}

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
  return Locale::current().localizedCaseInsensitiveCompare(a, b);
}

}  // namespace foundation
