#include "model/ExpenseTotalsCache.h"

#include <cstdint>
#include <functional>
#include <limits>

#include "model/Currency.h"
#include "model/Expense.h"
#include "model/Participant.h"
#include "model/Payer.h"
#include "model/Trip.h"
#include "model/TripMember.h"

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
  PairKey key{trip, currency};
  auto it = trips_.find(key);
  if (it == trips_.end()) it = trips_.emplace(key, sumTrip(*trip, currency)).first;
  auto member = it->second.find(&tripMember);
  if (member == it->second.end() || !member->second) return nullptr;
  return &*member->second;
}

// One pass over the trip's expenses in their order, adding each row to its trip member
// exactly as TripMember's own sums add it. A trip member's rows usually arrive in their
// own order (rows are made expense by expense); when one does not, or when the trip
// member has rows outside the trip's expenses, its sums are left to the row walk, since
// a different order of 38-digit additions could differ in the last digit.
ExpenseTotalsCache::TripSums ExpenseTotalsCache::sumTrip(const Trip& trip, const Currency* currency) {
  struct Running {
    MemberSums sums;
    int64_t lastPayer = std::numeric_limits<int64_t>::min();
    int64_t lastParticipant = std::numeric_limits<int64_t>::min();
    size_t payers = 0;
    size_t participants = 0;
    bool inOrder = true;
  };
  auto advance = [](Running& r, int64_t& last, int64_t key) {
    if (key <= last) r.inOrder = false;
    last = key;
  };
  std::unordered_map<const TripMember*, Running> running;
  for (TripMember* member : trip.tripMembers()) running[member];

  for (Expense* expense : trip.expenses()) {
    const Trip* expenseTrip = expense->trip();
    for (Payer* payer : expense->payers()) {
      auto it = running.find(payer->tripMember());
      if (payer->isDeleted() || it == running.end()) continue;
      Running& r = it->second;
      ++r.payers;
      advance(r, r.lastPayer, payer->objectID().key());
      if (auto amount = convert(expenseTrip, payer->currency(), currency, payer->amount())) r.sums.paid += *amount;
    }
    const std::optional<Decimal>* unit = nullptr;  // looked up once per expense
    for (Participant* participant : expense->participants()) {
      auto it = running.find(participant->tripMember());
      if (participant->isDeleted() || it == running.end()) continue;
      Running& r = it->second;
      ++r.participants;
      advance(r, r.lastParticipant, participant->objectID().key());
      if (participant->direct()) {
        auto amount = convert(expenseTrip, participant->directCurrency(), currency, participant->directAmount());
        if (amount) r.sums.owed += *amount;
      } else {
        if (!unit) unit = &weightedUnit(*expense, currency);
        r.sums.owed += weightedShare(*unit, participant->weight());
      }
    }
  }

  TripSums sums;
  for (auto& [member, r] : running) {
    bool complete = r.inOrder && r.payers == member->tripMemberAsPayers().size() &&
                    r.participants == member->tripMemberAsParticipants().size();
    sums.emplace(member, complete ? std::optional<MemberSums>(r.sums) : std::nullopt);
  }
  return sums;
}

}  // namespace tallify
