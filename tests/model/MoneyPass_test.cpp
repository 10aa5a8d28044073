// The cached money pass against a plain computation kept here: each expense summed on its
// own, in each currency, from the rows, with no cache at all. On random trips (several
// currencies, one of them without a rate, groups, direct and weighted shares, weights of
// 0, repayments, rows out of their order, rows in another trip) every total, balance and
// suggested payment must be exactly the same, digit for digit.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "model/ExpenseTotalsCache.h"
#include "model/Settlement.h"
#include "model/TripSummary.h"
#include "tests/model/MoneyTestSupport.h"

namespace tallify::test {
namespace {

using foundation::Decimal;

Decimal converted(const Trip* trip, const Currency* from, const Currency* to, const std::optional<Decimal>& amount) {
  return amount ? *amount * (Currency::rateFor(trip, to) / Currency::rateFor(trip, from)) : Decimal::zero();
}

// What one participant row owes in `currency`, from its expense's rows.
Decimal owedBy(const Participant& q, const Currency* currency) {
  const Expense& e = *q.expense();
  if (q.direct()) return converted(e.trip(), q.directCurrency(), currency, q.directAmount());
  Decimal total;
  for (Payer* p : e.payers()) {
    if (p->amount()) total += converted(e.trip(), p->currency(), currency, p->amount());
  }
  Decimal direct;
  Decimal weights;
  for (Participant* other : e.participants()) {
    if (other->direct()) {
      if (other->directAmount()) direct += converted(e.trip(), other->directCurrency(), currency, other->directAmount());
    } else if (other->weight()) {
      weights += *other->weight();
    }
  }
  if (weights == Decimal::zero() || !q.weight()) return Decimal::zero();
  return ((total - direct) / weights) * *q.weight();
}

struct Sums {
  Decimal paid;
  Decimal owed;
};

// A party's paid and owed sums: its trip members in the trip's order, each member's rows
// in their own order.
Sums partySums(const Debtor& party, const Trip* trip, const Currency* currency) {
  Sums sums;
  for (TripMember* m : trip->tripMembers()) {
    if (!party.includesTripMember(*m)) continue;
    Sums member;
    for (Payer* p : m->tripMemberAsPayers()) {
      member.paid += converted(p->expense()->trip(), p->currency(), currency, p->amount());
    }
    for (Participant* q : m->tripMemberAsParticipants()) member.owed += owedBy(*q, currency);
    sums.paid += member.paid;
    sums.owed += member.owed;
  }
  return sums;
}

Decimal balanceOf(const Debtor& party, const Trip* trip, const Currency* currency) {
  Sums s = partySums(party, trip, currency);
  Decimal total = s.paid.subtracting(s.owed, foundation::DecimalBehavior::noRaise(foundation::RoundingMode::Plain, 2));
  Decimal magnitude = total < Decimal::zero() ? -total : total;
  return magnitude <= Debtor::settledThreshold() ? Decimal::zero() : total;
}

// The payments as text ("from>to amount;"), settling the balances in `currency` of the
// parties whose balance in the main currency is not 0: the largest debt against the
// largest claim, one round at a time, until everyone is within the threshold.
std::string referencePayments(const Trip* trip, const Currency* currency) {
  std::vector<Debtor*> active;
  for (Debtor* party : tripParties(trip)) {
    if (!(balanceOf(*party, trip, trip->mainCurrency()) == Decimal::zero())) active.push_back(party);
  }
  std::string out;
  if (active.size() < 2) return out;
  std::vector<Decimal> balance;
  for (Debtor* party : active) balance.push_back(balanceOf(*party, trip, currency));
  std::vector<bool> counted(active.size(), false);
  size_t settled = 0;
  auto magnitude = [](const Decimal& d) { return d < Decimal::zero() ? -d : d; };
  while (settled < active.size()) {
    size_t debtor = 0;
    size_t creditor = 0;
    for (size_t i = 0; i < active.size(); ++i) {  // the first lowest, the last highest
      if (balance[i].compare(balance[debtor]) < 0) debtor = i;
      if (balance[i].compare(balance[creditor]) >= 0) creditor = i;
    }
    if (!(balance[debtor] < Decimal::zero()) || !(balance[creditor] > Decimal::zero())) break;
    Decimal amount = std::min(magnitude(balance[debtor]), balance[creditor]);
    balance[debtor] += amount;
    balance[creditor] -= amount;
    out += active[debtor]->objectID().description() + ">" + active[creditor]->objectID().description() + " " +
           amount.description() + ";";
    for (size_t party : {debtor, creditor}) {
      if (!counted[party] && magnitude(balance[party]) <= Debtor::settledThreshold()) {
        counted[party] = true;
        ++settled;
      }
    }
  }
  return out;
}

std::string describeByID(const std::vector<DebtTransaction>& payments) {
  std::string out;
  for (const auto& p : payments) {
    out += p.fromMember()->objectID().description() + ">" + p.toMember()->objectID().description() + " " +
           p.amount().description() + ";";
  }
  return out;
}

struct AnyTrip : RandomTrip {
  std::vector<Currency*> currencies;

  explicit AnyTrip(unsigned seed) : RandomTrip(seed) {
    Currency* usd = currency("USD");
    Currency* jpy = currency("JPY");
    rate(usd, dec("1.0834"));
    rate(jpy, dec("161.37"));
    currencies = {main(), usd, jpy, currency("XXX")};  // XXX has no rate: at par
    for (int i = pick(1, 14); i > 0; --i) {
      if (pick(0, 5) == 0) {
        repayment(currencies);
      } else {
        anyExpense(currencies);
      }
    }
    if (seed % 5 == 0) {  // a participant added later to the oldest expense: rows out of order
      makeParticipant(anyone(), trip->expenses()[0], ctx)->setWeight(dec("1.5"));
    }
    if (seed % 7 == 0) {  // a row of a trip member in another trip's expense
      auto otherTrip = Trip::initWithContext(ctx);
      auto stray = Expense::initWithContext(ctx);
      stray->setTrip(otherTrip.get());
      addPayerToExpense(anyone(), stray.get(), ctx)->setAmount(dec("3"));
      makeParticipant(anyone(), stray.get(), ctx);
    }
  }
};

TEST(MoneyPassTest, TotalsBalancesAndPaymentsEqualThePlainComputation) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    AnyTrip t(seed);
    const std::vector<Debtor*> parties = tripParties(t.trip);
    ExpenseTotalsCache shared;  // one cache for every question, as a screen refresh uses it
    for (Currency* c : t.currencies) {
      PartyBalances balances = partyBalances(parties, c, t.trip, &shared);
      for (Debtor* party : parties) {
        Sums expected = partySums(*party, t.trip, c);
        ASSERT_EQ(party->getAmountPaidIn(c, t.trip, &shared), expected.paid) << "seed " << seed;
        ASSERT_EQ(party->getAmountParticipatedIn(c, t.trip, &shared), expected.owed) << "seed " << seed;
        ASSERT_EQ(balances[party->objectID()], balanceOf(*party, t.trip, c)) << "seed " << seed;
      }
      ASSERT_EQ(describeByID(suggestedTransactions(Debtor::settledThreshold(), c, t.trip, &shared)),
                referencePayments(t.trip, c))
          << "seed " << seed;
    }
  }
}

// The report's refresh: the balances in the main currency and then the payments in a
// second currency, from one fresh cache.
TEST(MoneyPassTest, TheReportsTwoCurrenciesEqualThePlainComputation) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    AnyTrip t(seed);
    Currency* second = t.currencies[1 + seed % 3];
    ExpenseTotalsCache report;
    PartyBalances balances = partyBalances(tripParties(t.trip), t.main(), t.trip, &report);
    std::string payments = describeByID(suggestedTransactions(Debtor::settledThreshold(), second, t.trip, &report));
    for (Debtor* party : tripParties(t.trip)) {
      ASSERT_EQ(balances[party->objectID()], balanceOf(*party, t.trip, t.main())) << "seed " << seed;
    }
    ASSERT_EQ(payments, referencePayments(t.trip, second)) << "seed " << seed;
  }
}

}  // namespace
}  // namespace tallify::test
