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

class Expense;

// The kind of an expense: code 0 an ordinary expense ("default"), 1 a repayment ("debt_transfer").
// Objects are made by a context (initWithContext) and owned by it; see coredata::ManagedObject.
class ExpenseType : public coredata::ManagedObject {
 public:
  // The slots of the entity's attributes and relationships, in the model's order.
  enum Attribute : size_t { kCode, kName, kImagePath };
  enum ToMany : size_t { kExpenses };

  // A new ExpenseType inserted into `context`, with no attribute or relationship set; nothing
  // when the context is absent or not over the Tallify model.
  static std::shared_ptr<ExpenseType> initWithContext(coredata::ManagedObjectContext* context);
  // A request for entity "ExpenseType": no predicate, no sort.
  static coredata::FetchRequest fetchRequest();

  // The codes of the two types every store holds after seeding.
  static constexpr int64_t kDefaultCode = 0;       // an ordinary expense
  static constexpr int64_t kDebtTransferCode = 1;  // a repayment between two parties

  // The type with `code` when exactly one exists in `context`; nothing when the context is
  // absent, none or several match, or the fetch fails.
  static std::shared_ptr<ExpenseType> getByCode(int64_t code, coredata::ManagedObjectContext* context);
  static std::shared_ptr<ExpenseType> getDefaultExpenseType(coredata::ManagedObjectContext* context);
  static std::shared_ptr<ExpenseType> getDebtTransferExpenseType(coredata::ManagedObjectContext* context);
  // A new type with these values inserted into `context`; nothing when it is absent.
  static std::shared_ptr<ExpenseType> initWithName(std::string name, std::string imagePath, int64_t code,
                                                   coredata::ManagedObjectContext* context);
  // Creates the two types, code 0 ("default", "icon_expense.png") first, then code 1
  // ("debt_transfer", "icon_transfer"), each only when `context` holds no type with its
  // code, so seeding twice never doubles them. Does not save.
  static void preloadTypes(coredata::ManagedObjectContext* context);

  // 0 = ordinary expense, 1 = repayment.
  std::optional<int64_t> code() const { return integerValue(kCode); }
  void setCode(std::optional<int64_t> value) { setValue(kCode, coredata::Value(std::move(value))); }
  // "default" or "debt_transfer".
  std::optional<std::string> name() const { return stringValue(kName); }
  void setName(std::optional<std::string> value) { setValue(kName, coredata::Value(std::move(value))); }
  // The image name of the type's icon.
  std::optional<std::string> imagePath() const { return stringValue(kImagePath); }
  void setImagePath(std::optional<std::string> value) { setValue(kImagePath, coredata::Value(std::move(value))); }
  // Expenses of this type (in ascending ObjectID order).
  coredata::ToManySet<Expense> expenses() const;
  void addExpensesObject(Expense* value);
  void removeExpensesObject(Expense* value);
};

}  // namespace tallify
