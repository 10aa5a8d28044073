/*
 * Tests how an expense's total is split among its participants. Direct participants take their
 * fixed amounts first, and the rest is shared by the weights of the others, all converted through
 * the trip's rates. It also checks which currency an expense displays, its total and share texts,
 * and the payer names. Every test runs in the en_US locale, set before and reset after each one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "model/ExpenseTotalsCache.h"
#include "platform/foundation/Locale.h"
#include "tests/model/MoneyTestSupport.h"

namespace tallify::test {
namespace {

using foundation::Decimal;

class ExpenseTotalsTest : public ::testing::Test {
 protected:
  MoneyTrip t{"EUR"};
  TripMember* a = t.member("Ann");
  TripMember* b = t.member("Ben");
  TripMember* c = t.member("Cy");

  void SetUp() override { foundation::Locale::setCurrent(foundation::Locale("en_US")); }
  void TearDown() override { foundation::Locale::resetCurrent(); }
  // Returns the participants as a vector, in the order the tests index them.
  static std::vector<Participant*> rows(Expense* e) { return e->participants().toVector(); }
};

TEST_F(ExpenseTotalsTest, SharesSplitByWeightAfterTheDirectAmounts) {
  struct Case {
    const char* paid;
    std::vector<MoneyTrip::Share> shares;
    std::vector<const char*> expected;
  };
  // Third case traced: the direct amount 40 comes off 100, and the 60 left is split by the other
  // weights 1 and 3 into 15 and 45. The direct row's own weight is not counted.
  std::vector<Case> cases = {
      {"90", {{a, "1"}, {b, "1"}, {c, "1"}}, {"30", "30", "30"}},
      {"90", {{a, "2"}, {b, "1"}, {c, "0"}}, {"60", "30", "0"}},
      {"100", {{a, "1", "40"}, {b, "1"}, {c, "3"}}, {"40", "15", "45"}},
      {"90", {{a, "0"}, {b, "0"}}, {"0", "0"}},                   // nobody owes the total
      {"90", {{a, nullptr}, {b, "1"}}, {"0", "90"}},              // no weight counts 0
      {"10", {{a, "1", "30"}, {b, "1"}}, {"30", "-20"}},          // direct beyond the total
      {"100", {{a, "1"}, {b, "1"}, {c, "1"}}, {"33.333333333333333333333333333333333333",
                                               "33.333333333333333333333333333333333333",
                                               "33.333333333333333333333333333333333333"}},
  };
  // When all weights are zero every share is zero, and a missing weight counts as zero. A direct
  // amount above the total leaves the others a negative share (10 - 30 = -20). A third of 100
  // keeps 38 significant digits.
  for (size_t i = 0; i < cases.size(); ++i) {
    Expense* e = t.expense({{a, cases[i].paid}}, {});
    for (const auto& s : cases[i].shares) {
      auto q = makeParticipant(s.who, e, t.ctx);
      q->setWeight(s.weight ? std::optional(dec(s.weight)) : std::nullopt);
      // The comma operator sets both fields, and only when the case gives a direct amount.
      if (s.directAmount) q->setIsDirect(1), q->setDirectAmount(dec(s.directAmount));
    }
    auto participants = rows(e);
    // A fresh cache for each case; the cached and uncached answers must agree.
    ExpenseTotalsCache cache;
    for (size_t j = 0; j < participants.size(); ++j) {
      EXPECT_EQ(participants[j]->participantShare(t.main()), dec(cases[i].expected[j])) << "case " << i << " row " << j;
      EXPECT_EQ(participants[j]->participantShare(t.main(), &cache), dec(cases[i].expected[j])) << "cached";
    }
  }
}

TEST_F(ExpenseTotalsTest, SharesAndTotalsConvertThroughTheTripRates) {
  Currency* four = t.currency("AAA");
  t.rate(four, dec("4"));
  // Traced: 40 AAA at rate 4 is 10, so the total is 110, or 440 in AAA. The direct 20 AAA is 5,
  // and the remaining 105 is split by weights 1 and 3 out of 4. That gives 26.25 and 78.75, and
  // 78.75 is 315 in AAA.
  Expense* e = t.expense({{a, "100"}, {b, "40", four}}, {{a, "1", "20", four}, {b, "1"}, {c, "3"}});
  EXPECT_EQ(e->getTotalIn(t.main()), dec("110"));
  EXPECT_EQ(e->getTotalIn(four), dec("440"));
  EXPECT_EQ(e->directParticipantsTotal(t.main()), dec("5"));
  EXPECT_EQ(e->totalWeight(), dec("4"));
  auto q = rows(e);
  EXPECT_EQ(q[0]->participantShare(t.main()), dec("5"));
  EXPECT_EQ(q[1]->participantShare(t.main()), dec("26.25"));
  EXPECT_EQ(q[2]->participantShare(four), dec("315"));
  EXPECT_TRUE(e->someParticipantDirect());
  EXPECT_FALSE(e->allParticipantsDirect());
  q[0]->setDirectAmount(std::nullopt);
  // A direct row with no amount has no share and adds nothing to the direct total.
  EXPECT_EQ(q[0]->participantShare(t.main()), std::nullopt);
  EXPECT_EQ(e->directParticipantsTotal(t.main()), Decimal::zero());
}

TEST_F(ExpenseTotalsTest, DisplayCurrencyTotalTextAndPayerNames) {
  Currency* usd = t.currency("USD");
  Currency* gbp = t.currency("GBP");
  t.rate(usd, dec("1.25"));
  Expense* none = t.expense({}, {{a}});
  // With no payers the total is zero, and the display falls back to the main currency.
  EXPECT_EQ(none->getTotalIn(t.main()), Decimal::zero());
  EXPECT_EQ(none->displayCurrency(), t.main());
  EXPECT_EQ(none->totalText(), "0 EUR");
  EXPECT_EQ(none->payerNames(), "");
  EXPECT_TRUE(none->payersShareOneCurrency());
  EXPECT_TRUE(t.expense({}, {})->allParticipantsDirect());

  Expense* foreign = t.expense({{a, "10.005", usd}, {b, "5", usd}}, {{a}});
  EXPECT_EQ(foreign->displayCurrency(), usd);
  // 10.005 + 5 is 15.005, rounded to 15.01 in the one currency the payers share.
  EXPECT_EQ(foreign->totalText(), "15.01 USD");
  EXPECT_EQ(foreign->payerNames(), "Ann, Ben");

  // Mixed currencies: the main-currency total, rounded; a currency without a rate adds 0
  // there while the general conversion takes it at par.
  Expense* mixed = t.expense({{a, "100", usd}, {b, "10.005"}, {c, "7", gbp}}, {{a}});
  EXPECT_FALSE(mixed->payersShareOneCurrency());
  EXPECT_EQ(mixed->displayCurrency(), t.main());
  // 100 USD at 1.25 is 80, plus 10.005 EUR and nothing for GBP, giving 90.005, which rounds to
  // 90.01. The unrounded total, with GBP at par, is 97.005.
  EXPECT_EQ(mixed->totalPaidInMainCurrency(), dec("90.01"));
  EXPECT_EQ(mixed->totalText(), "90.01 EUR");
  EXPECT_EQ(mixed->getTotalIn(t.main()), dec("97.005"));
}

TEST_F(ExpenseTotalsTest, ShareTextsAndZeroShares) {
  Expense* e = t.expense({{a, "100.005"}}, {{a, "1"}, {b, "1"}, {c, "0"}});
  auto q = rows(e);
  // 100.005 split one to one is 50.0025, printed as 50.
  EXPECT_EQ(q[0]->participantShareText(t.main()), "50 EUR");
  EXPECT_EQ(q[0]->participantShareText(nullptr), "");
  Expense* third = t.expense({{a, "66.67"}}, {{a, "1"}, {b, "1"}});
  EXPECT_EQ(rows(third)[0]->participantShareText(t.main()), "33.34 EUR");  // 33.335 rounds up
  ExpenseTotalsCache cache;  // one cache across rows of different expenses: same texts
  EXPECT_EQ(q[1]->participantShareText(t.main(), &cache), "50 EUR");
  EXPECT_EQ(rows(third)[1]->participantShareText(t.main(), &cache), "33.34 EUR");
  EXPECT_EQ(q[2]->participantShareText(t.main(), &cache), "0 EUR");

  EXPECT_FALSE(q[0]->hasZeroShare());
  EXPECT_TRUE(q[2]->hasZeroShare());
  q[2]->setIsDirect(1);
  q[2]->setDirectAmount(Decimal::zero());
  EXPECT_FALSE(q[2]->hasZeroShare()) << "a direct participant never has a zero share";
  Expense* over = t.expense({{a, "10"}}, {{a, "1", "30"}, {b, "1"}});
  EXPECT_TRUE(rows(over)[1]->hasZeroShare()) << "a negative share counts as zero";
}

}  // namespace
}  // namespace tallify::test
