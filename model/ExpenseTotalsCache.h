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

// Reads in the payers of every expense of the trip, and when asked their participants and
// the rows of each trip member, in a few reads of the store for them all: ahead of a walk
// over every expense's rows. Changes nothing that a walk then reads.
void readExpenseRows(const Trip& trip, bool participants);
// The payers of every expense of each of `trips` (a screenful of trip cards), in one read
// of the payer table for them all rather than one for each trip; what is read in already is
// not read again. Changes nothing that a walk then reads.
void readExpensePayers(const std::vector<const Trip*>& trips);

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
  static constexpr uint32_t kDirect = 0x80000000u;
  // A payer or a direct participant of a trip's expense: an amount in a currency.
  struct Priced {
    uint32_t member;  // dense index of its trip member, kNone when it counts for nobody
    const Currency* currency;
    std::optional<foundation::Decimal> amount;
  };
  // A participant of a trip's expense: its member, and where its share comes from:
  // kDirect | the index of its row in `directs`, the index of its weight's value in
  // `weightValues`, or kNone (no weight: a share of 0).
  struct Share {
    uint32_t member;
    uint32_t slot;
  };
  // An expense's rows in the trip's lists, each list in the order the expense holds them.
  struct ExpenseRows {
    const Expense* expense;
    const Trip* trip;  // the expense's own trip, whose rates convert its amounts
    Weights weights;   // added up in the same walk, as weights() adds them
    uint32_t payers, payersEnd;
    uint32_t directs, directsEnd;
    uint32_t shares, sharesEnd;
    uint32_t weightValues, weightValuesEnd;  // each weight value once: equal weights, equal shares
    bool weightedMember;                     // some counted participant shares by weight
  };
  // A trip's rows read once per cache: its members by dense index, its expenses in order.
  struct TripRows {
    const Trip* trip = nullptr;
    std::vector<const TripMember*> members;
    std::unordered_map<const TripMember*, uint32_t> indexOf;
    std::vector<bool> complete;  // the pass meets exactly the member's rows, in their own order
    std::vector<Priced> payers;
    std::vector<Priced> directs;
    std::vector<Share> shares;
    std::vector<foundation::Decimal> weightValues;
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
