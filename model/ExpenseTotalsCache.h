#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Decimal.h"

namespace tallify {

class Currency;
class Expense;
class Participant;
class Trip;
class TripMember;

// Remembers, for the length of one computation (a balance pass over every party, a
// settlement, one screen refresh), what the amounts of a trip are built from: each
// conversion factor between two currencies, each expense's weighted unit, and each trip
// member's paid and owed sums per currency. The trip's payer and participant rows are
// read from the objects once per cache (members as dense indices); each currency's sums
// then cost one pass over those rows, computing each expense's total, unit and shares
// once, instead of re-summing every expense for every participant.
//
// Every value is computed exactly as the uncached operations compute it: the same
// operations on the same values in the same order. A trip member's sums are taken from
// the trip-wide pass only when that pass met exactly the trip member's rows in their own
// order (ascending ObjectID); otherwise its rows are walked one by one. So results with
// and without a cache are identical.
//
// Keys are object pointers: a cache is valid only while no payer, participant, rate,
// expense, trip member or trip changes; make a new one for each computation and drop it
// after. Not thread-safe (like the context whose objects it reads).
class ExpenseTotalsCache {
 public:
  ExpenseTotalsCache() = default;
  ExpenseTotalsCache(const ExpenseTotalsCache&) = delete;
  ExpenseTotalsCache& operator=(const ExpenseTotalsCache&) = delete;

  // Currency::conversionFactorFor(trip, from, to), computed once per triple.
  const foundation::Decimal& conversionFactor(const Trip* trip, const Currency* from, const Currency* to);
  // `amount` x conversionFactor(trip, from, to); nothing without an amount.
  [[nodiscard]] std::optional<foundation::Decimal> convert(const Trip* trip, const Currency* from, const Currency* to,
                                                           const std::optional<foundation::Decimal>& amount);

  // The expense's getTotalIn(currency) and directParticipantsTotal(currency).
  foundation::Decimal totalIn(const Expense& expense, const Currency* currency);
  foundation::Decimal directTotalIn(const Expense& expense, const Currency* currency);
  // What one unit of weight owes of `expense` in `currency`:
  //   (getTotalIn(currency) - directParticipantsTotal(currency)) / totalWeight,
  // dividing as the weighted share does; nothing when totalWeight is 0 (every weighted
  // share is then 0). Computed once per expense and currency.
  const std::optional<foundation::Decimal>& weightedUnit(const Expense& expense, const Currency* currency);
  // Participant::participantShare(currency) from the cached values.
  std::optional<foundation::Decimal> share(const Participant& participant, const Currency* currency);

  // A trip member's unfiltered sums in one currency.
  struct MemberSums {
    foundation::Decimal paid;  // TripMember::getAmountPaidIn
    foundation::Decimal owed;  // TripMember::getAmountParticipatedIn
  };
  // The trip member's sums, from one pass over the trip's rows in that currency (made on
  // the first call for that trip and currency); nothing when the pass cannot reproduce
  // them row for row (the caller then walks the trip member's rows), or without a trip.
  const MemberSums* memberSums(const TripMember& tripMember, const Currency* currency);

 private:
  struct FactorKey {
    const void* trip;
    const void* from;
    const void* to;
    bool operator==(const FactorKey&) const = default;
  };
  struct PairKey {
    const void* object;
    const void* currency;
    bool operator==(const PairKey&) const = default;
  };
  struct KeyHash {
    size_t operator()(const FactorKey& k) const;
    size_t operator()(const PairKey& k) const;
  };
  // What every currency's unit of an expense needs: totalWeight, and whether any
  // participant is direct (without one, directParticipantsTotal is 0 in every currency).
  struct Weights {
    foundation::Decimal totalWeight;
    bool someDirect = false;
  };

  static constexpr uint32_t kNone = UINT32_MAX;
  // One payer or participant row of a trip's expense, as the sums read it.
  struct Row {
    uint32_t member;  // dense index of its trip member, kNone when it counts for nobody
    uint32_t weight;  // a weighted participant: index into its expense's distinct weights, or kNone
    const Currency* currency;                   // of the amount (payer, direct participant)
    std::optional<foundation::Decimal> amount;  // payer amount or direct amount
    bool direct;
  };
  // An expense's rows: payers in [begin, payersEnd), participants in [payersEnd, end).
  struct ExpenseRows {
    const Expense* expense;
    const Trip* trip;  // the expense's own trip, whose rates convert its amounts
    uint32_t begin, payersEnd, end;
    bool weightedMember;  // some counted participant shares by weight
    const Weights* weights;
    std::vector<foundation::Decimal> distinctWeights;  // each weight value once, in first-seen order
  };
  // A trip's rows read once per cache: its members by dense index, its expenses in order.
  struct TripRows {
    const Trip* trip = nullptr;
    std::vector<const TripMember*> members;
    std::unordered_map<const TripMember*, uint32_t> indexOf;
    std::vector<bool> complete;  // the pass meets exactly the member's rows, in their own order
    std::vector<Row> rows;
    std::vector<ExpenseRows> expenses;
  };
  using TripSums = std::vector<std::optional<MemberSums>>;  // by dense member index

  const Weights& weights(const Expense& expense);
  const TripRows& tripRows(const Trip& trip);
  TripSums sumTrip(const TripRows& rows, const Currency* currency);

  std::unordered_map<FactorKey, foundation::Decimal, KeyHash> factors_;
  std::unordered_map<const Expense*, Weights> weights_;
  std::unordered_map<PairKey, std::optional<foundation::Decimal>, KeyHash> units_;
  std::unordered_map<const Trip*, TripRows> rows_;
  std::unordered_map<PairKey, TripSums, KeyHash> trips_;
};

}  // namespace tallify
