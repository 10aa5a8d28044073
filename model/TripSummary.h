#pragma once

#include <vector>

#include "platform/foundation/Decimal.h"

namespace tallify {

class Currency;
class Debtor;
class ExpenseTotalsCache;
class Trip;
class TripMember;

// The questions about a whole trip: its parties, its currencies, its spending, the party
// that should pay next and the trip member that books for a party. Every answer is
// computed afresh from the context. "First" and "order" below are the ascending ObjectID
// order of the trip's to-many sets.

// The trip's parties, each once: every Group that a trip member of the trip belongs to
// (by the trip member's own `group`), in the order of their first trip member, then the
// Member of each trip member without a group, in trip-member order. Empty without a trip.
// The context owns the parties.
std::vector<Debtor*> tripParties(const Trip* trip);

// The currencies offered for payments and shares: the main currency first (when set),
// then each rate's fromCurrency in rate order; duplicates are kept. Empty without a trip.
std::vector<Currency*> tripCurrencies(const Trip* trip);

// The sum of getTotalIn(currency) over the trip's expenses whose type is the context's
// one default (code 0) type; repayments and expenses of any other type, or of no type, do
// not count. 0 without a trip or without a default type. Not rounded. `cache`, when
// given, is shared with the rest of the same computation; the result is the same.
foundation::Decimal tripSpendingTotal(const Currency* currency, const Trip* trip,
                                      ExpenseTotalsCache* cache = nullptr);

// tripSpendingTotal divided by the number of the trip's trip members (whatever their
// weight or group); 0 when there are none. Not rounded. `cache` as for tripSpendingTotal.
foundation::Decimal averagePerMember(const Currency* currency, const Trip* trip,
                                     ExpenseTotalsCache* cache = nullptr);

// The party with the lowest balance in the trip's main currency (the one that owes the
// most); the first met wins a tie. Nothing without parties.
Debtor* suggestedPayer(const Trip* trip, ExpenseTotalsCache* cache = nullptr);

// The trip member that books a payment for `party`: for a Group the first trip member of
// the trip whose `group` it is, for a Member the first whose `member` it is. Nothing when
// there is none, or without a party or trip.
TripMember* tripMemberForParty(const Debtor* party, const Trip* trip);

}  // namespace tallify
