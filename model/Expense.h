#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/Location.h"
#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/ToManySet.h"
#include "platform/base/Date.h"
#include "platform/foundation/Decimal.h"

namespace tallify {

class Currency;
class ExpenseImage;
class ExpenseType;
class Participant;
class Payer;
class Trip;

// One expense, or one repayment between two parties (told apart by its expense type).
// Objects are made by a context (initWithContext) and owned by it; see coredata::ManagedObject.
class Expense : public coredata::ManagedObject {
 public:
  // The slots of the entity's attributes and relationships, in the model's order.
  enum Attribute : size_t { kName, kComment, kCreationDate, kExpenseDate, kLocation };
  enum ToOne : size_t { kExpenseImage, kExpenseType, kTrip };
  enum ToMany : size_t { kParticipants, kPayers };

  // A new Expense inserted into `context`, with no attribute or relationship set; nothing
  // when the context is absent or not over the Tallify model.
  static std::shared_ptr<Expense> initWithContext(coredata::ManagedObjectContext* context);
  // A request for entity "Expense": no predicate, no sort.
  static coredata::FetchRequest fetchRequest();

  // The title.
  std::optional<std::string> name() const { return stringValue(kName); }
  void setName(std::optional<std::string> value) { setValue(kName, coredata::Value(std::move(value))); }
  // A free comment.
  std::optional<std::string> comment() const { return stringValue(kComment); }
  void setComment(std::optional<std::string> value) { setValue(kComment, coredata::Value(std::move(value))); }
  // When it was created.
  std::optional<foundation::Date> creationDate() const { return dateValue(kCreationDate); }
  void setCreationDate(std::optional<foundation::Date> value) { setValue(kCreationDate, coredata::Value(std::move(value))); }
  // When it took place (the expense list groups by its day).
  std::optional<foundation::Date> expenseDate() const { return dateValue(kExpenseDate); }
  void setExpenseDate(std::optional<foundation::Date> value) { setValue(kExpenseDate, coredata::Value(std::move(value))); }
  // Where the expense was recorded; none when absent or when the stored value is not a
  // location.
  std::optional<Location> location() const;
  void setLocation(const std::optional<Location>& location);
  // `expenseDate` as a medium-style date without time in the current locale and time zone,
  // so every expense of one calendar day gives the same text; none without a date. Also
  // readable as the key "expensDateTimeTrimmed" (the expense list's section key).
  std::optional<std::string> expensDateTimeTrimmed() const;
  // The photo; none when there is none.
  ExpenseImage* expenseImage() const;
  void setExpenseImage(ExpenseImage* value);
  // Ordinary expense (code 0) or repayment (code 1).
  ExpenseType* expenseType() const;
  void setExpenseType(ExpenseType* value);
  // The trip it belongs to.
  Trip* trip() const;
  void setTrip(Trip* value);
  // Who shares it (in ascending ObjectID order).
  coredata::ToManySet<Participant> participants() const;
  void addParticipantsObject(Participant* value);
  void removeParticipantsObject(Participant* value);
  // Who paid it and how much (in ascending ObjectID order).
  coredata::ToManySet<Payer> payers() const;
  void addPayersObject(Payer* value);
  void removePayersObject(Payer* value);

  // --- Totals (ExpenseTotals.cpp). Payers without an amount and direct participants
  // without a directAmount are skipped; conversions use the expense's trip.

  // The sum of every payer's amount converted into `currency` by the general conversion
  // (Currency::convertToAnotherCurrencyFor); 0 without payers. Not rounded.
  foundation::Decimal getTotalIn(const Currency* currency) const;
  // The sum of every payer's amount converted into the trip's main currency by
  // Currency::convertToDefaultCurrencyFor (a currency without a rate adds 0), rounded
  // plain to 2 places.
  foundation::Decimal totalPaidInMainCurrency() const;
  // True without payers, or when every payer's currency is the very object of the first's.
  bool payersShareOneCurrency() const;
  // The payers' common currency when there is at least one payer and they share one;
  // otherwise the trip's main currency. Nothing when that is absent.
  Currency* displayCurrency() const;
  // The total as lists and the editor show it: with a common payer currency c,
  // getTotalIn(c) formatted with c; otherwise totalPaidInMainCurrency() formatted with the
  // main currency (AmountFormatter::formatAmount). "" when that currency is absent.
  std::string totalText() const;
  // The paying members' names joined by ", " in payer order; "" without payers. A payer
  // without a member or name adds "".
  std::string payerNames() const;
  // The same names one by one, in payer order ("" for a payer without a member or name).
  std::vector<std::string> payerNameList() const;
  // True when no participant is weighted (also with no participants).
  bool allParticipantsDirect() const;
  // True when at least one participant is direct.
  bool someParticipantDirect() const;
  // The sum of the direct participants' directAmounts converted into `currency`; 0 when
  // there are none. Not rounded.
  foundation::Decimal directParticipantsTotal(const Currency* currency) const;
  // The sum of the weights of the weighted participants that have one; 0 when none.
  foundation::Decimal totalWeight() const;
};

}  // namespace tallify
