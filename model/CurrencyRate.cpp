/*
 * Creates CurrencyRate objects in a context, builds their fetch request, and reads and writes the
 * three to-one relationships through the slots kFromCurrency, kToCurrency and kTrip.
 */
#include "model/CurrencyRate.h"

#include "model/Currency.h"
#include "model/Trip.h"
#include "model/TallifyModel.h"

namespace tallify {

std::shared_ptr<CurrencyRate> CurrencyRate::initWithContext(coredata::ManagedObjectContext* context) {
  // The entity name here must match the one in fetchRequest, or fetches would not return the rates
  // inserted here.
  return TallifyModel::insert<CurrencyRate>(context, "CurrencyRate");
}

coredata::FetchRequest CurrencyRate::fetchRequest() { return coredata::FetchRequest("CurrencyRate"); }

Currency* CurrencyRate::fromCurrency() const { return toOne<Currency>(kFromCurrency); }
void CurrencyRate::setFromCurrency(Currency* value) { setToOne(kFromCurrency, value); }
Currency* CurrencyRate::toCurrency() const { return toOne<Currency>(kToCurrency); }
void CurrencyRate::setToCurrency(Currency* value) { setToOne(kToCurrency, value); }
Trip* CurrencyRate::trip() const { return toOne<Trip>(kTrip); }
void CurrencyRate::setTrip(Trip* value) { setToOne(kTrip, value); }

}  // namespace tallify
