/*
 * Creates Currency objects, builds their fetch request and wraps the five to-many relationships.
 * Each getter, add and remove trio passes its own slot from the ToMany enum to the ManagedObject
 * helpers toMany, addToMany and removeFromToMany. Because of this, the enum's order has to follow
 * the model's relationship order.
 */
#include "model/Currency.h"

#include "model/CurrencyRate.h"
#include "model/Participant.h"
#include "model/Payer.h"
#include "model/Trip.h"
#include "model/TallifyModel.h"

namespace tallify {

std::shared_ptr<Currency> Currency::initWithContext(coredata::ManagedObjectContext* context) {
  // The entity name passed here has to equal the one in fetchRequest, so that fetches find the
  // objects inserted here.
  return TallifyModel::insert<Currency>(context, "Currency");
}

coredata::FetchRequest Currency::fetchRequest() { return coredata::FetchRequest("Currency"); }

// Each trio has to use the same slot in its getter and both mutators. Otherwise an object that was
// added would not appear in the set the getter returns.
coredata::ToManySet<CurrencyRate> Currency::currencyRatesFrom() const { return toMany<CurrencyRate>(kCurrencyRatesFrom); }
// The raw pointer is passed through, and the object stays owned by its context like every managed
// object.
void Currency::addCurrencyRatesFromObject(CurrencyRate* value) { addToMany(kCurrencyRatesFrom, value); }
void Currency::removeCurrencyRatesFromObject(CurrencyRate* value) { removeFromToMany(kCurrencyRatesFrom, value); }
// Rates to this currency have a slot apart from the rates from it, so the two sets are read and
// changed separately.
coredata::ToManySet<CurrencyRate> Currency::currencyRatesTo() const { return toMany<CurrencyRate>(kCurrencyRatesTo); }
void Currency::addCurrencyRatesToObject(CurrencyRate* value) { addToMany(kCurrencyRatesTo, value); }
void Currency::removeCurrencyRatesToObject(CurrencyRate* value) { removeFromToMany(kCurrencyRatesTo, value); }
coredata::ToManySet<Participant> Currency::participantsForDirectCurrency() const { return toMany<Participant>(kParticipantsForDirectCurrency); }
void Currency::addParticipantsForDirectCurrencyObject(Participant* value) { addToMany(kParticipantsForDirectCurrency, value); }
void Currency::removeParticipantsForDirectCurrencyObject(Participant* value) { removeFromToMany(kParticipantsForDirectCurrency, value); }
coredata::ToManySet<Payer> Currency::payers() const { return toMany<Payer>(kPayers); }
void Currency::addPayersObject(Payer* value) { addToMany(kPayers, value); }
void Currency::removePayersObject(Payer* value) { removeFromToMany(kPayers, value); }
coredata::ToManySet<Trip> Currency::tripsAsMainCurrency() const { return toMany<Trip>(kTripsAsMainCurrency); }
void Currency::addTripsAsMainCurrencyObject(Trip* value) { addToMany(kTripsAsMainCurrency, value); }
void Currency::removeTripsAsMainCurrencyObject(Trip* value) { removeFromToMany(kTripsAsMainCurrency, value); }

}  // namespace tallify
