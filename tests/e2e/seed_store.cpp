// Writes the browser tests' store into an app home through the application's own code:
// the first-run seeding (currencies, expense types, "firstRun"), then three trips.
//
//   e2e_seed_store --home DIR
//
// The trips, newest change first (as the list must show them):
//   "<b>&amp;"  2026-01-10 11:00 UTC, USD, no members, no expenses    -> 0 USD, count 0
//   "Alps"      2026-01-10 10:00 UTC, EUR, Anna and Bert, two expenses
//               (120.50 + 30) and one repayment of 20                -> 150.5 EUR, count 3
//   "Lisbon"    2026-01-10 09:00 UTC, EUR, Carla, one expense of 12.345 -> 12.35 EUR, count 1

#include <cstdio>
#include <cstring>
#include <string>

#include "app/AppDelegate.h"
#include "model/Currency.h"
#include "model/Expense.h"
#include "model/ExpenseType.h"
#include "model/Factories.h"
#include "model/Member.h"
#include "model/Payer.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "platform/foundation/AppHome.h"

using namespace tallify;

namespace {

coredata::ManagedObjectContext* context = nullptr;

Currency* currency(const std::string& code) {
  for (auto& c : context->fetch<Currency>(Currency::fetchRequest())) {
    if (c->shortName() == code) return c.get();
  }
  std::fprintf(stderr, "seed: no currency %s\n", code.c_str());
  std::exit(1);
}

// 2026-01-10 at `hour`:00 UTC.
foundation::Date at(int hour) { return foundation::Date::fromTimeIntervalSince1970(1768003200.0 + hour * 3600.0); }

Trip* trip(const std::string& name, int hour, const std::string& code) {
  auto t = Trip::initWithContext(context);
  t->setName(name);
  t->setCreationDate(at(hour));
  t->setModificationDate(at(hour));
  t->setMainCurrency(currency(code));
  return t.get();
}

TripMember* member(Trip* t, const std::string& name) {
  auto m = Member::initWithContext(context);
  m->setName(name);
  m->setDefaultWeight(foundation::Decimal(1));
  return TripMember::initWithMember(m.get(), t, context).get();
}

Expense* expense(Trip* t, const std::string& name, TripMember* payer, const std::string& amount) {
  auto e = makeNewExpense(name, t, context);
  auto p = addPayerToExpense(payer, e.get(), context);
  p->setAmount(foundation::Decimal::parse(amount));
  return e.get();
}

}  // namespace

int main(int argc, char** argv) {
  std::string home;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--home") == 0) home = argv[i + 1];
  }
  if (home.empty()) {
    std::fprintf(stderr, "usage: e2e_seed_store --home DIR\n");
    return 2;
  }
  foundation::AppHome::setCurrent(home);
  auto delegate = std::make_shared<AppDelegate>();
  delegate->runFirstRunStep();
  context = delegate->persistentContainer()->viewContext().get();

  trip("<b>&amp;", 11, "USD");

  Trip* alps = trip("Alps", 10, "EUR");
  TripMember* anna = member(alps, "Anna");
  TripMember* bert = member(alps, "Bert");
  expense(alps, "Hotel", anna, "120.50");
  expense(alps, "Dinner", bert, "30");
  Expense* repayment = expense(alps, "Repayment", bert, "20");
  repayment->setExpenseType(ExpenseType::getDebtTransferExpenseType(context).get());

  Trip* lisbon = trip("Lisbon", 9, "EUR");
  expense(lisbon, "Tram", member(lisbon, "Carla"), "12.345");

  // The factories date what they make "now": keep the trips' own change dates.
  alps->setModificationDate(at(10));
  lisbon->setModificationDate(at(9));
  delegate->saveContext();
  std::printf("seeded 3 trips into %s\n", home.c_str());
  return 0;
}
