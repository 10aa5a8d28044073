#include <gtest/gtest.h>

#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "model/ExpenseTotalsCache.h"
#include "model/Factories.h"
#include "model/Settlement.h"
#include "model/TripSummary.h"
#include "tests/model/MoneyTestSupport.h"

namespace tallify::test {
namespace {

using foundation::Decimal;

static_assert(!std::is_default_constructible_v<DebtTransaction>, "a payment always names its parties");

Decimal magnitude(const Decimal& d) { return d < Decimal::zero() ? -d : d; }

// A trip of ungrouped members, one per given balance (in that order), made by one
// expense: each member above 0 pays its balance, each below 0 owes its magnitude as a
// direct share. When nobody owes, a participant of weight 0 takes part, so the paid
// amounts are owed by nobody and the balances do not add up to 0.
struct BalancedTrip : MoneyTrip {
  std::vector<TripMember*> members;

  explicit BalancedTrip(const std::vector<const char*>& balances) {
    Expense* e = expense({}, {});
    bool owed = false;
    for (size_t i = 0; i < balances.size(); ++i) {
      TripMember* m = member(std::string(1, static_cast<char>('A' + i)));
      members.push_back(m);
      Decimal b = dec(balances[i]);
      if (b > Decimal::zero()) {
        auto payer = addPayerToExpense(m, e, ctx);
        payer->setAmount(b);
      } else if (b < Decimal::zero()) {
        auto q = makeParticipant(m, e, ctx);
        q->setIsDirect(1);
        q->setDirectAmount(-b);
        owed = true;
      }
    }
    if (!owed) makeParticipant(members[0], e, ctx)->setWeight(Decimal::zero());
  }
  Debtor* party(size_t i) const { return members[i]->member(); }
};

std::string describe(const std::vector<DebtTransaction>& payments) {
  std::string out;
  for (const auto& p : payments) {
    out += p.fromMember()->name().value_or("?") + ">" + p.toMember()->name().value_or("?") + " " +
           p.amount().description() + ";";
  }
  return out;
}

TEST(SettlementTest, SuggestedPaymentsOfTheTable) {
  struct Case {
    std::vector<const char*> balances;
    const char* payments;
  };
  for (const Case& c : std::vector<Case>{
           {{"60", "-30", "-30"}, "B>A 30;C>A 30;"},
           {{"50", "10", "-60"}, "C>A 50;C>B 10;"},
           {{"10.00", "-5.00", "-4.99"}, "B>A 5;C>A 4.99;"},  // A keeps its 0.01
           {{"5", "0", "0"}, ""},
           {{"0.01", "-0.01"}, ""},
           {{"25", "-25"}, "B>A 25;"},
           {{"-25", "25"}, "A>B 25;"},
           {{"50", "40"}, ""},  // nobody owes: the paid amounts are owed by nobody
           {{"-50", "-40", "0"}, ""},
           // Each party counts once towards the end of the rounds, so M pays its last cents.
           {{"10.01", "-10", "5.01", "-5", "2.01", "-2", "-0.03"},
            "B>A 10;D>C 5;F>E 2;G>E 0.01;G>C 0.01;"},
       }) {
    BalancedTrip t(c.balances);
    auto payments = suggestedTransactions(Debtor::settledThreshold(), t.main(), t.trip);
    EXPECT_EQ(describe(payments), c.payments);
    for (const auto& p : payments) EXPECT_EQ(p.currency().get(), t.main());
  }
}

TEST(SettlementTest, PaysInTheAskedCurrency) {
  BalancedTrip t({"60", "-30", "-30"});
  Currency* usd = t.currency("USD");
  t.rate(usd, dec("1.5"));
  auto payments = suggestedTransactions(Debtor::settledThreshold(), usd, t.trip);
  EXPECT_EQ(describe(payments), "B>A 45;C>A 45;");
  EXPECT_EQ(payments[0].currency().get(), usd);
  EXPECT_TRUE(suggestedTransactions(Debtor::settledThreshold(), usd, nullptr).empty());
}

TEST(SettlementTest, TripQuestions) {
  BalancedTrip t({"-20", "-20", "40"});
  EXPECT_EQ(suggestedPayer(t.trip), t.party(0));
  EXPECT_EQ(suggestedPayer(nullptr), nullptr);

  auto balances = partyBalances(tripParties(t.trip), t.main(), t.trip);
  EXPECT_EQ(balances.size(), 3u);
  EXPECT_EQ(balances.at(t.party(2)->objectID()), dec("40"));

  // Spending counts ordinary expenses only; the average divides by every trip member.
  MoneyTrip s;
  EXPECT_EQ(averagePerMember(s.main(), s.trip), Decimal::zero());
  TripMember* a = s.member("A");
  TripMember* b = s.member("B");
  s.member("C", "5");
  s.expense({{a, "100"}}, {{a}, {b}});
  s.expense({{b, "30"}}, {{a}}, ExpenseType::kDebtTransferCode);
  s.expense({{b, "7"}}, {{a}})->setExpenseType(nullptr);
  EXPECT_EQ(tripSpendingTotal(s.main(), s.trip), dec("100"));
  EXPECT_EQ(averagePerMember(s.main(), s.trip), dec("100") / dec("3"));
  ExpenseTotalsCache shared;  // one cache for both questions: the same answers
  EXPECT_EQ(tripSpendingTotal(s.main(), s.trip, &shared), dec("100"));
  EXPECT_EQ(averagePerMember(s.main(), s.trip, &shared), dec("100") / dec("3"));
  EXPECT_EQ(tripSpendingTotal(s.main(), nullptr), Decimal::zero());

  MoneyTrip eur{"EUR"};
  eur.rate("USD", "1.1");
  eur.rate("GBP", "0.9");
  eur.rate("USD", "1.2");
  std::vector<std::string> codes;
  for (Currency* c : tripCurrencies(eur.trip)) codes.push_back(*c->shortName());
  EXPECT_EQ(codes, (std::vector<std::string>{"EUR", "USD", "GBP", "USD"}));
}

TEST(SettlementTest, PartiesAreTheGroupsAndTheUngroupedMembers) {
  MoneyTrip t;
  Group* g = t.group("G");
  Group* unused = t.group("Unused");
  TripMember* a = t.member("A");
  TripMember* b = t.member("B", "1", g);
  TripMember* c = t.member("C", "1", g);
  a->member()->setGroup(unused);  // the member's own group does not count, its trip member's does
  EXPECT_EQ(tripParties(t.trip), (std::vector<Debtor*>{g, a->member()}));
  EXPECT_EQ(tripMemberForParty(g, t.trip), b);
  EXPECT_EQ(tripMemberForParty(c->member(), t.trip), c);
  EXPECT_EQ(tripMemberForParty(unused, t.trip), nullptr);
  EXPECT_EQ(tripMemberForParty(a->member(), nullptr), nullptr);
  EXPECT_TRUE(tripParties(nullptr).empty());
}

// --- Properties on random trips (fixed seeds) -------------------------------------------

// Checks what holds for every input and answers the balances after the payments.
PartyBalances checkPayments(const Trip* trip, const Currency* currency, const std::vector<DebtTransaction>& payments,
                            unsigned seed) {
  PartyBalances before = partyBalances(tripParties(trip), currency, trip);
  size_t active = 0;
  for (Debtor* party : tripParties(trip)) active += party->totalIsNotZeroFor(trip) ? 1 : 0;
  EXPECT_LE(payments.size(), active > 0 ? active - 1 : 0) << "seed " << seed;
  PartyBalances after = before;
  for (const auto& p : payments) {
    EXPECT_GT(p.amount(), Decimal::zero()) << "seed " << seed;
    EXPECT_EQ(p.amount().rounded(2), p.amount()) << "seed " << seed;
    EXPECT_LT(before[p.fromMember()->objectID()], Decimal::zero()) << "seed " << seed;
    EXPECT_GT(before[p.toMember()->objectID()], Decimal::zero()) << "seed " << seed;
    after[p.fromMember()->objectID()] += p.amount();
    after[p.toMember()->objectID()] -= p.amount();
  }
  return after;
}

TEST(SettlementPropertyTest, BalancedTripsSettleEveryParty) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    RandomTrip t(seed);
    for (int i = t.pick(1, 12); i > 0; --i) t.exactExpense();
    Decimal sum;
    for (Debtor* party : tripParties(t.trip)) sum += party->getTotalAmountIn(t.main(), t.trip);
    ASSERT_EQ(sum, Decimal::zero()) << "seed " << seed;

    auto payments = suggestedTransactions(Debtor::settledThreshold(), t.main(), t.trip);
    for (const auto& [id, balance] : checkPayments(t.trip, t.main(), payments, seed)) {
      EXPECT_LE(magnitude(balance), Debtor::settledThreshold()) << "seed " << seed;
    }
    // Booked back into the trip, the payments leave every party at exactly 0.
    for (const auto& p : payments) ASSERT_NE(makeTransferExpense(t.trip, p, std::nullopt, nullptr, t.ctx), nullptr);
    for (Debtor* party : tripParties(t.trip)) {
      EXPECT_EQ(party->getTotalAmountIn(t.main(), t.trip), Decimal::zero()) << "seed " << seed;
    }
    EXPECT_TRUE(suggestedTransactions(Debtor::settledThreshold(), t.main(), t.trip).empty()) << "seed " << seed;
  }
}

TEST(SettlementPropertyTest, AnyTripEndsAndSharedTotalsChangeNoBalance) {
  for (unsigned seed = 100; seed < 140; ++seed) {
    RandomTrip t(seed);
    Currency* usd = t.currency("USD");
    Currency* jpy = t.currency("JPY");
    Currency* bare = t.currency("XXX");  // no rate: at par
    t.rate(usd, dec("1.1"));
    t.rate(jpy, dec("161.37"));
    std::vector<Currency*> currencies = {t.main(), usd, jpy, bare};
    for (int i = t.pick(1, 12); i > 0; --i) t.anyExpense(currencies);
    if (seed % 3 == 0) {  // a participant added later to the oldest expense: rows out of order
      auto late = makeParticipant(t.anyone(), t.trip->expenses()[0], t.ctx);
      late->setWeight(dec("1.5"));
    }
    if (seed % 4 == 0) {  // a row of a trip member in another trip's expense
      auto otherTrip = Trip::initWithContext(t.ctx);
      auto stray = Expense::initWithContext(t.ctx);
      stray->setTrip(otherTrip.get());
      addPayerToExpense(t.anyone(), stray.get(), t.ctx)->setAmount(dec("3"));
      makeParticipant(t.anyone(), stray.get(), t.ctx);
    }

    // One shared cache gives what the share rule gives row by row, also for trip members
    // whose rows the trip-wide pass cannot take in their own order.
    ExpenseTotalsCache shared;
    for (Debtor* party : tripParties(t.trip)) {
      for (Currency* c : currencies) {
        Decimal paid;
        Decimal owed;
        for (TripMember* m : t.trip->tripMembers()) {
          if (!party->includesTripMember(*m)) continue;
          Decimal memberPaid;
          Decimal memberOwed;
          for (Payer* p : m->tripMemberAsPayers()) {
            memberPaid += *Currency::convertToAnotherCurrencyFor(p->expense()->trip(), p->currency(), c, p->amount());
          }
          for (Participant* q : m->tripMemberAsParticipants()) {
            Expense* e = q->expense();
            if (q->direct()) {
              memberOwed += *Currency::convertToAnotherCurrencyFor(e->trip(), q->directCurrency(), c, q->directAmount());
            } else if (!(e->totalWeight() == Decimal::zero())) {
              memberOwed += ((e->getTotalIn(c) - e->directParticipantsTotal(c)) / e->totalWeight()) * *q->weight();
            }
          }
          paid += memberPaid;
          owed += memberOwed;
        }
        EXPECT_EQ(party->getAmountPaidIn(c, t.trip, &shared), paid) << "seed " << seed;
        EXPECT_EQ(party->getAmountParticipatedIn(c, t.trip, &shared), owed) << "seed " << seed;
      }
    }

    for (Currency* c : {t.main(), jpy}) {
      auto payments = suggestedTransactions(Debtor::settledThreshold(), c, t.trip);
      PartyBalances before = partyBalances(tripParties(t.trip), c, t.trip);
      PartyBalances after = checkPayments(t.trip, c, payments, seed);
      Decimal sumBefore;
      Decimal sumAfter;
      for (const auto& [id, b] : before) sumBefore += b;
      for (const auto& [id, b] : after) sumAfter += b;
      EXPECT_EQ(sumBefore, sumAfter) << "seed " << seed;
    }
  }
}

}  // namespace
}  // namespace tallify::test
