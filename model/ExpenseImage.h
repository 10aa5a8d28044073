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

// The photo of one expense and its thumbnail, as encoded image bytes.
// Objects are made by a context (initWithContext) and owned by it; see coredata::ManagedObject.
class ExpenseImage : public coredata::ManagedObject {
 public:
  // The slots of the entity's attributes and relationships, in the model's order.
  enum Attribute : size_t { kExpenseImage, kThumbnail };
  enum ToOne : size_t { kExpense };

  // A new ExpenseImage inserted into `context`, with no attribute or relationship set; nothing
  // when the context is absent or not over the Tallify model.
  static std::shared_ptr<ExpenseImage> initWithContext(coredata::ManagedObjectContext* context);
  // A request for entity "ExpenseImage": no predicate, no sort.
  static coredata::FetchRequest fetchRequest();

  // The full photo, encoded image bytes.
  std::optional<coredata::Bytes> expenseImage() const { return dataValue(kExpenseImage); }
  void setExpenseImage(std::optional<coredata::Bytes> value) { setValue(kExpenseImage, coredata::Value(std::move(value))); }
  // A small rounded copy shown in lists, encoded image bytes.
  std::optional<coredata::Bytes> thumbnail() const { return dataValue(kThumbnail); }
  void setThumbnail(std::optional<coredata::Bytes> value) { setValue(kThumbnail, coredata::Value(std::move(value))); }
  // The expense.
  Expense* expense() const;
  void setExpense(Expense* value);
};

}  // namespace tallify
