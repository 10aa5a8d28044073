/*
 * Creates Participant rows in a context. It reads and sets the participant's three to-one links,
 * the currency of its direct amount, its expense and its trip member, through their slot numbers.
 */
#include "model/Participant.h"

#include "model/Currency.h"
#include "model/Expense.h"
#include "model/TripMember.h"
#include "model/TallifyModel.h"

namespace tallify {

std::shared_ptr<Participant> Participant::initWithContext(coredata::ManagedObjectContext* context) {
  return TallifyModel::insert<Participant>(context, "Participant");
}

coredata::FetchRequest Participant::fetchRequest() { return coredata::FetchRequest("Participant"); }

// Each accessor forwards to the base class with its ToOne slot, so the slot values must follow the
// model's order.
Currency* Participant::directCurrency() const { return toOne<Currency>(kDirectCurrency); }
void Participant::setDirectCurrency(Currency* value) { setToOne(kDirectCurrency, value); }
Expense* Participant::expense() const { return toOne<Expense>(kExpense); }
void Participant::setExpense(Expense* value) { setToOne(kExpense, value); }
TripMember* Participant::tripMember() const { return toOne<TripMember>(kTripMember); }
void Participant::setTripMember(TripMember* value) { setToOne(kTripMember, value); }

}  // namespace tallify
