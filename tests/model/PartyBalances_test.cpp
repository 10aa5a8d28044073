/*
 * Checks a party's money figures in a trip against small hand-worked trips. A party is a member or
 * a group, and its figures come from the payer and participant rows of its trip members.
 * Repayments are expenses of the debt-transfer type, which the accessors report separately.
 * Balances are rounded plain to cents, and a magnitude up to the settled threshold reads as 0.
 * Each test builds its own store-less trip, so no state is shared between tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "model/TripSummary.h"
#include "tests/model/MoneyTestSupport.h"

namespace tallify::test {
namespace {

using foundation::Decimal;

// Paid minus owed over all of the party's rows, in the trip's main currency.
Decimal balance(const Debtor* party, const MoneyTrip& t) { return party->getTotalAmountIn(t.main(), t.trip); }

// Three equal shares of 90 are 30 each. A paid 90 and owes 30, so A's balance is 60. B and C each
// owe 30, so their balances are -30.
TEST(PartyBalancesTest, ExpenseThenRepaymentMovesBothBalancesTowardsZero) {
  MoneyTrip t;
  TripMember* a = t.member("A");
  TripMember* b = t.member("B");
  TripMember* c = t.member("C");
  t.expense({{a, "90"}}, {{a}, {b}, {c}});
  EXPECT_EQ(balance(a->member(), t), dec("60"));
  EXPECT_EQ(balance(b->member(), t), dec("-30"));
  EXPECT_EQ(balance(c->member(), t), dec("-30"));

  // B pays A back 30. B's paid 30 now matches B's owed 30, so B's balance is 0. A's owed share
  // grows by the 30 received, so A's balance becomes 90 - 60 = 30.
  t.expense({{b, "30"}}, {{a, "1", "30"}}, ExpenseType::kDebtTransferCode);
  EXPECT_EQ(balance(a->member(), t), dec("30"));
  EXPECT_EQ(balance(b->member(), t), Decimal::zero());
  EXPECT_EQ(balance(c->member(), t), dec("-30"));
  EXPECT_FALSE(b->member()->totalIsNotZeroFor(t.trip));
  EXPECT_TRUE(c->member()->totalIsNotZeroFor(t.trip));

  const Debtor* partyA = a->member();
  const Debtor* partyB = b->member();
  struct Case {
    Decimal value;
    const char* expected;
  };
  // The repayment appears in both the full and the split figures. All of B's 30 paid was paid
  // back, so nothing remains excluding paybacks. A's 60 owed is the 30 share plus the 30 received.
  // With a null trip, the paid figure is 0.
  for (const Case& x : {Case{partyB->getAmountPaidIn(t.main(), t.trip), "30"},
                        Case{partyB->getAmountPaidBackIn(t.main(), t.trip), "30"},
                        Case{partyB->getAmountPaidExcludingPaidBackIn(t.main(), t.trip), "0"},
                        Case{partyB->getAmountParticipatedIn(t.main(), t.trip), "30"},
                        Case{partyA->getAmountReceiveInRepaymentsIn(t.main(), t.trip), "30"},
                        Case{partyA->getAmountParticipatedExcludingPayBacksIn(t.main(), t.trip), "30"},
                        Case{partyA->getAmountParticipatedIn(t.main(), t.trip), "60"},
                        Case{partyA->getAmountPaidIn(t.main(), nullptr), "0"}}) {
    EXPECT_EQ(x.value, dec(x.expected));
  }
}

TEST(PartyBalancesTest, BalancesRoundPlainToCentsAndACentCountsAsSettled) {
  struct Case {
    const char* paidByX;   // X pays, Y owes it all
    const char* owedByX;   // Y pays, X owes it all
    const char* expected;  // X's balance
  };
  // X's balance is paid minus owed, rounded plain to cents. For example, 10.005 becomes 10.01, and
  // 0.014 becomes 0.01, which is within a cent and therefore settled at 0. 0.015 rounds to 0.02,
  // which counts as not settled.
  for (const Case& c : {Case{"0.004", "0", "0"}, Case{"0", "0.01", "0"}, Case{"0.01", "0", "0"},
                        Case{"0.02", "0", "0.02"}, Case{"10.005", "0", "10.01"}, Case{"0", "10.005", "-10.01"},
                        Case{"0.014", "0", "0"}, Case{"0.015", "0", "0.02"}}) {
    MoneyTrip t;
    TripMember* x = t.member("X");
    TripMember* y = t.member("Y");
    t.expense({{x, c.paidByX}}, {{y}});
    t.expense({{y, c.owedByX}}, {{x}});
    EXPECT_EQ(balance(x->member(), t), dec(c.expected)) << c.paidByX << " / " << c.owedByX;
    EXPECT_EQ(x->member()->totalIsNotZeroFor(t.trip), dec(c.expected) != Decimal::zero());
  }
}

// Family holds A and B. A pays 12.50 for C, and C pays 4.25 for B, so Family's balance is 12.50 -
// 4.25 = 8.25.
TEST(PartyBalancesTest, AGroupSumsTheTripMembersStoredInIt) {
  MoneyTrip t;
  Group* family = t.group("Family");
  Group* friends = t.group("Friends");
  TripMember* a = t.member("A", "1", family);
  TripMember* b = t.member("B", "1", family);
  TripMember* c = t.member("C");
  t.expense({{a, "12.50"}}, {{c}});
  t.expense({{c, "4.25"}}, {{b}});
  EXPECT_EQ(balance(family, t), dec("8.25"));
  // B moves to another group after joining the trip: the trip member still says Family.
  b->member()->setGroup(friends);
  EXPECT_EQ(balance(family, t), dec("8.25"));
  EXPECT_EQ(balance(friends, t), Decimal::zero());
  EXPECT_EQ(family->getAmountPaidIn(t.main(), t.trip), dec("12.50"));
  EXPECT_EQ(family->getAmountParticipatedIn(t.main(), t.trip), dec("4.25"));
}

// For each party, the four lists taken together must equal exactly the payer and participant rows
// of its trip members. Each row appears once in either the repayment list or the ordinary list.
TEST(PartyBalancesTest, TheListsSplitEveryPartyRowIntoRepaymentsAndTheRest) {
  MoneyTrip t;
  Group* g = t.group("G");
  TripMember* a = t.member("A", "1", g);
  TripMember* b = t.member("B", "1", g);
  TripMember* c = t.member("C");
  t.expense({{a, "10"}, {c, "5"}}, {{a}, {b}, {c}});
  t.expense({{b, "3"}}, {{c, "1", "3"}}, ExpenseType::kDebtTransferCode);
  t.expense({{c, "4"}}, {{a}}, ExpenseType::kDebtTransferCode);
  Expense* untyped = t.expense({{b, "2"}}, {{b}});
  // With its type cleared, this expense must land in the ordinary lists.
  untyped->setExpenseType(nullptr);  // no type: an ordinary expense

  for (const Debtor* party : tripParties(t.trip)) {
    std::multiset<Payer*> payers;
    std::multiset<Participant*> participants;
    for (Payer* p : party->getPaidForExpensesforTrip(t.trip)) payers.insert(p);
    for (Payer* p : party->getPaidRepaymentsforTrip(t.trip)) {
      EXPECT_EQ(p->expense()->expenseType()->code(), 1);
      payers.insert(p);
    }
    for (Participant* p : party->getParticipatedInExpensesforTrip(t.trip)) participants.insert(p);
    for (Participant* p : party->getReceivedInRepaymentsforTrip(t.trip)) {
      EXPECT_EQ(p->expense()->expenseType()->code(), 1);
      participants.insert(p);
    }
    std::multiset<Payer*> allPayers;
    std::multiset<Participant*> allParticipants;
    for (TripMember* m : t.trip->tripMembers()) {
      if (!party->includesTripMember(*m)) continue;
      for (Payer* p : m->tripMemberAsPayers()) allPayers.insert(p);
      for (Participant* p : m->tripMemberAsParticipants()) allParticipants.insert(p);
    }
    EXPECT_EQ(payers, allPayers) << party->name().value_or("");
    EXPECT_EQ(participants, allParticipants) << party->name().value_or("");
  }
  // G's received repayment is A's share of C's payment of 4.
  EXPECT_EQ(g->getPaidForExpensesforTrip(t.trip).size(), 2u);  // A's 10 and B's untyped 2
  EXPECT_EQ(g->getPaidRepaymentsforTrip(t.trip).size(), 1u);
  EXPECT_EQ(g->getReceivedInRepaymentsforTrip(t.trip).size(), 1u);
  EXPECT_TRUE(g->getPaidForExpensesforTrip(nullptr).empty());
}

TEST(PartyBalancesTest, TripMembersWithRowsMayNotBeDeletedAndNewOnesCopyTheMember) {
  MoneyTrip t;
  Group* g = t.group("G");
  TripMember* a = t.member("A", "2.5", g);
  TripMember* b = t.member("B");
  TripMember* c = t.member("C");
  EXPECT_EQ(a->defaultWeight(), dec("2.5"));
  EXPECT_EQ(a->group(), g);
  EXPECT_EQ(a->trip(), t.trip);
  // Asking again for A's member in this trip, with a null last argument, yields no trip member.
  EXPECT_EQ(TripMember::initWithMember(a->member(), t.trip, nullptr), nullptr);
  t.expense({{c, "1"}}, {{a}});
  // A has a participant row and C has a payer row, so neither may be deleted. B has no rows, so B
  // may be deleted.
  EXPECT_FALSE(a->isDeletionAllowed());
  EXPECT_TRUE(b->isDeletionAllowed());
  EXPECT_FALSE(c->isDeletionAllowed());
}

}  // namespace
}  // namespace tallify::test
