#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/ToManySet.h"
#include "platform/base/Date.h"
#include "platform/foundation/Decimal.h"

namespace tallify {

class Currency;
class Trip;

// One exchange rate of one trip: `rate` units of `fromCurrency` make one unit of `toCurrency`, the trip's main currency.
// Objects are made by a context (initWithContext) and owned by it; see coredata::ManagedObject.
class CurrencyRate : public coredata::ManagedObject {
 public:
  // The slots of the entity's attributes and relationships, in the model's order.
  enum Attribute : size_t { kRate };
  enum ToOne : size_t { kFromCurrency, kToCurrency, kTrip };

  // A new CurrencyRate inserted into `context`, with no attribute or relationship set; nothing
  // when the context is absent or not over the Tallify model.
  static std::shared_ptr<CurrencyRate> initWithContext(coredata::ManagedObjectContext* context);
  // A request for entity "CurrencyRate": no predicate, no sort.
  static coredata::FetchRequest fetchRequest();

  // The rate (meant to be greater than 0).
  std::optional<foundation::Decimal> rate() const { return decimalValue(kRate); }
  void setRate(std::optional<foundation::Decimal> value) { setValue(kRate, coredata::Value(std::move(value))); }
  // The currency being converted.
  Currency* fromCurrency() const;
  void setFromCurrency(Currency* value);
  // The trip's main currency.
  Currency* toCurrency() const;
  void setToCurrency(Currency* value);
  // The trip the rate belongs to.
  Trip* trip() const;
  void setTrip(Trip* value);

  // The two texts of the rate, both of the form "1 <code> = <amount> <code>", the amount
  // rounded plain to 4 places and printed by AmountFormatter::formatAmountFourDecimals in
  // the current locale. Nothing when a currency or its shortName is missing, or when the
  // rate is absent, zero or negative (no usable rate).
  // Forward: one unit of the main currency in the rate's currency ("1 USD = 1.2346 EUR").
  std::optional<std::string> getForwardDescription() const;
  // Backward: one unit of the rate's currency in the main currency, 1 / rate
  // ("1 EUR = 0.81 USD").
  std::optional<std::string> getBackwardDescription() const;
};

// Whether `rate` may not be deleted because its fromCurrency is in use in the rate's trip:
// by a direct participant (its directCurrency) or by a payer of an expense of that trip.
// A weighted participant's kept directCurrency does not count, nor do rows of other trips.
// False for no rate, or a rate without fromCurrency or trip.
bool currencyRateIsInUse(const CurrencyRate* rate);

}  // namespace tallify
