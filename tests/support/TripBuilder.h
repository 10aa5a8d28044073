#pragma once

// One way to build trips for tests and benchmarks: members, groups, currencies, rates and
// expenses with payers and participants, in whatever context it is given (store-less or
// over a store). Header-only; a target that uses it links the model.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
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
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/base/Date.h"
#include "platform/foundation/Decimal.h"

namespace testsupport {

// A decimal as a test writes it: a text ("12.50"), a Decimal, or none (nullptr,
// std::nullopt). A text that does not parse throws std::invalid_argument, so a typo
// cannot pass for "none".
class TestDecimal {
 public:
  TestDecimal(const char* text) {  // NOLINT: written as a literal
    if (!text) return;
    value_ = foundation::Decimal::parse(text);
    if (!value_) throw std::invalid_argument(std::string("not a decimal: ") + text);
  }
  TestDecimal(std::nullptr_t) {}                                      // NOLINT
  TestDecimal(std::nullopt_t) {}                                      // NOLINT
  TestDecimal(foundation::Decimal value) : value_(value) {}           // NOLINT
  TestDecimal(std::optional<foundation::Decimal> value) : value_(value) {}  // NOLINT

  const std::optional<foundation::Decimal>& value() const { return value_; }
  explicit operator bool() const { return value_.has_value(); }
  // The value; throws std::logic_error when there is none.
  const foundation::Decimal& operator*() const {
    if (!value_) throw std::logic_error("no decimal");
    return *value_;
  }

 private:
  std::optional<foundation::Decimal> value_;
};

// Builds one trip in `ctx`. Every object it makes belongs to the context; nothing is
// saved. Expense types are not seeded here: seed them first (ExpenseType::preloadTypes or
// the first-run step) when expenses are to have a type.
class TripBuilder {
 public:
  // One payer of an expense: `amount` in `currency` (the trip's main currency when absent).
  struct Paid {
    tallify::TripMember* who;
    TestDecimal amount;
    tallify::Currency* currency = nullptr;
  };
  // One participant: by `weight` (none: no weight), or directly by `directAmount` in
  // `directCurrency` (the trip's main currency when absent) when that is set.
  struct Share {
    tallify::TripMember* who;
    TestDecimal weight = "1";
    TestDecimal directAmount = nullptr;
    tallify::Currency* directCurrency = nullptr;
  };

  coredata::ManagedObjectContext* const ctx;
  tallify::Trip* const trip;

  // A new trip named `name` whose main currency is the currency `mainCode` (found or made,
  // see currency()).
  TripBuilder(coredata::ManagedObjectContext& context, const std::string& name, const std::string& mainCode)
      : ctx(&context), trip(newTrip(context, name)) {
    trip->setMainCurrency(currency(mainCode));
  }
  // A new trip named `name` in `main` (none: no main currency).
  TripBuilder(coredata::ManagedObjectContext& context, const std::string& name, tallify::Currency* main)
      : ctx(&context), trip(newTrip(context, name)) {
    trip->setMainCurrency(main);
  }
  // Adds to the existing `existing`.
  TripBuilder(coredata::ManagedObjectContext& context, tallify::Trip* existing) : ctx(&context), trip(existing) {}

  tallify::Currency* main() const { return trip->mainCurrency(); }

  // The trip's creation and last-change dates.
  TripBuilder& createdAt(foundation::Date when) {
    trip->setCreationDate(when);
    return *this;
  }
  TripBuilder& changedAt(foundation::Date when) {
    trip->setModificationDate(when);
    return *this;
  }

  // The context's currency with `code`, or nullptr.
  static tallify::Currency* findCurrency(coredata::ManagedObjectContext& context, const std::string& code) {
    coredata::FetchRequest request = tallify::Currency::fetchRequest();
    request.setPredicate(coredata::key("shortName") == code);
    auto found = context.fetch<tallify::Currency>(request);
    return found.empty() ? nullptr : found.front().get();
  }
  // The currency with `code`, made (named `code`) when the context has none.
  tallify::Currency* currency(const std::string& code) {
    if (auto* found = findCurrency(*ctx, code)) return found;
    auto made = tallify::Currency::initWithContext(ctx);
    made->setShortName(code);
    made->setName(code);
    return made.get();
  }

  // A rate of the trip: `value` units of `from` make one unit of the main currency.
  tallify::CurrencyRate* rate(tallify::Currency* from, TestDecimal value) {
    auto r = tallify::CurrencyRate::initWithContext(ctx);
    r->setFromCurrency(from);
    r->setToCurrency(main());
    r->setRate(value.value());
    r->setTrip(trip);
    return r.get();
  }
  tallify::CurrencyRate* rate(const std::string& code, TestDecimal value) { return rate(currency(code), value); }

  // A new group named `name`.
  tallify::Group* group(const std::string& name) {
    auto g = tallify::Group::initWithContext(ctx);
    g->setName(name);
    return g.get();
  }

  // A new member `name` of default weight `defaultWeight` in `inGroup`, and its trip
  // member in the trip (TripMember::initWithMember: weight and group copied).
  tallify::TripMember* member(const std::string& name, TestDecimal defaultWeight = "1",
                              tallify::Group* inGroup = nullptr) {
    auto m = tallify::Member::initWithContext(ctx);
    m->setName(name);
    m->setDefaultWeight(defaultWeight.value());
    m->setGroup(inGroup);
    return tallify::TripMember::initWithMember(m.get(), trip, ctx).get();
  }

  // A new expense of the trip of the type with `typeCode` (none when the context has no
  // such type), without name or dates, with exactly the given payers and participants.
  tallify::Expense* expense(const std::vector<Paid>& paid, const std::vector<Share>& shares,
                            int64_t typeCode = tallify::ExpenseType::kDefaultCode) {
    auto e = tallify::Expense::initWithContext(ctx);
    e->setTrip(trip);
    e->setExpenseType(type(typeCode));
    for (const Paid& p : paid) {
      auto payer = tallify::Payer::initWithContext(ctx);
      payer->setTripMember(p.who);
      payer->setAmount(p.amount.value());
      payer->setCurrency(p.currency ? p.currency : main());
      payer->setExpense(e.get());
    }
    for (const Share& s : shares) {
      auto q = tallify::Participant::initWithContext(ctx);
      q->setTripMember(s.who);
      q->setExpense(e.get());
      q->setWeight(s.weight.value());
      q->setIsDirect(s.directAmount ? 1 : 0);
      if (s.directAmount) q->setDirectAmount(s.directAmount.value());
      q->setDirectCurrency(s.directCurrency ? s.directCurrency : main());
    }
    return e.get();
  }

  // An expense as the expense editor starts one (makeNewExpense: named `name`, dated now,
  // every trip member sharing by its default weight) paid by `payer` alone (addPayerToExpense)
  // with `amount` in the main currency; a repayment (the debt-transfer type) when asked.
  tallify::Expense* editorExpense(const std::string& name, tallify::TripMember* payer, TestDecimal amount,
                                  bool repayment = false) {
    auto e = tallify::makeNewExpense(name, trip, ctx);
    auto p = tallify::addPayerToExpense(payer, e.get(), ctx);
    p->setAmount(amount.value());
    if (repayment) e->setExpenseType(type(tallify::ExpenseType::kDebtTransferCode));
    return e.get();
  }

 private:
  static tallify::Trip* newTrip(coredata::ManagedObjectContext& context, const std::string& name) {
    auto t = tallify::Trip::initWithContext(&context);
    t->setName(name);
    return t.get();
  }

  // The type with `code`, looked up once per builder.
  tallify::ExpenseType* type(int64_t code) {
    auto it = types_.find(code);
    if (it == types_.end()) it = types_.emplace(code, tallify::ExpenseType::getByCode(code, ctx).get()).first;
    return it->second;
  }

  std::map<int64_t, tallify::ExpenseType*> types_;
};

}  // namespace testsupport
