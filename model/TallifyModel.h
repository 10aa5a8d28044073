#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/ManagedObjectModel.h"

namespace tallify {

// The managed object model "Tallify": the twelve entities of the expense-sharing data
// (Trip, Expense, Payer, Participant, TripMember, the abstract Debtor with Member and
// Group, Currency, CurrencyRate, ExpenseType, ExpenseImage), each represented by the class
// of the same name.
//
// Every attribute and relationship is optional, with no default value. Delete rules:
// a trip takes its expenses, trip members and rates with it; an expense its payers,
// participants and image; a member its trip members; everything else is nullified (a
// deleted group leaves its members and trip members without a group). The stored
// `groupName` of Member and TripMember follows `group.name`. Computed keys:
// Expense "expensDateTimeTrimmed", Participant "direct", TripMember "groupNameOrNil" and
// "groupNameAsString", Member "GroupName".
class TallifyModel {
 public:
  static constexpr const char* kName = "Tallify";
  static constexpr int64_t kVersion = 1;

  // The model, built on first use and shared for the life of the process. Thread-safe.
  static const std::shared_ptr<const coredata::ManagedObjectModel>& shared();

  // A new object of entity `entityName` in `context`, as its class T; nothing when the
  // context is absent or is not over shared().
  template <class T>
  static std::shared_ptr<T> insert(coredata::ManagedObjectContext* context, std::string_view entityName) {
    if (!context || &context->model() != shared().get()) return nullptr;
    return std::static_pointer_cast<T>(context->insertNewObjectForEntityForName(entityName));
  }
};

}  // namespace tallify
