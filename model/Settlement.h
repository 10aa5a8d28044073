#pragma once

#include <unordered_map>
#include <vector>

#include "model/DebtTransaction.h"
#include "platform/coredata/ObjectID.h"
#include "platform/foundation/Decimal.h"

namespace tallify {

class Currency;
class Debtor;
class ExpenseTotalsCache;
class Trip;

// Balances of parties by the party's ObjectID; lives for one computation.
using PartyBalances = std::unordered_map<coredata::ObjectID, foundation::Decimal>;

// Each party's getTotalAmountIn(currency, trip) under its ObjectID, in list order (a
// later party with the same ObjectID replaces the earlier value).
PartyBalances partyBalances(const std::vector<Debtor*>& parties, const Currency* currency, const Trip* trip,
                            ExpenseTotalsCache* cache = nullptr);

// The payments that settle the trip's parties in `currency`, in the order they were
// found (callers that show them sort them themselves). Nothing is stored. Every caller
// passes Debtor::settledThreshold() as `threshold`. `cache` may be shared with the other
// amounts of the same screen refresh (see ExpenseTotalsCache); the result is the same.
//
// The parties whose balance in the main currency is not 0 take part ("active", in
// tripParties order); with fewer than two there are no payments. Their balances in
// `currency` are then settled greedily: each round sorts the active parties stably by
// balance, and the lowest (first met among equals) pays the highest (last met among
// equals) the smaller of the two magnitudes, which brings at least one of them to exactly
// 0. Rounds end when each party has once been within `threshold` of 0, or when no party
// below 0 or none above 0 is left. So:
//  - every payment goes from a party below 0 to one above 0, is above 0 and has at most
//    2 decimal places (as the balances do); no rounding happens here;
//  - there are at most n - 1 payments for n active parties, and the computation always
//    ends, also when the balances do not add up to 0 (an expense whose weights are all 0);
//  - when the balances add up to 0, every party ends within `threshold` of 0.
std::vector<DebtTransaction> suggestedTransactions(const foundation::Decimal& threshold, Currency* currency,
                                                   const Trip* trip, ExpenseTotalsCache* cache = nullptr);

}  // namespace tallify
