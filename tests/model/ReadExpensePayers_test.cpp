#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "model/Currency.h"
#include "model/Expense.h"
#include "model/ExpenseTotalsCache.h"
#include "model/ExpenseType.h"
#include "model/Payer.h"
#include "model/Trip.h"
#include "model/TripCardFigures.h"
#include "model/TripMember.h"
#include "model/TripSummary.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/TemporaryAppHome.h"
#include "tests/support/TripBuilder.h"

namespace tallify::test {
namespace {

using coredata::ManagedObjectContext;
using coredata::ObjectID;

// What a trip card adds up, as text: each expense (by key) with its payers' keys and
// amounts, and the spending total in the main currency.
std::string cardFigures(const Trip& trip) {
  std::string out;
  for (Expense* expense : trip.expenses()) {
    out += "e" + std::to_string(expense->objectID().key()) + "[";
    for (Payer* payer : expense->payers()) {
      out += std::to_string(payer->objectID().key()) + ":" + (payer->amount() ? payer->amount()->description() : "-") +
             " " + (payer->currency() ? payer->currency()->shortName().value_or("?") : "none") + ";";
    }
    out += "]";
  }
  return out + " total " + tripSpendingTotal(trip.mainCurrency(), &trip).description();
}

// A store of eight trips whose expenses were entered in turn across them (so one trip's
// rows are spread over the tables), paid in two currencies, some of them repayments, two
// trips without expenses.
class ReadExpensePayersTest : public ::testing::Test {
 public:
  testsupport::ScopedTemporaryAppHome home;
  std::filesystem::path file = home.root() / "Tallify.sqlite";
  std::vector<ObjectID> trips;
  std::vector<ObjectID> members;  // one per trip, the first

  void SetUp() override {
    auto container = openStore(file);
    auto& context = *container->viewContext();
    ExpenseType::preloadTypes(&context);
    std::mt19937 rng(42);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    std::vector<testsupport::TripBuilder> builders;
    std::vector<std::vector<TripMember*>> tripMembers;
    for (int t = 0; t < 8; ++t) {
      builders.emplace_back(context, "Trip " + std::to_string(t), "EUR");
      builders.back().rate("USD", "0.9");
      tripMembers.push_back({builders.back().member("A" + std::to_string(t)), builders.back().member("B" + std::to_string(t))});
      trips.push_back(builders.back().trip->objectID());
      members.push_back(tripMembers.back().front()->objectID());
    }
    for (int round = 0; round < 12; ++round) {
      for (int t = 0; t < 6; ++t) {  // trips 6 and 7 keep no expense
        if (pick(0, 3) == 0) continue;
        auto& b = builders[static_cast<size_t>(t)];
        std::vector<testsupport::TripBuilder::Paid> paid;
        for (int p = pick(1, 3); p > 0; --p) {
          paid.push_back({tripMembers[static_cast<size_t>(t)][static_cast<size_t>(pick(0, 1))],
                          foundation::Decimal::fromMantissa(pick(1, 99999), -2),
                          pick(0, 2) == 0 ? b.currency("USD") : nullptr});
        }
        b.expense(paid, {{tripMembers[static_cast<size_t>(t)][0]}},
                  pick(0, 4) == 0 ? ExpenseType::kDefaultCode + 1 : ExpenseType::kDefaultCode);
      }
    }
    ASSERT_TRUE(context.save());
  }

  // Each trip's figures as a context that reads the file afresh finds them, following
  // each trip on its own.
  std::vector<std::string> freshFigures() const {
    auto container = openStore(file);
    std::vector<std::string> out;
    for (const ObjectID& id : trips) {
      out.push_back(cardFigures(*static_cast<Trip*>(container->viewContext()->registeredObject(id))));
    }
    return out;
  }

  // A case of a table: what is done before the read.
  struct Case {
    const char* what;
    // Runs on the context before the read; may change the file through another connection.
    std::function<void(ManagedObjectContext&, ReadExpensePayersTest&)> before;
  };

  static std::vector<const Trip*> tripsOf(ManagedObjectContext& context, const std::vector<ObjectID>& ids) {
    std::vector<const Trip*> out;
    for (const ObjectID& id : ids) out.push_back(static_cast<Trip*>(context.registeredObject(id)));
    return out;
  }
};

// The cards' figures after reading a screenful's payers together equal those of each trip
// followed on its own: from a fresh open, with one trip followed before, with unsaved
// changes in memory, and after another connection's commit.
TEST_F(ReadExpensePayersTest, TripsReadTogetherAddUpAsEachReadAlone) {
  const std::vector<Case> cases = {
      {"a fresh open", [](ManagedObjectContext&, ReadExpensePayersTest&) {}},
      {"one trip followed before",
       [](ManagedObjectContext& context, ReadExpensePayersTest& t) {
         cardFigures(*static_cast<Trip*>(context.registeredObject(t.trips[2])));
       }},
      {"another connection's commit after this one read",
       [](ManagedObjectContext& context, ReadExpensePayersTest& t) {
         // This connection has read the file (the trips) before the other one writes.
         static_cast<void>(static_cast<Trip*>(context.registeredObject(t.trips[0]))->name());
         auto other = openStore(t.file);
         auto& o = *other->viewContext();
         auto* trip = static_cast<Trip*>(o.registeredObject(t.trips[1]));
         auto* member = static_cast<TripMember*>(o.registeredObject(t.members[1]));
         testsupport::TripBuilder builder(o, trip);
         builder.expense({{member, "12.34"}}, {{member}});
         Expense* moved = trip->expenses()[0];
         moved->setTrip(static_cast<Trip*>(o.registeredObject(t.trips[6])));
         moved->payers()[0]->setAmount(foundation::Decimal::fromMantissa(777, -2));
         o.deleteObject(static_cast<Trip*>(o.registeredObject(t.trips[3]))->expenses()[0]);
         ASSERT_TRUE(o.save());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto container = openStore(file);
    auto& context = *container->viewContext();
    c.before(context, *this);
    const std::vector<std::string> expected = freshFigures();
    // Two screenfuls, the second overlapping the first, as a list scrolled down.
    readExpensePayers(tripsOf(context, {trips[0], trips[1], trips[2], trips[3], trips[6]}));
    for (const ObjectID& id : {trips[0], trips[1], trips[3], trips[6]}) {
      const auto* trip = static_cast<Trip*>(context.registeredObject(id));
      EXPECT_FALSE(trip->hasFaultForRelationshipNamed("expenses")) << "trip " << id.key() << " was not read";
      for (Expense* expense : trip->expenses()) EXPECT_FALSE(expense->hasFaultForRelationshipNamed("payers"));
    }
    readExpensePayers(tripsOf(context, {trips[3], trips[4], trips[5], trips[7]}));
    for (size_t i = 0; i < trips.size(); ++i) {
      EXPECT_EQ(cardFigures(*static_cast<Trip*>(context.registeredObject(trips[i]))), expected[i]) << "trip " << i;
    }
  }
}

// Unsaved changes in memory win over the file, as when each trip is followed on its own.
TEST_F(ReadExpensePayersTest, UnsavedChangesStayAsTheyAre) {
  auto container = openStore(file);
  auto& context = *container->viewContext();
  auto* trip = static_cast<Trip*>(context.registeredObject(trips[0]));
  auto* member = static_cast<TripMember*>(context.registeredObject(members[0]));
  testsupport::TripBuilder(context, trip).expense({{member, "5"}}, {{member}});
  const std::string withChange = cardFigures(*trip);
  readExpensePayers(tripsOf(context, trips));
  EXPECT_EQ(cardFigures(*trip), withChange);
}

// A screenful's card figures from the store's values are those of each trip's objects, to
// the last digit: from a fresh open, after this context's save (an expense added, moved
// to another trip, made a repayment, deleted, an amount and a currency changed), and after
// another connection's commit. With an unsaved change they are not given (the cards then
// walk the objects).
TEST_F(ReadExpensePayersTest, StoredCardFiguresAreTheObjectsFigures) {
  auto figuresText = [](size_t count, const foundation::Decimal& total) {
    return std::to_string(count) + " expenses, total " + total.description();
  };
  const std::vector<Case> cases = {
      {"a fresh open", [](ManagedObjectContext&, ReadExpensePayersTest&) {}},
      {"after this context's save",
       [](ManagedObjectContext& context, ReadExpensePayersTest& t) {
         auto* trip = static_cast<Trip*>(context.registeredObject(t.trips[1]));
         auto* member = static_cast<TripMember*>(context.registeredObject(t.members[1]));
         testsupport::TripBuilder builder(context, trip);
         builder.expense({{member, "12.345"}, {member, "0.1", builder.currency("USD")}}, {{member}});
         trip->expenses()[0]->setTrip(static_cast<Trip*>(context.registeredObject(t.trips[7])));
         trip->expenses()[1]->setExpenseType(ExpenseType::getDebtTransferExpenseType(&context).get());
         trip->expenses()[2]->payers()[0]->setAmount(foundation::Decimal::fromMantissa(1, -9));
         trip->expenses()[3]->payers()[0]->setCurrency(builder.currency("USD"));
         context.deleteObject(static_cast<Trip*>(context.registeredObject(t.trips[4]))->expenses()[0]);
         ASSERT_TRUE(context.save());
       }},
      {"after another connection's commit",
       [](ManagedObjectContext& context, ReadExpensePayersTest& t) {
         static_cast<void>(static_cast<Trip*>(context.registeredObject(t.trips[0]))->name());
         auto other = openStore(t.file);
         auto& o = *other->viewContext();
         auto* trip = static_cast<Trip*>(o.registeredObject(t.trips[5]));
         auto* member = static_cast<TripMember*>(o.registeredObject(t.members[5]));
         testsupport::TripBuilder(o, trip).expense({{member, "99.99"}}, {{member}});
         trip->expenses()[0]->setTrip(static_cast<Trip*>(o.registeredObject(t.trips[6])));
         o.deleteObject(static_cast<Trip*>(o.registeredObject(t.trips[2]))->expenses()[1]);
         ASSERT_TRUE(o.save());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto container = openStore(file);
    auto& context = *container->viewContext();
    c.before(context, *this);
    auto fresh = openStore(file);
    std::vector<std::string> expected, got;
    for (const ObjectID& id : trips) {
      const auto* trip = static_cast<Trip*>(fresh->viewContext()->registeredObject(id));
      expected.push_back(figuresText(trip->expenses().size(), tripSpendingTotal(trip->mainCurrency(), trip)));
    }
    const auto figures = storedTripCardFigures(tripsOf(context, trips));
    for (const ObjectID& id : trips) {
      auto found = figures.find(id);
      got.push_back(found == figures.end() ? "missing"
                                           : figuresText(found->second.expenseCount, found->second.spendingTotal));
    }
    EXPECT_EQ(got, expected);
    if (std::string(c.what) == "a fresh open") {
      // No trip's expenses were read into the graph for them.
      for (const ObjectID& id : trips) {
        EXPECT_TRUE(static_cast<Trip*>(context.registeredObject(id))->hasFaultForRelationshipNamed("expenses"));
      }
    }
  }
}

TEST_F(ReadExpensePayersTest, StoredCardFiguresAreNotGivenWithUnsavedChanges) {
  auto container = openStore(file);
  auto& context = *container->viewContext();
  static_cast<Trip*>(context.registeredObject(trips[0]))->expenses()[0]->payers()[0]->setAmount(
      foundation::Decimal::fromMantissa(123456789, -4));
  ASSERT_TRUE(context.hasChanges());
  EXPECT_TRUE(storedTripCardFigures(tripsOf(context, trips)).empty());
  ASSERT_TRUE(context.save());
  EXPECT_EQ(storedTripCardFigures(tripsOf(context, trips)).size(), trips.size());
}

// Whether a relationship would read from the store, for each kind of relationship.
TEST_F(ReadExpensePayersTest, HasFaultForRelationshipNamedTellsWhatFollowingWouldRead) {
  auto container = openStore(file);
  auto& context = *container->viewContext();
  // The trip a link leads to is a fault.
  const Trip* trip = static_cast<TripMember*>(context.registeredObject(members[0]))->trip();
  ASSERT_TRUE(trip->isFault());
  EXPECT_TRUE(trip->hasFaultForRelationshipNamed("mainCurrency"));  // its row is not read
  EXPECT_TRUE(trip->hasFaultForRelationshipNamed("expenses"));
  EXPECT_FALSE(trip->hasFaultForRelationshipNamed("no such relationship"));
  EXPECT_FALSE(trip->hasFaultForRelationshipNamed("name"));  // an attribute
  static_cast<void>(trip->name());
  EXPECT_FALSE(trip->hasFaultForRelationshipNamed("mainCurrency"));
  EXPECT_TRUE(trip->hasFaultForRelationshipNamed("expenses"));
  ASSERT_FALSE(trip->expenses().empty());
  EXPECT_FALSE(trip->hasFaultForRelationshipNamed("expenses"));
  EXPECT_TRUE(trip->expenses()[0]->hasFaultForRelationshipNamed("payers"));
  // An object made in memory has nothing to read.
  auto made = Trip::initWithContext(&context);
  EXPECT_FALSE(made->hasFaultForRelationshipNamed("expenses"));
}

}  // namespace
}  // namespace tallify::test
