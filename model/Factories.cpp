/*
 * Builds new expenses, with their payers, participants and exchange rates, inside a managed object
 * context. Each factory first checks with canOwnIn that the objects the new one hangs off are live
 * in that context, then inserts and fills the new object. makeNewExpense and makeTransferExpense
 * build on addPayerToExpense and makeParticipant. When any part cannot be made, they hand the
 * half-built expense to withdrawExpense, so nothing of it is left for a save. Dates come from the
 * current Clock, read once per date.
 */
#include "model/Factories.h"

#include "model/Currency.h"
#include "model/CurrencyRate.h"
#include "model/DebtTransaction.h"
#include "model/Debtor.h"
#include "model/Expense.h"
#include "model/ExpenseType.h"
#include "model/Member.h"
#include "model/Owners.h"
#include "model/Participant.h"
#include "model/Payer.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "model/TripSummary.h"
#include "platform/base/Clock.h"
#include "platform/foundation/StringTable.h"

namespace tallify {

using foundation::Decimal;

namespace {

// Reads the shared Clock on each call, so the creation date and the expense date of one expense
// can differ by the time between two reads.
foundation::Date now() { return foundation::Clock::current()->now(); }

void stampDates(Expense& expense) {
  expense.setCreationDate(now());
  expense.setExpenseDate(now());
}

}  // namespace

std::shared_ptr<Payer> addPayerToExpense(TripMember* tripMember, Expense* expense,
                                         coredata::ManagedObjectContext* context) {
  if (!canOwnIn(expense, context) || !canOwnIn(tripMember, context)) return nullptr;
  auto payer = Payer::initWithContext(context);
  if (!payer) return nullptr;
  payer->setTripMember(tripMember);
  payer->setExpense(expense);
  payer->setAmount(Decimal::zero());
  // The currency comes from the expense's trip; an expense with no trip gives its payer no
  // currency.
  Trip* trip = expense ? expense->trip() : nullptr;
  payer->setCurrency(trip ? trip->mainCurrency() : nullptr);
  return payer;
}

std::shared_ptr<Expense> makeNewExpense(const std::string& name, Trip* trip, coredata::ManagedObjectContext* context) {
  if (!canOwnIn(trip, context)) return nullptr;
  auto expense = Expense::initWithContext(context);
  if (!expense) return nullptr;
  // Without a seeded code-0 type the expense is still made, only with no type; preloadTypes must
  // have run for the type to be set.
  if (auto type = ExpenseType::getDefaultExpenseType(context)) expense->setExpenseType(type.get());
  expense->setTrip(trip);
  expense->setName(name);
  stampDates(*expense);
  if (trip) {
    for (TripMember* tripMember : trip->tripMembers().toVector()) {
      // The first trip member whose participant cannot be made withdraws the whole expense,
      // including the participants already added, so no partial expense stays in the context.
      if (!makeParticipant(tripMember, expense.get(), context)) {
        withdrawExpense(*expense);
        return nullptr;
      }
    }
  }
  return expense;
}

std::shared_ptr<Expense> makeTransferExpense(Trip* trip, const DebtTransaction& transaction,
                                             const std::optional<Decimal>& amount, Currency* currency,
                                             coredata::ManagedObjectContext* context) {
  if (!canOwnIn(trip, context)) return nullptr;
  // Everything that can fail is looked up first, so a failure leaves no half-made
  // repayment in the context.
  TripMember* from = tripMemberForParty(transaction.fromMember().get(), trip);
  TripMember* to = tripMemberForParty(transaction.toMember().get(), trip);
  auto type = ExpenseType::getDebtTransferExpenseType(context);
  // A party with no trip member in the trip, or a context without the debt-transfer type, ends
  // here, before anything is inserted.
  if (!canOwnIn(from, context) || !canOwnIn(to, context) || !type) return nullptr;
  auto expense = Expense::initWithContext(context);
  if (!expense) return nullptr;

  expense->setExpenseType(type.get());
  expense->setTrip(trip);
  stampDates(*expense);
  // Argument 0 is the paying party's name and argument 1 the receiving party's; an absent name
  // becomes "". Title and comment are filled from the same pair.
  std::vector<foundation::FormatArg> names = {transaction.fromMember()->name().value_or(""),
                                              transaction.toMember()->name().value_or("")};
  expense->setName(foundation::localizedStringWithFormat("EXPENSE_TRANSFER_TITLE", names));
  expense->setComment(foundation::localizedStringWithFormat("EXPENSE_TRANSFER_COMMENT", names));

  auto payer = addPayerToExpense(from, expense.get(), context);
  // The participant is tried only when the payer was made. Either failure withdraws the expense
  // together with whichever rows already exist.
  auto participant = payer ? makeParticipant(to, expense.get(), context) : nullptr;
  if (!participant) {
    withdrawExpense(*expense);
    return nullptr;
  }
  // Example: with `amount` absent or 0 and a transaction of 25, the payer pays 25; with `amount`
  // 10 it pays 10.
  payer->setAmount(amount && !amount->isZero() ? *amount : transaction.amount());
  payer->setCurrency(currency ? currency : transaction.currency().get());

  // The receiver is the only participant and must bear the whole amount, so it needs a
  // weight above 0: with a default weight of 0 it would owe nothing and the debt would
  // stay on the books.
  auto weight = to->defaultWeight();
  participant->setWeight(weight && *weight > Decimal::zero() ? *weight : Decimal::one());
  // isDirect 0 keeps the receiver weighted. As the only participant, its share is the total
  // divided by its own weight, times that weight, which is the whole total.
  participant->setIsDirect(0);
  return expense;
}

void withdrawExpense(Expense& expense) {
  // An expense no longer in a context is left as it is.
  auto* context = expense.managedObjectContext();
  if (!context) return;
  // All rows are gathered before any delete, so the loops do not walk the payer and participant
  // sets while deletions may be changing them.
  std::vector<coredata::ManagedObject*> rows;
  for (Payer* payer : expense.payers()) rows.push_back(payer);
  for (Participant* participant : expense.participants()) rows.push_back(participant);
  for (auto* row : rows) context->deleteObject(row);
  context->deleteObject(&expense);
  // Applies the queued deletions in the context at once, instead of waiting for a later pass.
  context->processPendingChanges();
}

std::shared_ptr<CurrencyRate> makeCurrencyRate(Currency* from, Trip* trip, coredata::ManagedObjectContext* context) {
  if (!canOwnIn(trip, context)) return nullptr;
  auto rate = CurrencyRate::initWithContext(context);
  if (!rate) return nullptr;
  rate->setFromCurrency(from);
  rate->setToCurrency(trip->mainCurrency());
  rate->setRate(Decimal::one());
  rate->setTrip(trip);
  // The trip is set on the rate and the rate is also added to the trip's own rates, so both sides
  // hold the link.
  trip->addCurrencyRatesObject(rate.get());
  return rate;
}

std::vector<Member*> membersOfTrip(const Trip* trip) {
  std::vector<Member*> members;
  if (!trip) return members;
  for (TripMember* tripMember : trip->tripMembers()) {
    if (Member* member = tripMember->member()) members.push_back(member);
  }
  return members;
}

bool Member::isDeletionAllowed() const {
  // Stops at the first trip member that refuses deletion. A member with no trip members passes the
  // loop and answers true.
  for (TripMember* tripMember : tripMembers()) {
    if (!tripMember->isDeletionAllowed()) return false;
  }
  return true;
}

}  // namespace tallify
