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

class CurrencyRate;
class Participant;
class Payer;
class Trip;

// One currency of the seeded list, by its three-letter code.
// Objects are made by a context (initWithContext) and owned by it; see coredata::ManagedObject.
class Currency : public coredata::ManagedObject {
 public:
  // The slots of the entity's attributes and relationships, in the model's order.
  enum Attribute : size_t { kName, kShortName };
  enum ToMany : size_t { kCurrencyRatesFrom, kCurrencyRatesTo, kParticipantsForDirectCurrency, kPayers, kTripsAsMainCurrency };

  // A new Currency inserted into `context`, with no attribute or relationship set; nothing
  // when the context is absent or not over the Tallify model.
  static std::shared_ptr<Currency> initWithContext(coredata::ManagedObjectContext* context);
  // A request for entity "Currency": no predicate, no sort.
  static coredata::FetchRequest fetchRequest();

  // The currency's name.
  std::optional<std::string> name() const { return stringValue(kName); }
  void setName(std::optional<std::string> value) { setValue(kName, coredata::Value(std::move(value))); }
  // The three-letter code; unique among the seeded currencies.
  std::optional<std::string> shortName() const { return stringValue(kShortName); }
  void setShortName(std::optional<std::string> value) { setValue(kShortName, coredata::Value(std::move(value))); }
  // Rates whose source is this currency (in ascending ObjectID order).
  coredata::ToManySet<CurrencyRate> currencyRatesFrom() const;
  void addCurrencyRatesFromObject(CurrencyRate* value);
  void removeCurrencyRatesFromObject(CurrencyRate* value);
  // Rates whose target is this currency (in ascending ObjectID order).
  coredata::ToManySet<CurrencyRate> currencyRatesTo() const;
  void addCurrencyRatesToObject(CurrencyRate* value);
  void removeCurrencyRatesToObject(CurrencyRate* value);
  // Direct participations in this currency (in ascending ObjectID order).
  coredata::ToManySet<Participant> participantsForDirectCurrency() const;
  void addParticipantsForDirectCurrencyObject(Participant* value);
  void removeParticipantsForDirectCurrencyObject(Participant* value);
  // Payments in this currency (in ascending ObjectID order).
  coredata::ToManySet<Payer> payers() const;
  void addPayersObject(Payer* value);
  void removePayersObject(Payer* value);
  // Trips whose main currency this is (in ascending ObjectID order).
  coredata::ToManySet<Trip> tripsAsMainCurrency() const;
  void addTripsAsMainCurrencyObject(Trip* value);
  void removeTripsAsMainCurrencyObject(Trip* value);
};

}  // namespace tallify
