#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "model/Currency.h"
#include "model/CurrencyRate.h"
#include "model/Expense.h"
#include "model/ExpenseType.h"
#include "model/Group.h"
#include "model/Member.h"
#include "model/Participant.h"
#include "model/Payer.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/TripBuilder.h"

namespace foundation {
// Decimals in test failures read as numbers.
inline void PrintTo(const Decimal& d, std::ostream* out) { *out << d.description(); }
}  // namespace foundation

namespace tallify::test {

inline foundation::Decimal dec(const char* text) { return *foundation::Decimal::parse(text); }

// The decimal a test wrote (see testsupport::TestDecimal); throws when there is none.
inline foundation::Decimal dec(const testsupport::TestDecimal& d) { return *d; }

// The context a MoneyTrip owns, made (with the expense types) before its builder.
struct MemoryContextHolder {
  std::shared_ptr<coredata::ManagedObjectContext> context = memoryContext();
  coredata::ManagedObjectContext& seeded() {
    ExpenseType::preloadTypes(context.get());
    return *context;
  }
};

// A trip named "Trip" in a store-less context with seeded expense types, built with the
// shared trip builder (currency, rate, group, member, expense). Every object is owned by
// the context.
class MoneyTrip : public MemoryContextHolder, public testsupport::TripBuilder {
 public:
  explicit MoneyTrip(const char* mainCode = "EUR")
      : TripBuilder(seeded(), "Trip", mainCode) {}
};

}  // namespace tallify::test
