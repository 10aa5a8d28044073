/*
 * Tests the managed entity classes on an in-memory context and on an SQLite store. It covers each
 * fetch request's entity, inverse relationships, the delete rules, computed keys read through
 * valueForKey, the location value, and a full save and reopen. Each fixture test gets its own
 * fresh context, so objects made in one test never meet another's. Tests that change the current
 * locale, time zone or shared string table put them back before they end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

#include "model/Currency.h"
#include "model/CurrencyRate.h"
#include "model/Expense.h"
#include "model/ExpenseImage.h"
#include "model/ExpenseType.h"
#include "model/Group.h"
#include "model/Member.h"
#include "model/Participant.h"
#include "model/Payer.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/TimeZone.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/TemporaryAppHome.h"

namespace tallify::test {
namespace {

using foundation::Date;
using foundation::Decimal;

// Dereferences the parse result unchecked, so it is only used on texts that parse.
Decimal decimalOf(const char* text) { return *Decimal::parse(text); }

class EntitiesTest : public ::testing::Test {
 protected:
  // The shared pointer keeps the context alive for the test; ctx is the raw pointer the entity
  // constructors take.
  std::shared_ptr<coredata::ManagedObjectContext> context = memoryContext();
  coredata::ManagedObjectContext* ctx = context.get();
};

TEST_F(EntitiesTest, FetchRequestsNameTheirEntitiesAndInsertsSetNothing) {
  std::vector<std::pair<coredata::FetchRequest, const char*>> requests = {
      {Trip::fetchRequest(), "Trip"},          {TripMember::fetchRequest(), "TripMember"},
      {Expense::fetchRequest(), "Expense"},    {ExpenseType::fetchRequest(), "ExpenseType"},
      {ExpenseImage::fetchRequest(), "ExpenseImage"}, {Payer::fetchRequest(), "Payer"},
      {Participant::fetchRequest(), "Participant"},   {Debtor::fetchRequest(), "Debtor"},
      {Member::fetchRequest(), "Member"},      {Group::fetchRequest(), "Group"},
      {Currency::fetchRequest(), "Currency"},  {CurrencyRate::fetchRequest(), "CurrencyRate"}};
  for (const auto& [request, name] : requests) {
    EXPECT_EQ(request.entityName(), name);
    // A bare fetch request carries no predicate and no sort order, so any filtering or ordering is
    // left to the caller.
    EXPECT_FALSE(request.predicate().has_value());
    EXPECT_TRUE(request.sortDescriptors().empty());
    // Each name must also be an entity of the shared model.
    EXPECT_NE(TallifyModel::shared()->entityNamed(name), nullptr) << name;
  }
  auto expense = Expense::initWithContext(ctx);
  // A fresh insert has none of these relationships or attributes set.
  EXPECT_FALSE(expense->expenseType() || expense->creationDate() || expense->expenseDate() || expense->trip() ||
               expense->name() || expense->location());
  EXPECT_EQ(Expense::initWithContext(nullptr), nullptr);
  auto otherModel = coredata::ModelBuilder("Other", 1).build();
  auto otherContext = coredata::ManagedObjectContext::create(otherModel);
  // A context whose model lacks the Trip entity also yields no object.
  EXPECT_EQ(Trip::initWithContext(otherContext.get()), nullptr);
}

TEST_F(EntitiesTest, InversesFollowBothWays) {
  auto expense = Expense::initWithContext(ctx);
  auto payer = Payer::initWithContext(ctx);
  payer->setExpense(expense.get());
  // Setting the to-one side updates the to-many side, and removing from the to-many side clears
  // the to-one.
  EXPECT_TRUE(expense->payers().contains(payer.get()));
  expense->removePayersObject(payer.get());
  EXPECT_EQ(payer->expense(), nullptr);
  auto trip = Trip::initWithContext(ctx);
  auto tm = TripMember::initWithContext(ctx);
  trip->addTripMembersObject(tm.get());
  EXPECT_EQ(tm->trip(), trip.get());
  auto image = ExpenseImage::initWithContext(ctx);
  expense->setExpenseImage(image.get());
  EXPECT_EQ(image->expense(), expense.get());
}

TEST_F(EntitiesTest, DebtorFetchReturnsMembersAndGroups) {
  Member::initWithContext(ctx)->setName("m");
  Group::initWithContext(ctx)->setName("g");
  // The Debtor fetch counts both the member and the group, while the Member and Group fetches each
  // see only their own kind.
  EXPECT_EQ(ctx->executeFetchRequest(Debtor::fetchRequest()).size(), 2u);
  auto members = ctx->fetch<Member>(Member::fetchRequest());
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0]->name(), "m");
  EXPECT_EQ(ctx->fetch<Group>(Group::fetchRequest()).size(), 1u);
}

// Builds one object of each kind, all linked together, then deletes them one at a time so each
// step's effect shows in the survivors.
TEST_F(EntitiesTest, DeleteRulesCascadeAndNullifyAsDecided) {
  auto eur = Currency::initWithContext(ctx);
  auto type = ExpenseType::initWithName("default", "icon_expense.png", 0, ctx);
  auto group = Group::initWithContext(ctx);
  auto member = Member::initWithContext(ctx);
  member->setGroup(group.get());
  auto trip = Trip::initWithContext(ctx);
  trip->setMainCurrency(eur.get());
  auto tm = TripMember::initWithContext(ctx);
  tm->setTrip(trip.get());
  tm->setMember(member.get());
  tm->setGroup(group.get());
  auto rate = CurrencyRate::initWithContext(ctx);
  trip->addCurrencyRatesObject(rate.get());
  auto expense = Expense::initWithContext(ctx);
  expense->setTrip(trip.get());
  expense->setExpenseType(type.get());
  auto payer = Payer::initWithContext(ctx);
  payer->setExpense(expense.get());
  payer->setTripMember(tm.get());
  payer->setCurrency(eur.get());
  auto participant = Participant::initWithContext(ctx);
  participant->setExpense(expense.get());
  participant->setTripMember(tm.get());
  auto image = ExpenseImage::initWithContext(ctx);
  expense->setExpenseImage(image.get());

  // A group goes alone: its members and trip members stay, ungrouped.
  ctx->deleteObject(group.get());
  EXPECT_FALSE(member->isDeleted() || tm->isDeleted());
  EXPECT_EQ(member->group(), nullptr);
  // groupName answers nothing once the group is gone, for members and trip members alike.
  EXPECT_EQ(member->groupName(), std::nullopt);
  EXPECT_EQ(tm->groupName(), std::nullopt);

  // An expense takes its payers, participants and image; the rows leave the trip member.
  ctx->deleteObject(expense.get());
  EXPECT_TRUE(payer->isDeleted() && participant->isDeleted() && image->isDeleted());
  // The trip member, expense type and currency are not deleted, but they lose their links to the
  // deleted rows.
  EXPECT_TRUE(tm->tripMemberAsPayers().empty() && tm->tripMemberAsParticipants().empty());
  EXPECT_TRUE(type->expenses().empty());
  EXPECT_TRUE(eur->payers().empty());

  // A member takes its trip members.
  ctx->deleteObject(member.get());
  EXPECT_TRUE(tm->isDeleted());
  // The trip's to-many set no longer lists the deleted trip member.
  EXPECT_TRUE(trip->tripMembers().empty());

  // A trip takes its rates (and expenses and trip members); the currency stays.
  ctx->deleteObject(trip.get());
  EXPECT_TRUE(rate->isDeleted());
  EXPECT_FALSE(eur->isDeleted());
  // The currency survives but no longer lists the trip as one whose main currency it is.
  EXPECT_TRUE(eur->tripsAsMainCurrency().empty());
}

TEST_F(EntitiesTest, GroupNameFollowsTheGroupsName) {
  auto group = Group::initWithContext(ctx);
  group->setName("Family");
  auto member = Member::initWithContext(ctx);
  auto tm = TripMember::initWithContext(ctx);
  // With no group, GroupName answers the text None and groupNameOrNil an empty text, while
  // groupName answers nothing.
  EXPECT_EQ(member->GroupName(), "None");
  EXPECT_EQ(tm->groupNameOrNil(), "");
  member->setGroup(group.get());
  tm->setGroup(group.get());
  EXPECT_EQ(member->groupName(), "Family");
  EXPECT_EQ(tm->groupName(), "Family");
  group->setName("Friends");
  EXPECT_EQ(member->groupName(), "Friends");
  // valueForKey reaches each computed group name by its key and reflects the renamed group at
  // once.
  EXPECT_EQ(tm->valueForKey("groupName"), coredata::Value("Friends"));
  EXPECT_EQ(member->valueForKey("GroupName"), coredata::Value("Friends"));
  EXPECT_EQ(tm->valueForKey("groupNameOrNil"), coredata::Value("Friends"));
  EXPECT_EQ(tm->valueForKey("groupNameAsString"), coredata::Value("Friends"));
  tm->setGroup(nullptr);
  // With no group, groupNameAsString reads its text from the shared string table under this key.
  // The table is cleared again after the check.
  foundation::StringTable::setShared(std::make_shared<foundation::StringTable>(
      std::map<std::string, std::string, std::less<>>{{"MEMBERS_GROUP_NONE_TITLE", "No group"}}));
  EXPECT_EQ(tm->groupNameAsString(), "No group");
  foundation::StringTable::setShared(nullptr);
}

TEST_F(EntitiesTest, ComputedKeys) {
  auto p = Participant::initWithContext(ctx);
  // direct follows isDirect: 1 gives true and 0 gives false, both through the getter and through
  // valueForKey.
  EXPECT_FALSE(p->direct());
  p->setIsDirect(1);
  EXPECT_TRUE(p->direct());
  EXPECT_EQ(p->valueForKey("direct"), coredata::Value(true));
  p->setIsDirect(0);
  EXPECT_EQ(p->valueForKey("direct"), coredata::Value(false));

  foundation::Locale::setCurrent(foundation::Locale("en_US"));
  // The formatted day depends on the current locale and time zone, so both are pinned here and
  // reset at the end.
  foundation::TimeZone::setCurrent(*foundation::TimeZone::named("Europe/Berlin"));
  // timegm reads the fields as UTC. Subtracting 3600 seconds turns the Berlin winter wall-clock
  // time into its true instant, which is then scaled to microseconds.
  auto at = [](const char* local) {  // "YYYY-MM-DD HH:MM" in Berlin winter time (UTC+1)
    int y, mo, d, h, mi;
    std::sscanf(local, "%d-%d-%d %d:%d", &y, &mo, &d, &h, &mi);
    std::tm tm{};
    tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d, tm.tm_hour = h, tm.tm_min = mi;
    return Date::fromMicrosecondsSince1970((static_cast<int64_t>(timegm(&tm)) - 3600) * 1000000);
  };
  auto text = [&](const char* local) {
    // Each call makes a new expense, so only the given date decides the text.
    auto e = Expense::initWithContext(ctx);
    e->setExpenseDate(at(local));
    return e->valueForKey("expensDateTimeTrimmed");
  };
  // A minute after midnight and a minute before the next midnight give the same text, so the time
  // of day is dropped; crossing midnight changes it.
  EXPECT_EQ(text("2026-01-05 23:59"), text("2026-01-05 00:01"));
  EXPECT_NE(text("2026-01-05 23:59"), text("2026-01-06 00:01"));
  // In en_US the day prints in medium style, with the month abbreviated.
  EXPECT_EQ(text("2026-01-05 12:00"), coredata::Value("Jan 5, 2026"));
  // Without an expense date the key reads as none.
  EXPECT_TRUE(Expense::initWithContext(ctx)->valueForKey("expensDateTimeTrimmed").isNone());
  foundation::Locale::resetCurrent();
  foundation::TimeZone::resetCurrent();
}

TEST_F(EntitiesTest, LocationsReadBackOrReadAsNone) {
  auto e = Expense::initWithContext(ctx);
  // The timestamp carries a single microsecond, so the round trip is checked at full precision.
  Location where{52.520008, 13.404954, 34.5, 5, -1, Date::fromMicrosecondsSince1970(1767225600000001)};
  e->setLocation(where);
  EXPECT_EQ(e->location(), where);
  // setValueForKey accepts bytes that do not decode as a location, but they read back as no
  // location.
  ASSERT_TRUE(e->setValueForKey(coredata::Value(coredata::Bytes{'n', 'o', 'p', 'e'}), "location"));
  EXPECT_EQ(e->location(), std::nullopt);
  e->setLocation(std::nullopt);
  EXPECT_TRUE(e->valueForKey("location").isNone());
}

TEST(EntitiesStoreTest, SaveAndReopenKeepsEveryField) {
  testsupport::ScopedTemporaryAppHome home;
  auto file = home.root() / "Tallify.sqlite";
  // Both values carry 38 significant digits and are compared below by canonical text, so every
  // digit must survive the store.
  const Decimal big = decimalOf("12345678901234567890123456789012345678");
  const Decimal small = decimalOf("-0.00000000000000000000000000000000000001");
  // A time with microseconds checks that dates keep their sub-second part.
  const Date when = Date::fromMicrosecondsSince1970(1767225600123456);
  const Location where{1.5, -2.25, 3, 4, 5, when};
  coredata::ObjectID tripID;
  {
    auto container = openStore(file);
    auto* c = container->viewContext().get();
    auto eur = Currency::initWithContext(c);
    eur->setName("Euro");
    eur->setShortName("EUR");
    auto usd = Currency::initWithContext(c);
    usd->setShortName("USD");
    auto type = ExpenseType::initWithName("debt_transfer", "icon_transfer", 1, c);
    auto group = Group::initWithContext(c);
    group->setName("Fam");
    group->setEmail("fam@example.org");
    auto member = Member::initWithContext(c);
    member->setName("Ann");
    member->setEmail("ann@example.org");
    member->setPhone("+49");
    member->setDefaultWeight(decimalOf("1.5"));
    member->setGroup(group.get());
    auto trip = Trip::initWithContext(c);
    trip->setName("Alps");
    trip->setCreationDate(when);
    trip->setModificationDate(when);
    trip->setMainCurrency(eur.get());
    auto rate = CurrencyRate::initWithContext(c);
    rate->setRate(big);
    rate->setFromCurrency(usd.get());
    rate->setToCurrency(eur.get());
    rate->setTrip(trip.get());
    auto tm = TripMember::initWithContext(c);
    tm->setDefaultWeight(decimalOf("2"));
    tm->setMember(member.get());
    tm->setGroup(group.get());
    tm->setTrip(trip.get());
    auto expense = Expense::initWithContext(c);
    expense->setName("Dinner");
    expense->setComment("good");
    expense->setCreationDate(when);
    expense->setExpenseDate(when);
    expense->setLocation(where);
    expense->setExpenseType(type.get());
    expense->setTrip(trip.get());
    auto image = ExpenseImage::initWithContext(c);
    image->setExpenseImage(coredata::Bytes{1, 2, 3});
    image->setThumbnail(coredata::Bytes{4});
    expense->setExpenseImage(image.get());
    auto payer = Payer::initWithContext(c);
    payer->setAmount(small);
    payer->setCurrency(usd.get());
    payer->setTripMember(tm.get());
    expense->addPayersObject(payer.get());
    auto participant = Participant::initWithContext(c);
    participant->setWeight(decimalOf("0.333"));
    participant->setIsDirect(1);
    participant->setDirectAmount(big);
    participant->setDirectCurrency(eur.get());
    participant->setTripMember(tm.get());
    expense->addParticipantsObject(participant.get());
    // The object ID is kept so the reopened store can find the same trip.
    tripID = trip->objectID();
    ASSERT_TRUE(c->save());
  }
  auto container = openStore(file);
  // The trip is looked up by its saved ID in a fresh container's context.
  auto trip = std::static_pointer_cast<Trip>(container->viewContext()->objectRegisteredForID(tripID));
  ASSERT_NE(trip, nullptr);
  EXPECT_EQ(trip->name(), "Alps");
  EXPECT_EQ(trip->creationDate(), when);
  EXPECT_EQ(trip->modificationDate(), when);
  EXPECT_EQ(trip->mainCurrency()->name(), "Euro");
  ASSERT_EQ(trip->currencyRates().size(), 1u);
  CurrencyRate* rate = trip->currencyRates()[0];
  EXPECT_EQ(rate->rate()->canonicalText(), big.canonicalText());
  EXPECT_EQ(rate->fromCurrency()->shortName(), "USD");
  // Relationships come back as the same reloaded objects, so the pointers compare equal.
  EXPECT_EQ(rate->toCurrency(), trip->mainCurrency());
  ASSERT_EQ(trip->tripMembers().size(), 1u);
  TripMember* tm = trip->tripMembers()[0];
  EXPECT_EQ(tm->defaultWeight(), decimalOf("2"));
  EXPECT_EQ(tm->groupName(), "Fam");
  Member* member = tm->member();
  EXPECT_EQ(member->name(), "Ann");
  EXPECT_EQ(member->email(), "ann@example.org");
  EXPECT_EQ(member->phone(), "+49");
  EXPECT_EQ(member->defaultWeight(), decimalOf("1.5"));
  EXPECT_EQ(member->groupName(), "Fam");
  // The member and the trip member point at the one reloaded group.
  EXPECT_EQ(member->group(), tm->group());
  EXPECT_EQ(tm->group()->email(), "fam@example.org");
  ASSERT_EQ(trip->expenses().size(), 1u);
  Expense* expense = trip->expenses()[0];
  EXPECT_EQ(expense->name(), "Dinner");
  EXPECT_EQ(expense->comment(), "good");
  EXPECT_EQ(expense->creationDate(), when);
  EXPECT_EQ(expense->expenseDate(), when);
  EXPECT_EQ(expense->location(), where);
  EXPECT_EQ(expense->expenseType()->code(), 1);
  EXPECT_EQ(expense->expenseType()->name(), "debt_transfer");
  EXPECT_EQ(expense->expenseType()->imagePath(), "icon_transfer");
  // The parentheses stop the braced list from being split into separate macro arguments.
  EXPECT_EQ(expense->expenseImage()->expenseImage(), (coredata::Bytes{1, 2, 3}));
  EXPECT_EQ(expense->expenseImage()->thumbnail(), (coredata::Bytes{4}));
  ASSERT_EQ(expense->payers().size(), 1u);
  EXPECT_EQ(expense->payers()[0]->amount()->canonicalText(), small.canonicalText());
  EXPECT_EQ(expense->payers()[0]->currency()->shortName(), "USD");
  EXPECT_EQ(expense->payers()[0]->tripMember(), tm);
  ASSERT_EQ(expense->participants().size(), 1u);
  Participant* p = expense->participants()[0];
  EXPECT_EQ(p->weight(), decimalOf("0.333"));
  EXPECT_TRUE(p->direct());
  EXPECT_EQ(p->directAmount()->canonicalText(), big.canonicalText());
  EXPECT_EQ(p->directCurrency(), trip->mainCurrency());
  EXPECT_EQ(p->tripMember(), tm);
  // The participant answers no group name even though its trip member has one.
  EXPECT_EQ(p->groupName(), std::nullopt);
}

}  // namespace
}  // namespace tallify::test
