/*
 * Creates, fetches and links ExpenseImage objects: new ones are inserted into a context through
 * TallifyModel, and the expense link is read and written through the kExpense slot.
 */
#include "model/ExpenseImage.h"

#include "model/Expense.h"
#include "model/TallifyModel.h"

namespace tallify {

std::shared_ptr<ExpenseImage> ExpenseImage::initWithContext(coredata::ManagedObjectContext* context) {
  return TallifyModel::insert<ExpenseImage>(context, "ExpenseImage");
}

coredata::FetchRequest ExpenseImage::fetchRequest() { return coredata::FetchRequest("ExpenseImage"); }

Expense* ExpenseImage::expense() const { return toOne<Expense>(kExpense); }
void ExpenseImage::setExpense(Expense* value) { setToOne(kExpense, value); }

}  // namespace tallify
