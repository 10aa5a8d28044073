/*
 * Gives Payer its creation path and its three to-one links, each read and written through the
 * ManagedObject helpers with the slot from Payer's ToOne enum.
 */
#include "model/Payer.h"

#include "model/Currency.h"
#include "model/Expense.h"
#include "model/TripMember.h"
#include "model/TallifyModel.h"

namespace tallify {

// Returns nullptr for a missing context or one over another model, so callers must check before
// setting values.
std::shared_ptr<Payer> Payer::initWithContext(coredata::ManagedObjectContext* context) {
  return TallifyModel::insert<Payer>(context, "Payer");
}

coredata::FetchRequest Payer::fetchRequest() { return coredata::FetchRequest("Payer"); }

Currency* Payer::currency() const { return toOne<Currency>(kCurrency); }
void Payer::setCurrency(Currency* value) { setToOne(kCurrency, value); }
Expense* Payer::expense() const { return toOne<Expense>(kExpense); }
void Payer::setExpense(Expense* value) { setToOne(kExpense, value); }
TripMember* Payer::tripMember() const { return toOne<TripMember>(kTripMember); }
void Payer::setTripMember(TripMember* value) { setToOne(kTripMember, value); }

}  // namespace tallify
