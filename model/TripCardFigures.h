#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "platform/coredata/ObjectID.h"
#include "platform/foundation/Decimal.h"

namespace tallify {

class Trip;

// What a trip card shows that is added up over the trip's rows.
struct TripCardFigures {
  size_t expenseCount = 0;            // trip.expenses().size()
  foundation::Decimal spendingTotal;  // tripSpendingTotal(trip.mainCurrency(), &trip)
};

// The figures of each of `trips` (a screenful of trip cards, of one context), by the
// trip's ObjectID, from the stored values of their expenses and of those expenses' payers,
// read for them all in one pass over each table without making objects (see
// ManagedObjectContext::fetchStoredValues). The total is added as tripSpendingTotal adds
// it: the same conversions and additions in the same order (the expenses, and each one's
// payers, in ascending ObjectID order), so the figures are the same to the last digit.
//
// Empty when the store cannot answer for the objects: the context has unsaved changes (or
// no store), the store cannot be read, or a payer names a currency that is gone. The
// caller then walks the objects.
std::map<coredata::ObjectID, TripCardFigures> storedTripCardFigures(const std::vector<const Trip*>& trips);

}  // namespace tallify
