#include "model/ExpenseTotalsCache.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

#include "model/Currency.h"
#include "model/Expense.h"
#include "model/Participant.h"
#include "model/Payer.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "platform/coredata/ManagedObjectContext.h"

namespace tallify {

using foundation::Decimal;

namespace {

size_t mix(size_t seed, const void* p) {
  return seed ^ (std::hash<const void*>()(p) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// A weighted participant's share from its expense's unit: 0 when the expense has no
// weights (never a division by 0) and when the participant has no weight.
Decimal weightedShare(const std::optional<Decimal>& unit, const std::optional<Decimal>& weight) {
  if (!unit || !weight) return Decimal::zero();
  return *unit * *weight;
}

}  // namespace

void readExpenseRows(const Trip& trip, bool participants) {
  coredata::ManagedObjectContext* context = trip.managedObjectContext();
  if (!context) return;
  std::vector<coredata::ManagedObject*> expenses(trip.expenses().begin(), trip.expenses().end());
  if (!participants) {
    context->prefetchToMany(expenses, "payers");
    return;
  }
  // The trip members' rows are mostly the expenses' own: one pass over each table reads both.
  std::vector<coredata::ManagedObject*> members(trip.tripMembers().begin(), trip.tripMembers().end());
  context->prefetchToMany({{expenses, "payers"},
                           {members, "tripMemberAsPayers"},
                           {expenses, "participants"},
                           {members, "tripMemberAsParticipants"}});
}

void readExpensePayers(const std::vector<const Trip*>& trips) {
  coredata::ManagedObjectContext* context = nullptr;
  std::vector<coredata::ManagedObject*> expenses;
  for (const Trip* trip : trips) {
    if (!trip || !trip->managedObjectContext()) continue;
    if (context && trip->managedObjectContext() != context) continue;  // one context per read
    context = trip->managedObjectContext();
    // Each trip's expenses as following the set reads them: through the expense table's
    // link maps, made by the first, which opening a trip's expense list then finds made.
    for (Expense* expense : trip->expenses()) {
      if (expense->hasFaultForRelationshipNamed("payers")) expenses.push_back(expense);
    }
  }
  if (context) context->prefetchToMany(expenses, "payers");
}

size_t ExpenseTotalsCache::KeyHash::operator()(const FactorKey& k) const {
  return mix(mix(mix(0, k.trip), k.from), k.to);
}

size_t ExpenseTotalsCache::KeyHash::operator()(const PairKey& k) const { return mix(mix(0, k.object), k.currency); }

const Decimal& ExpenseTotalsCache::conversionFactor(const Trip* trip, const Currency* from, const Currency* to) {
  FactorKey key{trip, from, to};
  auto it = factors_.find(key);
  if (it == factors_.end()) it = factors_.emplace(key, Currency::conversionFactorFor(trip, from, to)).first;
  return it->second;
}

std::optional<Decimal> ExpenseTotalsCache::convert(const Trip* trip, const Currency* from, const Currency* to,
                                                   const std::optional<Decimal>& amount) {
  if (!amount) return std::nullopt;
  return *amount * conversionFactor(trip, from, to);
}

Decimal ExpenseTotalsCache::totalIn(const Expense& expense, const Currency* currency) {
  Decimal total;
  const Trip* trip = expense.trip();
  for (Payer* payer : expense.payers()) {
    if (auto amount = convert(trip, payer->currency(), currency, payer->amount())) total += *amount;
  }
  return total;
}

Decimal ExpenseTotalsCache::directTotalIn(const Expense& expense, const Currency* currency) {
  Decimal total;
  const Trip* trip = expense.trip();
  for (Participant* participant : expense.participants()) {
    if (!participant->direct()) continue;
    if (auto amount = convert(trip, participant->directCurrency(), currency, participant->directAmount())) {
      total += *amount;
    }
  }
  return total;
}

const std::optional<Decimal>& ExpenseTotalsCache::weightedUnit(const Expense& expense, const Currency* currency) {
  PairKey key{&expense, currency};
  auto it = units_.find(key);
  if (it != units_.end()) return it->second;
  std::optional<Decimal> unit;
  const Weights& w = weights(expense);
  if (!(w.totalWeight == Decimal::zero())) {
    Decimal direct = w.someDirect ? directTotalIn(expense, currency) : Decimal::zero();
    unit = (totalIn(expense, currency) - direct) / w.totalWeight;
  }
  return units_.emplace(key, unit).first->second;
}

const ExpenseTotalsCache::Weights& ExpenseTotalsCache::weights(const Expense& expense) {
  auto it = weights_.find(&expense);
  if (it != weights_.end()) return it->second;
  // The sum as Expense::totalWeight adds it, noting direct participants on the way.
  Weights w;
  for (Participant* participant : expense.participants()) {
    if (participant->direct()) {
      w.someDirect = true;
    } else if (auto weight = participant->weight()) {
      w.totalWeight += *weight;
    }
  }
  return weights_.emplace(&expense, w).first->second;
}

std::optional<Decimal> ExpenseTotalsCache::share(const Participant& participant, const Currency* currency) {
  Expense* expense = participant.expense();
  if (participant.direct()) {
    return convert(expense ? expense->trip() : nullptr, participant.directCurrency(), currency,
                   participant.directAmount());
  }
  if (!expense) return std::nullopt;
  return weightedShare(weightedUnit(*expense, currency), participant.weight());
}

const ExpenseTotalsCache::MemberSums* ExpenseTotalsCache::memberSums(const TripMember& tripMember,
                                                                     const Currency* currency) {
  const Trip* trip = tripMember.trip();
  if (!trip) return nullptr;
  const TripRows& rows = tripRows(*trip);
  auto index = rows.indexOf.find(&tripMember);
  if (index == rows.indexOf.end()) return nullptr;
  PairKey key{trip, currency};
  auto it = trips_.find(key);
  if (it == trips_.end()) it = trips_.emplace(key, sumTrip(rows, currency)).first;
  const std::optional<MemberSums>& sums = it->second[index->second];
  return sums ? &*sums : nullptr;
}

// One walk over the trip's expenses in their order, noting each payer and participant
// row as the sums read it. A trip member's rows usually arrive in their own order (rows
// are made expense by expense); when one does not, or when the trip member has rows
// outside the trip's expenses, its sums are left to the row walk, since a different
// order of 38-digit additions could differ in the last digit.
const ExpenseTotalsCache::TripRows& ExpenseTotalsCache::tripRows(const Trip& trip) {
  if (auto found = rows_.find(&trip); found != rows_.end()) return found->second;
  TripRows t;
  t.trip = &trip;
  readExpenseRows(trip, true);
  for (TripMember* member : trip.tripMembers()) {
    if (t.indexOf.emplace(member, static_cast<uint32_t>(t.members.size())).second) t.members.push_back(member);
  }
  const size_t n = t.members.size();
  std::vector<int64_t> lastPayer(n, std::numeric_limits<int64_t>::min());
  std::vector<int64_t> lastParticipant(n, std::numeric_limits<int64_t>::min());
  std::vector<size_t> payers(n, 0), participants(n, 0);
  t.complete.assign(n, true);
  // The row's member index, counting the row and checking its order; kNone for a deleted
  // row or one of a trip member outside the trip.
  auto memberOf = [&](const coredata::ManagedObject& row, const TripMember* member, std::vector<int64_t>& last,
                      std::vector<size_t>& count) -> uint32_t {
    if (row.isDeleted()) return kNone;
    auto it = t.indexOf.find(member);
    if (it == t.indexOf.end()) return kNone;
    const uint32_t m = it->second;
    ++count[m];
    const int64_t key = row.objectID().key();
    if (key <= last[m]) t.complete[m] = false;
    last[m] = key;
    return m;
  };

  // Sized first: a large trip's lists are never copied while they grow.
  size_t payerRows = 0, participantRows = 0;
  for (Expense* expense : trip.expenses()) {
    payerRows += expense->payers().size();
    participantRows += expense->participants().size();
  }
  t.payers.reserve(payerRows);
  t.shares.reserve(participantRows);
  t.expenses.reserve(trip.expenses().size());
  auto at = [](const auto& list) { return static_cast<uint32_t>(list.size()); };

  for (Expense* expense : trip.expenses()) {
    ExpenseRows e{};
    e.expense = expense;
    e.trip = expense->trip();
    e.payers = at(t.payers);
    for (Payer* payer : expense->payers()) {
      t.payers.push_back(Priced{memberOf(*payer, payer->tripMember(), lastPayer, payers), payer->currency(),
                                payer->amount()});
    }
    e.payersEnd = at(t.payers);
    e.directs = at(t.directs);
    e.shares = at(t.shares);
    e.weightValues = at(t.weightValues);
    for (Participant* participant : expense->participants()) {
      const uint32_t m = memberOf(*participant, participant->tripMember(), lastParticipant, participants);
      if (participant->direct()) {
        e.weights.someDirect = true;
        t.shares.push_back(Share{m, kDirect | at(t.directs)});
        t.directs.push_back(Priced{m, participant->directCurrency(), participant->directAmount()});
        continue;
      }
      e.weightedMember = e.weightedMember || m != kNone;
      uint32_t slot = kNone;
      if (auto weight = participant->weight()) {
        e.weights.totalWeight += *weight;
        // Equal weights give equal shares: each distinct weight is multiplied once.
        auto begin = t.weightValues.begin() + e.weightValues;
        auto same = std::find(begin, t.weightValues.end(), *weight);
        slot = static_cast<uint32_t>(same - t.weightValues.begin());
        if (same == t.weightValues.end()) t.weightValues.push_back(*weight);
      }
      t.shares.push_back(Share{m, slot});
    }
    e.directsEnd = at(t.directs);
    e.sharesEnd = at(t.shares);
    e.weightValuesEnd = at(t.weightValues);
    t.expenses.push_back(e);
  }
  for (size_t m = 0; m < n; ++m) {
    if (payers[m] != t.members[m]->tripMemberAsPayers().size() ||
        participants[m] != t.members[m]->tripMemberAsParticipants().size()) {
      t.complete[m] = false;
    }
  }
  return rows_.emplace(&trip, std::move(t)).first->second;
}

// Every member's sums in one currency, adding each row exactly as TripMember's own sums
// add it: the same conversions and shares, added in the same order. Each expense's total,
// direct total and weighted unit are made here once, from the values added to the
// members, exactly as totalIn, directTotalIn and weightedUnit make them.
ExpenseTotalsCache::TripSums ExpenseTotalsCache::sumTrip(const TripRows& t, const Currency* currency) {
  std::vector<MemberSums> running(t.members.size());
  // The factors into `currency` of the trip's own expenses; a trip has few currencies.
  std::vector<std::pair<const Currency*, const Decimal*>> factors;
  auto factor = [&](const Trip* trip, const Currency* from) -> const Decimal& {
    if (trip != t.trip) return conversionFactor(trip, from, currency);
    for (const auto& [c, f] : factors) {
      if (c == from) return *f;
    }
    const Decimal& f = conversionFactor(trip, from, currency);
    factors.emplace_back(from, &f);
    return f;
  };
  std::vector<std::optional<Decimal>> directs;  // each direct row's converted amount
  std::vector<Decimal> shares;                  // each distinct weight's share

  for (const ExpenseRows& e : t.expenses) {
    Decimal total;
    for (uint32_t i = e.payers; i < e.payersEnd; ++i) {
      const Priced& row = t.payers[i];
      if (!row.amount) continue;
      const Decimal amount = *row.amount * factor(e.trip, row.currency);
      total += amount;
      if (row.member != kNone) running[row.member].paid += amount;
    }
    directs.assign(e.directsEnd - e.directs, std::nullopt);
    Decimal directTotal;
    for (uint32_t i = e.directs; i < e.directsEnd; ++i) {
      const Priced& row = t.directs[i];
      if (!row.amount) continue;
      const Decimal& amount = directs[i - e.directs].emplace(*row.amount * factor(e.trip, row.currency));
      directTotal += amount;
    }
    shares.clear();
    if (e.weightedMember) {
      PairKey key{e.expense, currency};
      auto unit = units_.find(key);
      if (unit == units_.end()) {
        std::optional<Decimal> made;
        if (!(e.weights.totalWeight == Decimal::zero())) {
          made = (total - (e.weights.someDirect ? directTotal : Decimal::zero())) / e.weights.totalWeight;
        }
        unit = units_.emplace(key, made).first;
      }
      for (uint32_t w = e.weightValues; w < e.weightValuesEnd; ++w) {
        shares.push_back(weightedShare(unit->second, t.weightValues[w]));
      }
    }
    for (uint32_t i = e.shares; i < e.sharesEnd; ++i) {
      const Share& row = t.shares[i];
      if (row.member == kNone) continue;
      Decimal& owed = running[row.member].owed;
      if (row.slot != kNone && (row.slot & kDirect) != 0) {
        if (const auto& amount = directs[(row.slot & ~kDirect) - e.directs]) owed += *amount;
      } else {
        owed += row.slot == kNone ? Decimal::zero() : shares[row.slot - e.weightValues];
      }
    }
  }

  TripSums sums(t.members.size());
  for (size_t m = 0; m < t.members.size(); ++m) {
    if (t.complete[m]) sums[m] = running[m];
  }
  return sums;
}

}  // namespace tallify
