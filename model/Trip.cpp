/*
 * Gives Trip its creation path and its relationship accessors, each forwarding to the
 * ManagedObject helpers with the slot from Trip's ToOne and ToMany enums.
 */
#include "model/Trip.h"

#include "model/Currency.h"
#include "model/CurrencyRate.h"
#include "model/Expense.h"
#include "model/TripMember.h"
#include "model/TallifyModel.h"

namespace tallify {

// Returns nullptr for a missing context or one over another model, so callers must check before
// setting values.
std::shared_ptr<Trip> Trip::initWithContext(coredata::ManagedObjectContext* context) {
  return TallifyModel::insert<Trip>(context, "Trip");
}

coredata::FetchRequest Trip::fetchRequest() { return coredata::FetchRequest("Trip"); }

Currency* Trip::mainCurrency() const { return toOne<Currency>(kMainCurrency); }
void Trip::setMainCurrency(Currency* value) { setToOne(kMainCurrency, value); }
coredata::ToManySet<CurrencyRate> Trip::currencyRates() const { return toMany<CurrencyRate>(kCurrencyRates); }
void Trip::addCurrencyRatesObject(CurrencyRate* value) { addToMany(kCurrencyRates, value); }
void Trip::removeCurrencyRatesObject(CurrencyRate* value) { removeFromToMany(kCurrencyRates, value); }
coredata::ToManySet<Expense> Trip::expenses() const { return toMany<Expense>(kExpenses); }
void Trip::addExpensesObject(Expense* value) { addToMany(kExpenses, value); }
void Trip::removeExpensesObject(Expense* value) { removeFromToMany(kExpenses, value); }
// PartyBalances and the settlement code walk this set to reach every party's figures, so its order
// is the order they see.
coredata::ToManySet<TripMember> Trip::tripMembers() const { return toMany<TripMember>(kTripMembers); }
void Trip::addTripMembersObject(TripMember* value) { addToMany(kTripMembers, value); }
void Trip::removeTripMembersObject(TripMember* value) { removeFromToMany(kTripMembers, value); }

}  // namespace tallify
