/*
 * Exercises the object graph in a context made straight from the test model, and checks that the
 * model builder refuses inconsistent declarations. The graph tests insert shelves, books, plates,
 * people and clubs. They check that setting either side of a relationship keeps the inverse in
 * step and that to-many sets stay in ObjectID order. They also check that an abstract parent
 * entity fetches its sub-entities, that a mirrored attribute follows its link and its target, that
 * delete rules run inside deleteObject itself, and that key paths pass through relationships. No
 * store file is opened here.
 */
#include <gtest/gtest.h>

#include "tests/platform/coredata/TestModel.h"

namespace coredata::test {
namespace {

class ObjectGraphTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture per test, so objects and IDs never carry over from one test to
  // another.
  std::shared_ptr<ManagedObjectContext> context = ManagedObjectContext::create(model());
  std::shared_ptr<Shelf> shelf(const char* label) {
    auto s = insert<Shelf>(*context, "Shelf");
    s->setLabel(label);
    return s;
  }
  std::shared_ptr<Book> book(const char* title) {
    auto b = insert<Book>(*context, "Book");
    b->setTitle(title);
    return b;
  }
  // A book with no title shows as "?", keeping one entry per member.
  static std::vector<std::string> titles(ToManySet<Book> books) {
    std::vector<std::string> out;
    for (Book* b : books) out.push_back(b->title().value_or("?"));
    return out;
  }
};

// Each case declares one flaw. build must return null, and the error text must contain the case's
// why string.
TEST(ModelBuilderTest, RefusesInconsistentModels) {
  struct Case {
    const char* why;  // also what the error says
    std::function<void(ModelBuilder&)> declare;
  };
  auto factory = [] { return std::make_shared<Book>(); };
  std::vector<Case> cases = {
      {"attribute index out of order", [&](ModelBuilder& b) { b.entity("A", factory).attribute(1, "x", AttributeType::String); }},
      {"unknown inverse",
       [&](ModelBuilder& b) {
         b.entity("A", factory).toOne(0, "b", "B", "nope", DeleteRule::Nullify);
         b.entity("B", factory).toMany(0, "as", "A", "b", DeleteRule::Nullify);
       }},
      {"many-to-many",
       [&](ModelBuilder& b) {
         // Both sides are to-many, so the pair forms a many-to-many relationship.
         b.entity("A", factory).toMany(0, "bs", "B", "as", DeleteRule::Nullify);
         b.entity("B", factory).toMany(0, "as", "A", "bs", DeleteRule::Nullify);
       }},
      {"exactly one side of a one-to-one must hold the link",
       [&](ModelBuilder& b) {
         // The last argument marks a side as holding the link; both sides set is refused, as the
         // message says.
         b.entity("A", factory).toOne(0, "b", "B", "a", DeleteRule::Nullify, true);
         b.entity("B", factory).toOne(0, "a", "A", "b", DeleteRule::Nullify, true);
       }},
      {"unknown or declared later", [&](ModelBuilder& b) { b.entity("A", factory, "B"); }},
      {"attribute name reserved", [&](ModelBuilder& b) { b.entity("A", factory).attribute(0, "id", AttributeType::Integer); }},
      {"entity declared twice", [&](ModelBuilder& b) { b.entity("A", factory), b.entity("A", factory); }},
      {"unknown destination", [&](ModelBuilder& b) { b.entity("A", factory).toOne(0, "b", "B", "a", DeleteRule::Nullify); }},
      {"mirror needs a to-one holding the link",
       [&](ModelBuilder& b) {
         // A mirrors a name through b, but A declares no to-one named b for the mirror to follow.
         b.entity("A", factory).attribute(0, "name", AttributeType::String).mirror(0, "b", "name");
         b.entity("B", factory).attribute(0, "name", AttributeType::String);
       }},
  };
  for (const auto& c : cases) {
    // A fresh builder per case, so no case's declarations reach the next.
    ModelBuilder b("M", 1);
    c.declare(b);
    std::string error;
    EXPECT_EQ(b.build(&error), nullptr) << c.why;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
  // The shared test model still builds after all the refused ones.
  EXPECT_NE(model(), nullptr);
}

TEST_F(ObjectGraphTest, InsertedObjectsHaveNoValuesAndStableOrderedIDs) {
  auto a = shelf("a");
  auto b = insert<Shelf>(*context, "Shelf");
  // A new object has every attribute absent, none of them defaulted.
  EXPECT_FALSE(b->label() || b->capacity() || b->price() || b->builtAt() || b->photo() || b->ratio() || b->open());
  EXPECT_EQ(b->plate(), nullptr);
  EXPECT_TRUE(b->books().empty());
  // IDs follow insertion order, so a, inserted first, compares lower.
  EXPECT_LT(a->objectID(), b->objectID());
  EXPECT_TRUE(b->isInserted());
  EXPECT_EQ(b->managedObjectContext(), context.get());
  // Party is abstract and cannot be instantiated; an unknown name also gives null.
  EXPECT_EQ(context->insertNewObjectForEntityForName("Party"), nullptr);  // abstract
  EXPECT_EQ(context->insertNewObjectForEntityForName("Nope"), nullptr);
  // A name resolves only through a context's model, so a null context finds nothing.
  EXPECT_EQ(EntityDescription::entityForName("Shelf", nullptr), nullptr);
  EXPECT_EQ(EntityDescription::entityForName("Shelf", context.get())->name(), "Shelf");
}

TEST_F(ObjectGraphTest, InversesFollowBothWays) {
  auto s1 = shelf("s1"), s2 = shelf("s2");
  auto b1 = book("b1"), b2 = book("b2"), b3 = book("b3");
  b2->setShelf(s1.get());  // to-one side
  s1->addBooksObject(b3.get());
  // b1, b2 and b3 were inserted in that order, so the set lists them that way even though b3 was
  // added before b1.
  s1->addBooksObject(b1.get());  // to-many side; the set stays in ObjectID order
  EXPECT_EQ(titles(s1->books()), (std::vector<std::string>{"b1", "b2", "b3"}));
  EXPECT_EQ(b1->shelf(), s1.get());

  // A book has one shelf, so adding b2 to s2 first takes it out of s1.
  s2->addBooksObject(b2.get());  // moves it
  EXPECT_EQ(titles(s1->books()), (std::vector<std::string>{"b1", "b3"}));
  EXPECT_EQ(titles(s2->books()), (std::vector<std::string>{"b2"}));
  s1->removeBooksObject(b1.get());
  EXPECT_EQ(b1->shelf(), nullptr);
  // b2 now belongs to s2, so removing it from s1 changes neither side.
  s1->removeBooksObject(b2.get());  // not a member: nothing
  EXPECT_EQ(b2->shelf(), s2.get());
  b3->setShelf(nullptr);
  EXPECT_TRUE(s1->books().empty());
  EXPECT_TRUE(s2->books().contains(b2.get()));
  EXPECT_FALSE(s2->books().contains(b3.get()));

  // One-to-one: taking a plate away from another shelf clears that shelf's side.
  auto plate = insert<Plate>(*context, "Plate");
  s1->setPlate(plate.get());
  EXPECT_EQ(plate->shelf(), s1.get());
  // Setting the plate's side to s2 clears s1's plate as well.
  plate->setShelf(s2.get());
  EXPECT_EQ(s1->plate(), nullptr);
  EXPECT_EQ(s2->plate(), plate.get());
  auto plate2 = insert<Plate>(*context, "Plate");
  // plate2 replaces plate on s2, so the old plate's shelf becomes null.
  s2->setPlate(plate2.get());
  EXPECT_EQ(plate->shelf(), nullptr);

  // Generic key-value access goes through the same rules.
  EXPECT_TRUE(b1->setValueForKey(Value::object(s2.get()), "shelf"));
  EXPECT_TRUE(s2->books().contains(b1.get()));
  // Both refusals return false and leave the stored value as it was.
  EXPECT_FALSE(b1->setValueForKey(Value::object(plate.get()), "shelf"));  // wrong entity
  EXPECT_FALSE(b1->setValueForKey(Value(3), "title"));                    // wrong type
  // An integer value is accepted for the decimal attribute and reads back as Decimal 7.
  EXPECT_TRUE(s1->setValueForKey(Value(7), "price"));
  EXPECT_EQ(s1->price(), foundation::Decimal(7));
}

TEST_F(ObjectGraphTest, DebtorLikeHierarchyFetchesBothKinds) {
  auto person = insert<Person>(*context, "Person");
  auto club = insert<Club>(*context, "Club");
  person->setName("p");
  club->setName("c");
  // Fetching the abstract Party returns both concrete kinds, Person and Club.
  EXPECT_EQ(context->executeFetchRequest(FetchRequest("Party")).size(), 2u);
  auto people = context->executeFetchRequest(FetchRequest("Person"));
  ASSERT_EQ(people.size(), 1u);
  EXPECT_EQ(people[0], person);
  FetchRequest exact("Party");
  exact.setIncludesSubentities(false);
  // Without sub-entities nothing matches, because no object is exactly a Party.
  EXPECT_TRUE(context->executeFetchRequest(exact).empty());
}

TEST_F(ObjectGraphTest, MirroredAttributeFollowsTheLinkAndTheTarget) {
  auto person = insert<Person>(*context, "Person");
  auto club = insert<Club>(*context, "Club");
  club->setName("Chess");
  person->setClub(club.get());
  // clubName is read through the club link each time, so a rename of the club shows at once.
  EXPECT_EQ(person->clubName(), "Chess");
  club->setName("Go");
  EXPECT_EQ(person->clubName(), "Go");
  club->removeMembersObject(person.get());
  // Removing the person from the club's members clears the person's link, so the mirror reads
  // absent.
  EXPECT_EQ(person->clubName(), std::nullopt);
  club->addMembersObject(person.get());
  context->deleteObject(club.get());  // nullify: the member stays, without a club
  EXPECT_FALSE(person->isDeleted());
  EXPECT_EQ(person->club(), nullptr);
  EXPECT_EQ(person->clubName(), std::nullopt);
}

TEST_F(ObjectGraphTest, DeleteRulesApplyAtOnce) {
  auto s = shelf("s");
  auto b1 = book("b1"), b2 = book("b2");
  auto plate = insert<Plate>(*context, "Plate");
  auto author = insert<Person>(*context, "Person");
  s->addBooksObject(b1.get());
  s->addBooksObject(b2.get());
  s->setPlate(plate.get());
  b1->setAuthor(author.get());

  context->deleteObject(b2.get());  // nullify towards the shelf
  EXPECT_TRUE(b2->isDeleted());
  EXPECT_EQ(titles(s->books()), (std::vector<std::string>{"b1"}));

  // Cascade reaches b1 and the plate; the author survives, and only its set loses b1.
  context->deleteObject(s.get());  // cascade to books and plate, nullify the author's set
  EXPECT_TRUE(b1->isDeleted());
  EXPECT_TRUE(plate->isDeleted());
  EXPECT_FALSE(author->isDeleted());
  EXPECT_TRUE(author->books().empty());
  EXPECT_TRUE(context->executeFetchRequest(FetchRequest("Book")).empty());
  EXPECT_EQ(context->executeFetchRequest(FetchRequest("Person")).size(), 1u);

  // Deleted objects refuse changes and cannot be linked.
  b1->setTitle("changed");
  EXPECT_EQ(b1->title(), "b1");
  auto b3 = book("b3");
  // Linking to the deleted shelf is refused, so the book stays unshelved.
  b3->setShelf(s.get());
  EXPECT_EQ(b3->shelf(), nullptr);
}

TEST_F(ObjectGraphTest, ContextLetsGoOfDeletedObjectsThatNeverReachedTheStore) {
  std::weak_ptr<Shelf> weak;
  {
    auto s = shelf("s");
    weak = s;
    context->deleteObject(s.get());
  }
  // The context's registry still owns the shelf after the last handle went out of scope.
  EXPECT_FALSE(weak.expired());  // still registered until the changes are processed
  // Inserted and then deleted before any save, the shelf leaves nothing to write.
  EXPECT_FALSE(context->hasChanges());  // inserted and deleted: nothing to write
  // Processing drops the shelf from the registry, and that was its last owner.
  context->processPendingChanges();
  EXPECT_TRUE(weak.expired());
}

TEST_F(ObjectGraphTest, KeyPathsReachThroughRelationshipsAndComputedKeys) {
  auto s = shelf("Top");
  auto b = book("b");
  auto loose = book("loose");
  auto author = insert<Person>(*context, "Person");
  author->setName("Ann");
  b->setShelf(s.get());
  b->setAuthor(author.get());
  EXPECT_EQ(b->valueForKeyPath("shelf.label"), Value("Top"));
  EXPECT_EQ(b->valueForKeyPath("author.name"), Value("Ann"));
  // A missing to-one ends the path as none rather than failing.
  EXPECT_TRUE(loose->valueForKeyPath("shelf.label").isNone());  // through an absent to-one
  EXPECT_EQ(b->valueForKey("shelfLabelOrNone"), Value("Top"));
  EXPECT_EQ(loose->valueForKey("shelfLabelOrNone"), Value("none"));
  // A path through a to-many collects a list, here one name from one book.
  EXPECT_EQ(s->valueForKeyPath("books.author.name"), Value::list({Value("Ann")}));
  EXPECT_EQ(b->valueForKey("shelf"), Value::object(s.get()));
  // An unknown key also reads as none.
  EXPECT_TRUE(b->valueForKey("nope").isNone());
}

}  // namespace
}  // namespace coredata::test
