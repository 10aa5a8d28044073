/*
 * Converts amounts between the currencies of one trip using that trip's stored rates. rateFor
 * finds how many units of a currency make one unit of the trip's main currency,
 * conversionFactorFor divides two such rates, and convertToAnotherCurrencyFor scales an amount by
 * that factor. convertToDefaultCurrencyFor works differently: it matches currencies by shortName
 * rather than by object and answers 0, not the amount, when no usable rate is found.
 */
#include "model/Currency.h"
#include "model/CurrencyRate.h"
#include "model/Trip.h"

namespace tallify {

using foundation::Decimal;

namespace {

// A stored rate that can be divided by: present and above 0. Anything else counts as no
// rate, so a damaged or half-edited rate never ends the process through a division by 0.
std::optional<Decimal> usableRate(const CurrencyRate& rate) {
  auto value = rate.rate();
  if (value && *value > Decimal::zero()) return value;
  return std::nullopt;
}

}  // namespace

Decimal Currency::rateFor(const Trip* trip, const Currency* currency) {
  // A missing trip or currency, or the main currency itself, counts as rate 1. Otherwise the first
  // rate from this currency with a usable value wins, later duplicates are ignored, and 1 is the
  // fallback.
  if (!trip || !currency || currency == trip->mainCurrency()) return Decimal::one();
  for (CurrencyRate* rate : trip->currencyRates()) {
    if (rate->fromCurrency() != currency) continue;
    if (auto value = usableRate(*rate)) return *value;
  }
  return Decimal::one();
}

Decimal Currency::conversionFactorFor(const Trip* trip, const Currency* from, const Currency* to) {
  // Divides by `from`'s rate to reach the main currency, then multiplies by `to`'s rate: with EUR
  // at 0.9 and GBP at 0.8 per main unit, the factor is 0.8 / 0.9, so 9 EUR gives 8 GBP.
  return rateFor(trip, to) / rateFor(trip, from);
}

std::optional<Decimal> Currency::convertToAnotherCurrencyFor(const Trip* trip, const Currency* from,
                                                             const Currency* to, const std::optional<Decimal>& amount) {
  if (!amount) return std::nullopt;
  return *amount * conversionFactorFor(trip, from, to);
}

std::optional<Decimal> Currency::convertToDefaultCurrencyFor(const Trip* trip, const Currency* from,
                                                             const std::optional<Decimal>& amount) {
  std::optional<std::string> fromCode = from ? from->shortName() : std::nullopt;
  Currency* main = trip ? trip->mainCurrency() : nullptr;
  std::optional<std::string> mainCode = main ? main->shortName() : std::nullopt;
  // Codes are compared, so a distinct object with the main currency's code needs no rate. With
  // neither a source nor a trip, both codes are absent and equal, so the amount comes back
  // unchanged.
  if (fromCode == mainCode) return amount;
  if (!trip) return Decimal::zero();
  for (CurrencyRate* rate : trip->currencyRates()) {
    Currency* rateCurrency = rate->fromCurrency();
    std::optional<std::string> rateCode = rateCurrency ? rateCurrency->shortName() : std::nullopt;
    if (rateCode != fromCode) continue;
    auto value = usableRate(*rate);
    if (!value) continue;
    // An absent amount gives nothing only once a usable rate exists; without one the answer is 0.
    if (!amount) return std::nullopt;
    // For example, 90 with rate 0.9 gives 100 in the main currency.
    return *amount / *value;
  }
  return Decimal::zero();
}

}  // namespace tallify
