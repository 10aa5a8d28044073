#pragma once

#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "model/Currency.h"
#include "model/CurrencyRate.h"
#include "model/Expense.h"
#include "model/ExpenseType.h"
#include "model/Factories.h"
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

// A trip of 2 to 9 members, some in two groups, for properties that hold on any input;
// the same seed gives the same trip. Expenses are added by the calls below.
struct RandomTrip : MoneyTrip {
  std::mt19937 rng;
  std::vector<TripMember*> members;

  explicit RandomTrip(unsigned seed) : rng(seed) {
    int count = pick(2, 9);
    std::vector<Group*> groups = {group("G1"), group("G2")};
    for (int i = 0; i < count; ++i) {
      int g = pick(0, 3);
      members.push_back(member("M" + std::to_string(i), "1", g < 2 ? groups[g] : nullptr));
    }
  }
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
  foundation::Decimal cents(int low, int high) { return foundation::Decimal::fromMantissa(pick(low, high), -2); }
  TripMember* anyone() { return members[pick(0, static_cast<int>(members.size()) - 1)]; }

  // An expense whose shares are all whole cents, so the balances add up to exactly 0.
  void exactExpense() {
    Expense* e = expense({}, {});
    foundation::Decimal directs;
    foundation::Decimal weights;
    std::vector<std::pair<Participant*, int>> weighted;
    for (TripMember* m : members) {
      if (pick(0, 2) == 0) continue;
      auto q = makeParticipant(m, e, ctx);
      if (pick(0, 4) == 0) {
        foundation::Decimal d = cents(0, 5000);
        q->setIsDirect(1);
        q->setDirectAmount(d);
        directs += d;
      } else {
        int w = pick(1, 3);
        q->setWeight(foundation::Decimal(w));
        weights += foundation::Decimal(w);
      }
    }
    foundation::Decimal total = directs + weights * cents(1, 3000);
    foundation::Decimal first = total.rounded(2);
    if (pick(0, 1) == 0) {
      first = (total * foundation::Decimal::fromMantissa(pick(0, 100), -2)).rounded(2, foundation::RoundingMode::Down);
      addPayerToExpense(anyone(), e, ctx)->setAmount(total - first);
    }
    addPayerToExpense(anyone(), e, ctx)->setAmount(first);
  }

  // Any expense: odd amounts, several currencies, sometimes every weight 0.
  void anyExpense(const std::vector<Currency*>& currencies) {
    Expense* e = expense({}, {});
    bool noWeights = pick(0, 5) == 0;
    for (TripMember* m : members) {
      if (pick(0, 2) == 0) continue;
      auto q = makeParticipant(m, e, ctx);
      if (pick(0, 4) == 0) {
        q->setIsDirect(1);
        q->setDirectAmount(foundation::Decimal::fromMantissa(pick(0, 99999), -3));
        q->setDirectCurrency(currencies[pick(0, static_cast<int>(currencies.size()) - 1)]);
      } else {
        q->setWeight(noWeights ? foundation::Decimal::zero() : foundation::Decimal::fromMantissa(pick(1, 30), -1));
      }
    }
    for (int i = pick(1, 2); i > 0; --i) {
      auto payer = addPayerToExpense(anyone(), e, ctx);
      payer->setAmount(foundation::Decimal::fromMantissa(pick(1, 999999), -3));
      payer->setCurrency(currencies[pick(0, static_cast<int>(currencies.size()) - 1)]);
    }
  }

  // A repayment (the debt-transfer type): one member pays another back, in any currency.
  void repayment(const std::vector<Currency*>& currencies) {
    Expense* e = expense({}, {}, ExpenseType::kDebtTransferCode);
    TripMember* from = anyone();
    TripMember* to = anyone();
    auto payer = addPayerToExpense(from, e, ctx);
    payer->setAmount(cents(1, 50000));
    payer->setCurrency(currencies[pick(0, static_cast<int>(currencies.size()) - 1)]);
    makeParticipant(to, e, ctx)->setWeight(foundation::Decimal::one());
  }
};

}  // namespace tallify::test
