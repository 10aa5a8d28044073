/*
 * Computes expense totals, payer names and participant shares, and creates default participants.
 * Cacheable amounts go through ExpenseTotalsCache: a method called without a cache builds a
 * throwaway one, so it runs the same code as cached passes. A participant's share is either its
 * own direct amount converted, or its weight times the expense's weighted unit.
 */
#include "model/AmountFormatter.h"
#include "model/Currency.h"
#include "model/Expense.h"
#include "model/ExpenseTotalsCache.h"
#include "model/Member.h"
#include "model/Owners.h"
#include "model/Participant.h"
#include "model/Payer.h"
#include "model/Trip.h"
#include "model/TripMember.h"

namespace tallify {

using foundation::Decimal;

// --- Expense ---------------------------------------------------------------------------

Decimal Expense::getTotalIn(const Currency* currency) const {
  // A fresh cache for each call runs the same totalIn code that longer cached computations use, so
  // the totals agree.
  ExpenseTotalsCache cache;
  return cache.totalIn(*this, currency);
}

Decimal Expense::totalPaidInMainCurrency() const {
  Decimal total;
  for (Payer* payer : payers()) {
    // Payers with no amount, and conversions that give nothing, are both skipped; the sum is
    // rounded to two places only once, after every payer has been added.
    if (!payer->amount()) continue;
    if (auto amount = Currency::convertToDefaultCurrencyFor(trip(), payer->currency(), payer->amount())) {
      total += *amount;
    }
  }
  return total.rounded(2, foundation::RoundingMode::Plain);
}

bool Expense::payersShareOneCurrency() const {
  auto all = payers();
  // An expense with no payers counts as sharing one currency; the callers below check for empty
  // themselves before reading all[0].
  if (all.empty()) return true;
  Currency* first = all[0]->currency();
  for (Payer* payer : all) {
    // Currencies are compared as pointers, so two payers match only when they refer to the same
    // Currency object.
    if (payer->currency() != first) return false;
  }
  return true;
}

Currency* Expense::displayCurrency() const {
  auto all = payers();
  // The common payer currency, else the trip's main currency, else null when there is no trip.
  if (!all.empty() && payersShareOneCurrency()) return all[0]->currency();
  Trip* t = trip();
  return t ? t->mainCurrency() : nullptr;
}

std::string Expense::totalText() const {
  auto all = payers();
  // A common currency shows the unrounded total in that currency; mixed currencies show the
  // rounded total in the trip's main currency. A failed format becomes an empty string.
  if (!all.empty() && payersShareOneCurrency()) {
    Currency* common = all[0]->currency();
    return AmountFormatter::formatAmount(getTotalIn(common), common).value_or("");
  }
  Trip* t = trip();
  return AmountFormatter::formatAmount(totalPaidInMainCurrency(), t ? t->mainCurrency() : nullptr).value_or("");
}

std::string Expense::payerNames() const {
  std::string names;
  bool first = true;
  for (const std::string& name : payerNameList()) {
    if (!first) names += ", ";
    first = false;
    names += name;
  }
  return names;
}

std::vector<std::string> Expense::payerNameList() const {
  std::vector<std::string> names;
  for (Payer* payer : payers()) {
    TripMember* tripMember = payer->tripMember();
    Member* member = tripMember ? tripMember->member() : nullptr;
    // A payer missing its trip member or member still adds an empty name, so the list stays
    // aligned with payers().
    names.push_back(member ? member->name().value_or("") : "");
  }
  return names;
}

// True for an expense with no participants.
bool Expense::allParticipantsDirect() const {
  for (Participant* participant : participants()) {
    if (!participant->direct()) return false;
  }
  return true;
}

// False for an expense with no participants.
bool Expense::someParticipantDirect() const {
  for (Participant* participant : participants()) {
    if (participant->direct()) return true;
  }
  return false;
}

Decimal Expense::directParticipantsTotal(const Currency* currency) const {
  ExpenseTotalsCache cache;
  return cache.directTotalIn(*this, currency);
}

Decimal Expense::totalWeight() const {
  Decimal total;
  for (Participant* participant : participants()) {
    // Direct participants take their own amounts, so they are left out of the weight; weightless
    // participants add nothing.
    if (participant->direct()) continue;
    if (auto weight = participant->weight()) total += *weight;
  }
  return total;
}

// --- Participant -----------------------------------------------------------------------

std::optional<Decimal> Participant::participantShare(const Currency* currency, ExpenseTotalsCache* cache) const {
  ExpenseTotalsCache local;
  // The caller's cache when one is given, else a cache local to this call.
  return (cache ? *cache : local).share(*this, currency);
}

std::string Participant::participantShareText(const Currency* currency, ExpenseTotalsCache* cache) const {
  auto share = participantShare(currency, cache);
  std::optional<Decimal> rounded;
  // Only an existing share is rounded to two places; no share formats as an empty string.
  if (share) rounded = share->rounded(2, foundation::RoundingMode::Plain);
  return AmountFormatter::formatAmount(rounded, currency).value_or("");
}

bool Participant::hasZeroShare() const {
  // A direct participant never counts as a zero share. A weighted share that is missing or not
  // above zero does.
  if (direct()) return false;
  Expense* e = expense();
  auto share = participantShare(e ? e->displayCurrency() : nullptr);
  return !share || !(*share > Decimal::zero());
}

std::shared_ptr<Participant> makeParticipant(TripMember* tripMember, Expense* expense,
                                             coredata::ManagedObjectContext* context) {
  // Returns null when canOwnIn rejects either object for the context, or when insertion fails.
  if (!canOwnIn(expense, context) || !canOwnIn(tripMember, context)) return nullptr;
  auto participant = Participant::initWithContext(context);
  if (!participant) return nullptr;
  participant->setTripMember(tripMember);
  participant->setExpense(expense);
  // Defaults: the trip member's default weight, the trip's main currency for direct amounts, and
  // not direct.
  participant->setWeight(tripMember ? tripMember->defaultWeight() : std::nullopt);
  Trip* trip = expense ? expense->trip() : nullptr;
  participant->setDirectCurrency(trip ? trip->mainCurrency() : nullptr);
  participant->setIsDirect(0);
  return participant;
}

}  // namespace tallify
