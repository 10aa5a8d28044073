/*
 * Keeps the default currency as a code in user defaults and maps that code to a stored Currency.
 * defaultCurrency first fills the setting from the locale when it is missing, then fetches a
 * Currency whose shortName matches the code. setDefaultCurrency writes or removes the code and
 * then saves the defaults.
 */
#include "model/Currency.h"
#include "platform/console/Console.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/UserDefaults.h"

namespace tallify {

std::shared_ptr<Currency> Currency::defaultCurrency(coredata::ManagedObjectContext* context) {
  if (!context) return nullptr;
  auto& defaults = foundation::UserDefaults::standard();
  if (!defaults.stringForKey(kDefaultCurrencyKey)) {
    // A currency code is plain ASCII: always storable.
    (void)defaults.setString(localeCurrencyCode(), kDefaultCurrencyKey);
    (void)defaults.synchronizeOrWarn();  // said there; the default waits in memory for the next write
  }
  auto code = defaults.stringForKey(kDefaultCurrencyKey);
  if (!code) return nullptr;
  coredata::FetchRequest request = fetchRequest();
  // The code is matched with "like". When several currencies match, the first fetched one is
  // answered.
  request.setPredicate(coredata::key("shortName").like(*code));
  foundation::Error error;
  auto found = context->fetch<Currency>(request, &error);
  // No match, or a fetch that fails into an empty result, gives no currency.
  return found.empty() ? nullptr : found.front();
}

// A locale without a currency falls back to "USD".
std::string Currency::localeCurrencyCode() { return foundation::Locale::current().currencyCode().value_or("USD"); }

bool Currency::setDefaultCurrency(const Currency* currency, foundation::Error* error) {
  auto& defaults = foundation::UserDefaults::standard();
  auto code = currency ? currency->shortName() : std::nullopt;
  if (code) {
    if (!defaults.setString(*code, kDefaultCurrencyKey)) {
      console::writeLine(console::Channel::StandardError,
                         "The currency code \"" + *code + "\" cannot be stored; the default currency stays");
    }
  } else {
    // A missing currency or code removes the setting, so the next defaultCurrency call fills it
    // again from the locale.
    defaults.removeObjectForKey(kDefaultCurrencyKey);
  }
  // The answer reflects saving the defaults, even when storing the code failed above.
  return defaults.synchronizeOrWarn(error);
}

}  // namespace tallify
