/*
 * Builds the two readable texts of a rate and decides whether a rate may be deleted. Both
 * descriptions refuse a missing or non-positive rate, then pass rateText the leading currency, the
 * amount and the amount's currency. rateText needs both codes and a formatted amount.
 * currencyRateIsInUse walks the direct-participant rows and the payer rows of the rate's
 * fromCurrency, counting only those whose expense lies in the rate's trip.
 */
#include "model/AmountFormatter.h"
#include "model/Currency.h"
#include "model/CurrencyRate.h"
#include "model/Expense.h"
#include "model/Participant.h"
#include "model/Payer.h"
#include "platform/foundation/StringTable.h"

namespace tallify {

using foundation::Decimal;

namespace {

// "1 <head> = <amount text>", or nothing when a part is missing.
std::optional<std::string> rateText(const Currency* head, const std::optional<Decimal>& amount,
                                    const Currency* amountCurrency) {
  if (!head || !head->shortName() || !amountCurrency || !amountCurrency->shortName()) return std::nullopt;
  auto text = AmountFormatter::formatAmountFourDecimals(amount, amountCurrency);
  if (!text) return std::nullopt;
  return foundation::stringWithFormat("1 %@ = %@", {*head->shortName(), *text});
}

// Plain rounding to 4 places that does not raise on errors; shared by both descriptions.
const foundation::DecimalBehavior kFourPlaces = foundation::DecimalBehavior::noRaise(foundation::RoundingMode::Plain, 4);

}  // namespace

std::optional<std::string> CurrencyRate::getForwardDescription() const {
  auto value = rate();
  if (!value || !(*value > Decimal::zero())) return std::nullopt;
  // The rate counts units of fromCurrency per one unit of toCurrency, so toCurrency leads: rate
  // 1.23456 rounds to 1.2346 and reads as one main unit in that many units of the other currency.
  return rateText(toCurrency(), value->rounding(kFourPlaces), fromCurrency());
}

std::optional<std::string> CurrencyRate::getBackwardDescription() const {
  auto value = rate();
  if (!value || !(*value > Decimal::zero())) return std::nullopt;
  // The division rounds to 4 places itself, so rate 1.25 gives 0.8 units of the main currency.
  return rateText(fromCurrency(), Decimal::one().dividing(*value, kFourPlaces), toCurrency());
}

bool currencyRateIsInUse(const CurrencyRate* rate) {
  if (!rate) return false;
  Currency* currency = rate->fromCurrency();
  Trip* trip = rate->trip();
  if (!currency || !trip) return false;
  for (Participant* participant : currency->participantsForDirectCurrency()) {
    Expense* expense = participant->expense();
    // direct() is checked as well, so a weighted participant that still holds this directCurrency
    // does not block deletion.
    if (expense && expense->trip() == trip && participant->direct()) return true;
  }
  for (Payer* payer : currency->payers()) {
    Expense* expense = payer->expense();
    if (expense && expense->trip() == trip) return true;
  }
  return false;
}

}  // namespace tallify
