/*
 * Both public formatters hand off to one helper in the anonymous namespace and differ only in the
 * rounding scale, 2 or 4 places. The helper rounds, prints the number in the current locale and
 * appends the currency's shortName.
 */
#include "model/AmountFormatter.h"

#include "model/Currency.h"
#include "platform/foundation/Locale.h"

namespace tallify {

namespace {

std::optional<std::string> format(const std::optional<foundation::Decimal>& amount, const Currency* currency,
                                  int scale) {
  // A missing currency gives nothing even when an amount is given.
  if (!currency) return std::nullopt;
  std::string text;
  // An absent amount leaves text empty, so the result is just a blank and the code, such as "
  // EUR".
  if (amount) {
    text = foundation::descriptionWithLocale(amount->rounded(scale, foundation::RoundingMode::Plain),
                                             foundation::Locale::current());
  }
  // A currency without a shortName still yields the amount and a trailing blank, such as "12.35 ".
  return text + " " + currency->shortName().value_or("");
}

}  // namespace

std::optional<std::string> AmountFormatter::formatAmount(const std::optional<foundation::Decimal>& amount,
                                                         const Currency* currency) {
  return format(amount, currency, 2);
}

std::optional<std::string> AmountFormatter::formatAmountFourDecimals(const std::optional<foundation::Decimal>& amount,
                                                                     const Currency* currency) {
  return format(amount, currency, 4);
}

}  // namespace tallify
