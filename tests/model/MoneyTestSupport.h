#pragma once

#include <initializer_list>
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

namespace foundation {
// Decimals in test failures read as numbers.
inline void PrintTo(const Decimal& d, std::ostream* out) { *out << d.description(); }
}  // namespace foundation

namespace tallify::test {

inline foundation::Decimal dec(const char* text) { return *foundation::Decimal::parse(text); }

// A trip in a store-less context with seeded expense types, and short ways to add its
// currencies, rates, members and expenses. Every object is owned by the context.
class MoneyTrip {
 public:
  struct Paid {
    TripMember* who;
    const char* amount;
    Currency* currency = nullptr;  // the main currency when absent
  };
  struct Share {
    TripMember* who;
    const char* weight = "1";               // nullptr: no weight
    const char* directAmount = nullptr;     // set: a direct participant
    Currency* directCurrency = nullptr;     // the main currency when absent
  };

  std::shared_ptr<coredata::ManagedObjectContext> context = memoryContext();
  coredata::ManagedObjectContext* ctx = context.get();
  Trip* trip = nullptr;

  explicit MoneyTrip(const char* mainCode = "EUR") {
    ExpenseType::preloadTypes(ctx);
    trip = Trip::initWithContext(ctx).get();
    trip->setName("Trip");
    trip->setMainCurrency(currency(mainCode));
  }

  Currency* main() const { return trip->mainCurrency(); }

  // The currency with `code`, made on first use.
  Currency* currency(const std::string& code) {
    coredata::FetchRequest request = Currency::fetchRequest();
    request.setPredicate(coredata::key("shortName") == code);
    auto found = ctx->fetch<Currency>(request);
    if (!found.empty()) return found.front().get();
    auto c = Currency::initWithContext(ctx);
    c->setShortName(code);
    c->setName(code);
    return c.get();
  }

  CurrencyRate* rate(Currency* from, std::optional<foundation::Decimal> value) {
    auto r = CurrencyRate::initWithContext(ctx);
    r->setFromCurrency(from);
    r->setToCurrency(main());
    r->setRate(value);
    r->setTrip(trip);
    return r.get();
  }
  CurrencyRate* rate(const std::string& code, const char* value) { return rate(currency(code), dec(value)); }

  Group* group(const std::string& name) {
    auto g = Group::initWithContext(ctx);
    g->setName(name);
    return g.get();
  }

  // A new member `name` in the trip, in `inGroup` (on both the member and its trip member).
  TripMember* member(const std::string& name, const char* defaultWeight = "1", Group* inGroup = nullptr) {
    auto m = Member::initWithContext(ctx);
    m->setName(name);
    m->setDefaultWeight(dec(defaultWeight));
    m->setGroup(inGroup);
    return TripMember::initWithMember(m.get(), trip, ctx).get();
  }

  Expense* expense(std::initializer_list<Paid> paid, std::initializer_list<Share> shares,
                   int64_t typeCode = ExpenseType::kDefaultCode) {
    auto e = Expense::initWithContext(ctx);
    e->setTrip(trip);
    e->setExpenseType(ExpenseType::getByCode(typeCode, ctx).get());
    for (const Paid& p : paid) {
      auto payer = Payer::initWithContext(ctx);
      payer->setTripMember(p.who);
      payer->setAmount(dec(p.amount));
      payer->setCurrency(p.currency ? p.currency : main());
      payer->setExpense(e.get());
    }
    for (const Share& s : shares) {
      auto q = Participant::initWithContext(ctx);
      q->setTripMember(s.who);
      q->setExpense(e.get());
      q->setWeight(s.weight ? std::optional(dec(s.weight)) : std::nullopt);
      q->setIsDirect(s.directAmount ? 1 : 0);
      if (s.directAmount) q->setDirectAmount(dec(s.directAmount));
      q->setDirectCurrency(s.directCurrency ? s.directCurrency : main());
    }
    return e.get();
  }
};

}  // namespace tallify::test
