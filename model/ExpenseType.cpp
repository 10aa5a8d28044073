/*
 * Creates, looks up and seeds the expense-type rows of a context. Every lookup by code goes
 * through typesWithCode, which also reports whether the fetch failed. getByCode accepts only a
 * single match, and the default and debt-transfer getters are getByCode with the two fixed codes.
 * preloadTypes uses the same helper to insert each seed type only when no row with its code exists
 * yet. The remaining members read and change the type's expenses slot.
 */
#include "model/ExpenseType.h"

#include <vector>

#include "model/Expense.h"
#include "model/TallifyModel.h"

namespace tallify {

std::shared_ptr<ExpenseType> ExpenseType::initWithContext(coredata::ManagedObjectContext* context) {
  return TallifyModel::insert<ExpenseType>(context, "ExpenseType");
}

coredata::FetchRequest ExpenseType::fetchRequest() { return coredata::FetchRequest("ExpenseType"); }

namespace {

// Fetches every ExpenseType whose code equals `code`. A non-empty error domain sets *failed, so
// callers can tell "no such type" apart from "the fetch did not work".
std::vector<std::shared_ptr<ExpenseType>> typesWithCode(int64_t code, coredata::ManagedObjectContext* context,
                                                        bool* failed) {
  coredata::FetchRequest request;
  request.setEntity(coredata::EntityDescription::entityForName("ExpenseType", context));
  request.setPredicate(coredata::key("code") == code);
  foundation::Error error;
  auto types = context->fetch<ExpenseType>(request, &error);
  *failed = !error.domain.empty();
  return types;
}

}  // namespace

std::shared_ptr<ExpenseType> ExpenseType::getByCode(int64_t code, coredata::ManagedObjectContext* context) {
  if (!context) return nullptr;
  bool failed = false;
  auto types = typesWithCode(code, context, &failed);
  // Zero matches, or several, answer nothing, so a store holding a duplicated code yields no type
  // rather than an arbitrary one of them.
  return (!failed && types.size() == 1) ? types.front() : nullptr;
}

std::shared_ptr<ExpenseType> ExpenseType::getDefaultExpenseType(coredata::ManagedObjectContext* context) {
  return getByCode(kDefaultCode, context);
}

std::shared_ptr<ExpenseType> ExpenseType::getDebtTransferExpenseType(coredata::ManagedObjectContext* context) {
  return getByCode(kDebtTransferCode, context);
}

std::shared_ptr<ExpenseType> ExpenseType::initWithName(std::string name, std::string imagePath, int64_t code,
                                                       coredata::ManagedObjectContext* context) {
  // When the context cannot make the row (absent, or not over the model), no value is set and
  // nothing is answered.
  auto type = initWithContext(context);
  if (!type) return nullptr;
  type->setCode(code);
  type->setName(std::move(name));
  type->setImagePath(std::move(imagePath));
  return type;
}

void ExpenseType::preloadTypes(coredata::ManagedObjectContext* context) {
  if (!context) return;
  struct Seed { int64_t code; const char* name; const char* imagePath; };
  for (const Seed& seed : {Seed{kDefaultCode, "default", "icon_expense.png"},
                           Seed{kDebtTransferCode, "debt_transfer", "icon_transfer"}}) {
    bool failed = false;
    // A failed fetch skips the seed too, so a store that could not be read is never given a second
    // copy of a type it may already hold; a later call tries again.
    if (!typesWithCode(seed.code, context, &failed).empty() || failed) continue;
    initWithName(seed.name, seed.imagePath, seed.code, context);
  }
}

coredata::ToManySet<Expense> ExpenseType::expenses() const { return toMany<Expense>(kExpenses); }
void ExpenseType::addExpensesObject(Expense* value) { addToMany(kExpenses, value); }
void ExpenseType::removeExpensesObject(Expense* value) { removeFromToMany(kExpenses, value); }

}  // namespace tallify
