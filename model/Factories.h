#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/Decimal.h"

namespace tallify {

class Currency;
class CurrencyRate;
class DebtTransaction;
class Expense;
class Member;
class Payer;
class Trip;
class TripMember;

// The objects of one new expense with every value the rest of the application expects.
// Each factory inserts into the context it is given and answers the new object, which the
// context owns; with no context, or when an object the new one belongs to (its trip, its
// expense, its trip member) is not a live object of it (canOwnIn), it answers nothing and
// touches nothing. None of them
// saves: the caller saves or keeps the changes in its undo group. Dates are the Clock's
// "now", read separately for each date. An object the context cannot make (its table has
// no key left, which the context's next save reports) makes the factory answer nothing,
// leaving no part of the expense behind.

// A new payer of `expense` for `tripMember`: amount 0, currency = the expense trip's main
// currency. It joins the expense's payers by its `expense`.
std::shared_ptr<Payer> addPayerToExpense(TripMember* tripMember, Expense* expense,
                                         coredata::ManagedObjectContext* context);

// A new ordinary expense (the default type, code 0; no type when the context has none)
// of `trip` named `name`, created and dated now, with one weighted participant per trip
// member of the trip (makeParticipant: its defaultWeight, the main currency, not direct)
// and no payers.
std::shared_ptr<Expense> makeNewExpense(const std::string& name, Trip* trip, coredata::ManagedObjectContext* context);

// A new repayment (the debt-transfer type, code 1) of `trip` that books `transaction`:
// created and dated now, named "EXPENSE_TRANSFER_TITLE" and commented
// "EXPENSE_TRANSFER_COMMENT" (each localized and filled with the paying and the
// receiving party's names), with
//  - one payer, the trip member that books for fromMember (tripMemberForParty), paying
//    `amount` (the transaction's amount when absent or 0) in `currency` (the
//    transaction's when absent);
//  - one weighted participant, the trip member that books for toMember, who bears the
//    whole amount: its weight is its defaultWeight when that is above 0, else 1.
// Nothing, with nothing inserted, when the context is absent, either party has no trip
// member in the trip, or the context has no debt-transfer type.
std::shared_ptr<Expense> makeTransferExpense(Trip* trip, const DebtTransaction& transaction,
                                             const std::optional<foundation::Decimal>& amount, Currency* currency,
                                             coredata::ManagedObjectContext* context);

// Takes `expense`, not saved yet, out of its context again with its payers and
// participants, so that no later save writes any of them (a repayment whose save failed, a
// half-made expense).
void withdrawExpense(Expense& expense);

// A new exchange rate of `trip` for `from`, waiting for the user's value: rate 1 from
// `from` to the trip's main currency, among the trip's rates.
std::shared_ptr<CurrencyRate> makeCurrencyRate(Currency* from, Trip* trip, coredata::ManagedObjectContext* context);

// The member of each trip member of `trip`, in trip-member order, not sorted (a trip
// member without a member adds nothing). Empty without a trip.
std::vector<Member*> membersOfTrip(const Trip* trip);

}  // namespace tallify
