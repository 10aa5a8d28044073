/*
 * Tests the factory functions that make expenses, payers, participants, currency rates and
 * repayment expenses, and the checks for trip membership and member deletion. The fixture pins a
 * manual clock so creation dates are known, plus a string table with the transfer title and
 * comment formats; both are cleared after each test. Later tests check that a factory answers
 * nothing and leaves no row behind when its owner is gone or when the store has no key left for a
 * row it needs.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/Factories.h"
#include "model/DebtTransaction.h"
#include "model/Settlement.h"
#include "model/TripSummary.h"
#include "platform/base/Clock.h"
#include "platform/foundation/StringTable.h"
#include "platform/coredata/CoreDataError.h"
#include "tests/model/MoneyTestSupport.h"
#include "tests/support/TemporaryAppHome.h"

namespace tallify::test {
namespace {

using foundation::Decimal;

class FactoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::Clock::setCurrent(clock);
    foundation::StringTable::setShared(std::make_shared<foundation::StringTable>(
        std::map<std::string, std::string, std::less<>>{{"EXPENSE_TRANSFER_TITLE", "%@ paid %@"},
                                                        {"EXPENSE_TRANSFER_COMMENT", "From %@ to %@"}}));
  }
  void TearDown() override {
    foundation::Clock::setCurrent(nullptr);
    foundation::StringTable::setShared(nullptr);
  }
  std::shared_ptr<foundation::ManualClock> clock = std::make_shared<foundation::ManualClock>();
  MoneyTrip t;

  // A DebtTransaction takes shared pointers, so these helpers recover them from raw pointers
  // through sharedFromThis.
  std::shared_ptr<Debtor> shared(Debtor* party) {
    return std::static_pointer_cast<Debtor>(party->sharedFromThis());
  }
  std::shared_ptr<Currency> shared(Currency* c) { return std::static_pointer_cast<Currency>(c->sharedFromThis()); }
};

TEST_F(FactoriesTest, ANewExpenseHasOneWeightedParticipantPerTripMember) {
  TripMember* a = t.member("A", "1");
  TripMember* b = t.member("B", "2");
  TripMember* c = t.member("C", "0");
  // A new expense takes the default type code 0 and uses the clock's now for both dates.
  auto e = makeNewExpense("Dinner", t.trip, t.ctx);
  EXPECT_EQ(e->name(), "Dinner");
  EXPECT_EQ(e->trip(), t.trip);
  EXPECT_EQ(e->expenseType()->code(), 0);
  EXPECT_EQ(e->creationDate(), clock->now());
  EXPECT_EQ(e->expenseDate(), clock->now());
  EXPECT_TRUE(e->payers().empty());
  auto rows = e->participants().toVector();
  ASSERT_EQ(rows.size(), 3u);
  std::vector<TripMember*> who = {a, b, c};
  std::vector<const char*> weights = {"1", "2", "0"};
  // Each row copies its trip member's default weight, 0 included, and is not direct. Its direct
  // currency is the main currency, with no direct amount.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i]->tripMember(), who[i]);
    EXPECT_EQ(rows[i]->weight(), dec(weights[i]));
    EXPECT_FALSE(rows[i]->direct());
    EXPECT_EQ(rows[i]->isDirect(), 0);
    EXPECT_EQ(rows[i]->directCurrency(), t.main());
    EXPECT_EQ(rows[i]->directAmount(), std::nullopt);
  }
  MoneyTrip empty;
  // A trip with no members gives an expense with no rows, and a null context gives no expense.
  EXPECT_TRUE(makeNewExpense("x", empty.trip, empty.ctx)->participants().empty());
  EXPECT_EQ(makeNewExpense("x", t.trip, nullptr), nullptr);

  // A new payer starts at zero in the main currency and joins the expense.
  auto payer = addPayerToExpense(b, e.get(), t.ctx);
  EXPECT_EQ(payer->amount(), Decimal::zero());
  EXPECT_EQ(payer->currency(), t.main());
  EXPECT_EQ(payer->tripMember(), b);
  EXPECT_TRUE(e->payers().contains(payer.get()));
  EXPECT_EQ(addPayerToExpense(b, e.get(), nullptr), nullptr);
}

TEST_F(FactoriesTest, ARepaymentBooksTheWholeAmountFromPayerToReceiver) {
  Group* g = t.group("Family");
  TripMember* a = t.member("Ann");
  TripMember* b1 = t.member("Bea", "1", g);
  t.member("Bob", "1", g);
  Currency* usd = t.currency("USD");
  // The transaction runs from the group to a member, 30 in the main currency.
  DebtTransaction owed(shared(g), shared(a->member()), dec("30"), shared(t.main()));

  struct Case {
    std::optional<Decimal> amount;
    Currency* currency;
    const char* expectedAmount;
    Currency* expectedCurrency;
  };
  // A zero or absent amount falls back to the transaction's own amount and currency. An amount
  // given with a currency is booked as given.
  for (const Case& c : {Case{Decimal::zero(), nullptr, "30", t.main()}, Case{std::nullopt, nullptr, "30", t.main()},
                        Case{dec("12.5"), usd, "12.5", usd}}) {
    auto e = makeTransferExpense(t.trip, owed, c.amount, c.currency, t.ctx);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->expenseType()->code(), 1);
    EXPECT_EQ(e->trip(), t.trip);
    // The title and comment fill the two %@ slots from the string table with the payer's and
    // receiver's names.
    EXPECT_EQ(e->name(), "Family paid Ann");
    EXPECT_EQ(e->comment(), "From Family to Ann");
    EXPECT_EQ(e->creationDate(), clock->now());
    ASSERT_EQ(e->payers().size(), 1u);
    Payer* payer = e->payers()[0];
    EXPECT_EQ(payer->tripMember(), b1) << "the group's first trip member pays";
    EXPECT_EQ(payer->amount(), dec(c.expectedAmount));
    EXPECT_EQ(payer->currency(), c.expectedCurrency);
    ASSERT_EQ(e->participants().size(), 1u);
    Participant* receiver = e->participants()[0];
    EXPECT_EQ(receiver->tripMember(), a);
    EXPECT_FALSE(receiver->direct());
    EXPECT_EQ(receiver->participantShare(c.expectedCurrency), dec(c.expectedAmount));
    t.ctx->deleteObject(e.get());
  }
}

TEST_F(FactoriesTest, ARepaymentToAWeightlessReceiverStillSettlesTheDebt) {
  TripMember* a = t.member("A", "0");
  TripMember* b = t.member("B");
  // The member with weight 0 paid 20 for the other, so the suggestion is one payment of 20 back to
  // the payer.
  t.expense({{a, "20"}}, {{b}});
  auto payments = suggestedTransactions(Debtor::settledThreshold(), t.main(), t.trip);
  ASSERT_EQ(payments.size(), 1u);
  auto e = makeTransferExpense(t.trip, payments[0], std::nullopt, nullptr, t.ctx);
  // The receiver's row gets weight one whatever the member's default, so the whole amount lands on
  // it and both balances end at zero.
  EXPECT_EQ(e->participants()[0]->weight(), Decimal::one());
  EXPECT_EQ(a->member()->getTotalAmountIn(t.main(), t.trip), Decimal::zero());
  EXPECT_EQ(b->member()->getTotalAmountIn(t.main(), t.trip), Decimal::zero());
}

TEST_F(FactoriesTest, AFailedRepaymentLeavesNothingBehind) {
  TripMember* a = t.member("A");
  auto count = [&] { return t.ctx->fetch<Expense>(Expense::fetchRequest()).size(); };
  size_t before = count();
  // A member that belongs to no trip can be neither payer nor receiver in this trip.
  auto stray = Member::initWithContext(t.ctx);  // in no trip
  DebtTransaction toStranger(shared(a->member()), shared(stray.get()), dec("5"), shared(t.main()));
  EXPECT_EQ(makeTransferExpense(t.trip, toStranger, std::nullopt, nullptr, t.ctx), nullptr);
  DebtTransaction fromStray(shared(stray.get()), shared(a->member()), dec("5"), shared(t.main()));
  EXPECT_EQ(makeTransferExpense(t.trip, fromStray, std::nullopt, nullptr, t.ctx), nullptr);
  DebtTransaction fine(shared(a->member()), shared(a->member()), dec("5"), shared(t.main()));
  // A null trip or a null context also gives nothing.
  EXPECT_EQ(makeTransferExpense(nullptr, fine, std::nullopt, nullptr, t.ctx), nullptr);
  EXPECT_EQ(makeTransferExpense(t.trip, fine, std::nullopt, nullptr, nullptr), nullptr);
  // None of the failures leaves an expense in the context.
  EXPECT_EQ(count(), before);
}

// A store one of whose tables has no key left (its sequence at the largest key there is).
// Each factory that needs a row in that table answers nothing and takes back what it
// began: the save that follows is refused naming the table, and the one after it (the
// refusal said, the next change saved) writes nothing of it, no expense without its rows.
TEST_F(FactoriesTest, AFactoryATableHasNoKeyForMakesNothingThatIsStored) {
  testsupport::ScopedTemporaryAppHome home;
  const std::filesystem::path file = home.root() / "Tallify.sqlite";
  // The four tables whose row counts on disk are compared before and after each case.
  const std::vector<const char*> entities = {"Expense", "Payer", "Participant", "CurrencyRate"};
  struct Made {
    Trip* trip;
    TripMember* a;
    TripMember* b;
    Expense* dinner;
    coredata::ManagedObjectContext* ctx;
  };
  // A repayment needs a row in each of three tables.
  const auto repayment = [](const Made& m) {
    const auto party = [](TripMember* tm) { return std::static_pointer_cast<Debtor>(tm->member()->sharedFromThis()); };
    DebtTransaction payment(party(m.b), party(m.a), dec("5"),
                            std::static_pointer_cast<Currency>(m.trip->mainCurrency()->sharedFromThis()));
    // Here the second member repays the first 5 in the main currency.
    return !!makeTransferExpense(m.trip, payment, std::nullopt, nullptr, m.ctx);
  };
  const struct {
    const char* what;
    std::string table;
    std::function<bool(const Made&)> make;
  } cases[] = {
      {"an expense", "Expense", [](const Made& m) { return !!makeNewExpense("Taxi", m.trip, m.ctx); }},
      {"an expense's participants", "Participant", [](const Made& m) { return !!makeNewExpense("Taxi", m.trip, m.ctx); }},
      {"a payer", "Payer", [](const Made& m) { return !!addPayerToExpense(m.b, m.dinner, m.ctx); }},
      {"a rate", "CurrencyRate",
       [](const Made& m) {
         // A builder on the existing trip supplies the currency the rate is made for.
         testsupport::TripBuilder builder(*m.ctx, m.trip);
         return !!makeCurrencyRate(builder.currency("USD"), m.trip, m.ctx);
       }},
      {"a repayment", "Expense", repayment},
      {"a repayment's payer", "Payer", repayment},
      {"a repayment's participant", "Participant", repayment},
  };
  for (const auto& [what, table, make] : cases) {
    // The trace names the case and the table in any failure.
    SCOPED_TRACE(std::string(what) + ", no key left in " + table);
    // Each case starts from a new file, so one case's edited sequence does not reach the next.
    std::filesystem::remove(file);
    {
      auto container = openStore(file);
      auto& context = *container->viewContext();
      testsupport::TripBuilder trip(context, "Trip", "EUR");
      ExpenseType::preloadTypes(&context);
      TripMember* a = trip.member("A");
      trip.member("B");
      // One expense is saved so the payer case has an expense to add to.
      trip.expense({{a, "10"}}, {{a}});
      ASSERT_TRUE(context.save());
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // Setting the table's sqlite_sequence entry to the largest signed 64-bit value leaves an
    // AUTOINCREMENT table no next key, so the next insert there fails.
    const std::string edit = "DELETE FROM sqlite_sequence WHERE name = '" + table +
                             "'; INSERT INTO sqlite_sequence (name, seq) VALUES ('" + table +
                             "', 9223372036854775807);";
    EXPECT_EQ(sqlite3_exec(db, edit.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // The edit is made through a separate connection, which is closed before the store is
    // reopened.
    sqlite3_close(db);
    // Each call opens the file anew, so the counts reflect what is on disk, not what a live
    // context holds.
    const auto counts = [&] {
      std::vector<size_t> out;
      auto again = openStore(file);
      for (const char* entity : entities) out.push_back(again->viewContext()->countForFetchRequest(coredata::FetchRequest(entity)));
      return out;
    };
    const auto before = counts();

    auto container = openStore(file);
    auto context = container->viewContext();
    Trip* trip = context->fetch<Trip>(Trip::fetchRequest()).front().get();
    auto members = trip->tripMembers().toVector();
    ASSERT_EQ(members.size(), 2u);
    Expense* dinner = context->fetch<Expense>(Expense::fetchRequest()).front().get();
    const Made made{trip, members[0], members[1], dinner, context.get()};
    EXPECT_FALSE(make(made));
    foundation::Error refused;
    EXPECT_FALSE(context->save(&refused));
    // storeFaultOf classifies the refused save's error; its description is printed if the check
    // fails.
    EXPECT_EQ(coredata::storeFaultOf(refused), coredata::StoreFault::NoRoomInTable) << refused.description();
    EXPECT_EQ(refused.userInfo[coredata::kTableWithoutRoomKey], table);
    // The rename is the unrelated change whose save must now succeed.
    trip->setName("Trip, renamed");
    EXPECT_TRUE(context->save());
    EXPECT_EQ(counts(), before);
  }
}

TEST_F(FactoriesTest, MembersOfTripAndWhenAMemberMayBeDeleted) {
  TripMember* a = t.member("A");
  TripMember* b = t.member("B");
  // Members come back in trip member order, and a null trip gives none.
  EXPECT_EQ(membersOfTrip(t.trip), (std::vector<Member*>{a->member(), b->member()}));
  EXPECT_TRUE(membersOfTrip(nullptr).empty());

  auto loner = Member::initWithContext(t.ctx);
  EXPECT_TRUE(loner->isDeletionAllowed());
  EXPECT_TRUE(a->member()->isDeletionAllowed()) << "in a trip, but never paid nor took part";
  // One payment in a second trip is enough.
  auto trip2 = Trip::initWithContext(t.ctx);
  // initWithMember adds a trip member for the same member in a second trip.
  TripMember* elsewhere = TripMember::initWithMember(a->member(), trip2.get(), t.ctx).get();
  auto e = Expense::initWithContext(t.ctx);
  e->setTrip(trip2.get());
  addPayerToExpense(elsewhere, e.get(), t.ctx);
  // A zero-amount payer row in any trip is enough to block deletion.
  EXPECT_FALSE(a->member()->isDeletionAllowed());
}

// Nothing is made for an owner that is no longer a live object of the context: a screen
// left showing a trip whose insertion was taken back (or an expense, a trip member that
// went) makes no row that the store would keep without it.
TEST_F(FactoriesTest, NothingIsMadeForAnOwnerThatHasGone) {
  // An undo manager on the context lets the trip insertion below be taken back.
  auto undo = std::make_shared<coredata::UndoManager>();
  t.ctx->setUndoManager(undo);
  TripMember* a = t.member("A", "1");
  Expense* dinner = t.expense({{a, "10"}}, {{a}});
  // Pending changes are processed first, so the undo group below holds only the new trip.
  t.ctx->processPendingChanges();
  // A trip whose insertion is taken back, as an editor's Cancel or a failed action does.
  undo->beginUndoGrouping();
  auto gone = Trip::initWithContext(t.ctx);
  gone->setMainCurrency(t.main());
  undo->endUndoGrouping();
  // Undoing the group takes back the trip's insertion together with its main currency link.
  undo->undoNestedGroup();
  t.ctx->processPendingChanges();
  // After the undo is processed the trip has no context, which the cases below rely on.
  ASSERT_EQ(gone->managedObjectContext(), nullptr);
  // A member deleted with its trip member, and an expense deleted, not saved yet.
  TripMember* leaving = t.member("Left", "1");
  Member* left = leaving->member();
  Expense* deleted = t.expense({{a, "5"}}, {{a}});
  t.ctx->deleteObject(left);
  t.ctx->deleteObject(deleted);
  ASSERT_TRUE(leaving->isDeleted());
  // A second trip on its own context, used to check that a factory refuses an owner from another
  // context.
  MoneyTrip other;

  const auto count = [&](const char* entity) { return t.ctx->countForFetchRequest(coredata::FetchRequest(entity)); };
  // The counts are taken after the deletes and before the cases, so each must stay unchanged.
  const size_t tripMembers = count("TripMember"), payers = count("Payer"), participants = count("Participant"),
               rates = count("CurrencyRate"), expenses = count("Expense");
  struct Case {
    const char* what;
    std::function<bool()> madeSomething;
  };
  const Case cases[] = {
      {"trip member of a trip taken back", [&] { return !!TripMember::initWithMember(a->member(), gone.get(), t.ctx); }},
      {"trip member of a trip of another context",
       [&] { return !!TripMember::initWithMember(a->member(), other.trip, t.ctx); }},
      {"trip member of a deleted member", [&] { return !!TripMember::initWithMember(left, t.trip, t.ctx); }},
      {"payer of a deleted expense", [&] { return !!addPayerToExpense(a, deleted, t.ctx); }},
      {"payer for a deleted trip member", [&] { return !!addPayerToExpense(leaving, dinner, t.ctx); }},
      {"participant of a deleted expense", [&] { return !!makeParticipant(a, deleted, t.ctx); }},
      {"participant for a deleted trip member", [&] { return !!makeParticipant(leaving, dinner, t.ctx); }},
      {"expense of a trip taken back", [&] { return !!makeNewExpense("Taxi", gone.get(), t.ctx); }},
      {"rate of a trip taken back", [&] { return !!makeCurrencyRate(t.currency("USD"), gone.get(), t.ctx); }},
      {"repayment in a trip taken back",
       [&] {
         DebtTransaction payment(shared(a->member()), shared(a->member()), Decimal(3), shared(t.main()));
         return !!makeTransferExpense(gone.get(), payment, std::nullopt, nullptr, t.ctx);
       }},
  };
  // Every case must make nothing, and the counts afterwards confirm that no row was left in the
  // context.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.madeSomething());
  }
  EXPECT_EQ(count("TripMember"), tripMembers);
  EXPECT_EQ(count("Payer"), payers);
  EXPECT_EQ(count("Participant"), participants);
  EXPECT_EQ(count("CurrencyRate"), rates);
  EXPECT_EQ(count("Expense"), expenses);

  // Live owners still get theirs.
  auto rate = makeCurrencyRate(t.currency("GBP"), t.trip, t.ctx);
  ASSERT_TRUE(rate);
  EXPECT_EQ(rate->trip(), t.trip);
  EXPECT_EQ(rate->toCurrency(), t.main());
  EXPECT_EQ(rate->rate(), Decimal::one());
  EXPECT_TRUE(t.trip->currencyRates().contains(rate.get()));
}

}  // namespace
}  // namespace tallify::test
