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
class CurrencyRate;
class Expense;
class TripMember;

// One event whose costs are shared: its members, expenses and exchange rates.
// Objects are made by a context (initWithContext) and owned by it; see coredata::ManagedObject.
class Trip : public coredata::ManagedObject {
 public:
  // The slots of the entity's attributes and relationships, in the model's order.
  enum Attribute : size_t { kName, kCreationDate, kModificationDate };
  enum ToOne : size_t { kMainCurrency };
  enum ToMany : size_t { kCurrencyRates, kExpenses, kTripMembers };

  // A new Trip inserted into `context`, with no attribute or relationship set; nothing
  // when the context is absent or not over the Tallify model.
  static std::shared_ptr<Trip> initWithContext(coredata::ManagedObjectContext* context);
  // A request for entity "Trip": no predicate, no sort.
  static coredata::FetchRequest fetchRequest();

  // The trip's name.
  std::optional<std::string> name() const { return stringValue(kName); }
  void setName(std::optional<std::string> value) { setValue(kName, coredata::Value(std::move(value))); }
  // When the trip was created.
  std::optional<foundation::Date> creationDate() const { return dateValue(kCreationDate); }
  void setCreationDate(std::optional<foundation::Date> value) { setValue(kCreationDate, coredata::Value(std::move(value))); }
  // When the trip was last changed (the trip list sorts by it, newest first).
  std::optional<foundation::Date> modificationDate() const { return dateValue(kModificationDate); }
  void setModificationDate(std::optional<foundation::Date> value) { setValue(kModificationDate, coredata::Value(std::move(value))); }
  // The currency of new payers and participants and the target of every exchange rate of the trip.
  Currency* mainCurrency() const;
  void setMainCurrency(Currency* value);
  // The trip's exchange rates (in ascending ObjectID order).
  coredata::ToManySet<CurrencyRate> currencyRates() const;
  void addCurrencyRatesObject(CurrencyRate* value);
  void removeCurrencyRatesObject(CurrencyRate* value);
  // The trip's expenses and repayments (in ascending ObjectID order).
  coredata::ToManySet<Expense> expenses() const;
  void addExpensesObject(Expense* value);
  void removeExpensesObject(Expense* value);
  // The members taking part (in ascending ObjectID order).
  coredata::ToManySet<TripMember> tripMembers() const;
  void addTripMembersObject(TripMember* value);
  void removeTripMembersObject(TripMember* value);
};

}  // namespace tallify
