/*
 * Implements Expense's stored values: creation in a context, its fetch request, and reads and
 * writes of its relationships through slot numbers. The location is kept as archived bytes in the
 * kLocation slot and rebuilt with Location::unarchive on each read. The day text used by the
 * expense list comes from the platform's medium date format.
 */
#include "model/Expense.h"

#include "model/ExpenseImage.h"
#include "model/ExpenseType.h"
#include "model/Participant.h"
#include "model/Payer.h"
#include "model/Trip.h"
#include "model/TallifyModel.h"
#include "platform/foundation/DateFormatter.h"

namespace tallify {

std::shared_ptr<Expense> Expense::initWithContext(coredata::ManagedObjectContext* context) {
  return TallifyModel::insert<Expense>(context, "Expense");
}

coredata::FetchRequest Expense::fetchRequest() { return coredata::FetchRequest("Expense"); }

std::optional<Location> Expense::location() const {
  auto bytes = dataValue(kLocation);
  // Missing bytes give no location; otherwise unarchive decides whether the bytes form a location.
  return bytes ? Location::unarchive(*bytes) : std::nullopt;
}

void Expense::setLocation(const std::optional<Location>& location) {
  // Clearing the location stores an empty Value rather than an archive of nothing.
  setValue(kLocation, location ? coredata::Value(location->archived()) : coredata::Value());
}

std::optional<std::string> Expense::expensDateTimeTrimmed() const {
  auto date = expenseDate();
  if (!date) return std::nullopt;
  return foundation::DateFormatter::mediumDate(*date);
}

ExpenseImage* Expense::expenseImage() const { return toOne<ExpenseImage>(kExpenseImage); }
void Expense::setExpenseImage(ExpenseImage* value) { setToOne(kExpenseImage, value); }
ExpenseType* Expense::expenseType() const { return toOne<ExpenseType>(kExpenseType); }
void Expense::setExpenseType(ExpenseType* value) { setToOne(kExpenseType, value); }
Trip* Expense::trip() const { return toOne<Trip>(kTrip); }
void Expense::setTrip(Trip* value) { setToOne(kTrip, value); }
coredata::ToManySet<Participant> Expense::participants() const { return toMany<Participant>(kParticipants); }
void Expense::addParticipantsObject(Participant* value) { addToMany(kParticipants, value); }
void Expense::removeParticipantsObject(Participant* value) { removeFromToMany(kParticipants, value); }
coredata::ToManySet<Payer> Expense::payers() const { return toMany<Payer>(kPayers); }
void Expense::addPayersObject(Payer* value) { addToMany(kPayers, value); }
void Expense::removePayersObject(Payer* value) { removeFromToMany(kPayers, value); }

}  // namespace tallify
