#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/ToManySet.h"
#include "platform/foundation/Date.h"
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
};

}  // namespace tallify
