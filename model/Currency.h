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

  // --- Conversion between the currencies of a trip (CurrencyConversion.cpp) -----------
  // Conversions are exact decimal arithmetic and never round. They raise DecimalError only
  // when a result leaves the decimal's range.

  // rate(c) of `trip`: how many units of `currency` make one unit of the trip's main
  // currency. 1 for the main currency (by identity), for no currency, without a trip, and
  // for a currency the trip has no usable rate for; otherwise the `rate` of the first of
  // the trip's rates (ascending ObjectID order) whose fromCurrency is `currency` (by
  // identity). A stored rate that is absent, zero or negative is not usable: it counts as
  // no rate, so no conversion ever divides by zero.
  static foundation::Decimal rateFor(const Trip* trip, const Currency* currency);
  // rate(to) / rate(from) of `trip`.
  static foundation::Decimal conversionFactorFor(const Trip* trip, const Currency* from, const Currency* to);
  // `amount` x conversionFactorFor(trip, from, to): the amount in `to`. Nothing only when
  // the amount is absent. A currency without a usable rate counts as worth the main
  // currency.
  [[nodiscard]] static std::optional<foundation::Decimal> convertToAnotherCurrencyFor(
      const Trip* trip, const Currency* from, const Currency* to, const std::optional<foundation::Decimal>& amount);
  // `amount` in the trip's main currency, matching currencies by their shortName text:
  //  - the shortNames of `from` and of the main currency are equal, or both absent: the
  //    amount itself (nothing when absent), with or without a trip;
  //  - otherwise, without a trip: 0;
  //  - otherwise amount / rate of the first trip rate (ascending ObjectID order) whose
  //    fromCurrency has that shortName and whose rate is usable (see rateFor); nothing
  //    when the amount is absent;
  //  - no such rate: 0 (unlike the general conversion, which counts it as rate 1).
  [[nodiscard]] static std::optional<foundation::Decimal> convertToDefaultCurrencyFor(
      const Trip* trip, const Currency* from, const std::optional<foundation::Decimal>& amount);

  // --- The user's default currency (DefaultCurrency.cpp) -----------------------------
  // The user default holding the default currency's shortName.
  static constexpr const char* kDefaultCurrencyKey = "defaultCurrency";
  // The Currency of `context` whose shortName is like the user default "defaultCurrency";
  // the first of several; nothing when none matches, the fetch fails or the context is
  // absent (then nothing is read or written). When the user default is absent it is first
  // set, and synchronized, to localeCurrencyCode().
  static std::shared_ptr<Currency> defaultCurrency(coredata::ManagedObjectContext* context);
  // The current locale's currency code, or "USD" when the locale has none.
  static std::string localeCurrencyCode();
  // Stores `currency`'s shortName as the user default "defaultCurrency", or removes the
  // value for no currency (or one without a shortName); then synchronizes. False, with
  // `error` (foundation::UserDefaults::writeFaultOf says why), when the preferences could
  // not be written: the choice holds in memory and goes to disk with the next write that
  // succeeds (at the latest the program's way out). A file left as found is no such
  // failure.
  [[nodiscard]] static bool setDefaultCurrency(const Currency* currency, foundation::Error* error = nullptr);
};

}  // namespace tallify
