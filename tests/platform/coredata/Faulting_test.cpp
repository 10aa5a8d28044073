/*
 * Tests how a context opened on a saved SQLite file brings objects in lazily. Objects reached
 * through links arrive as faults that load their row on first use. Sets and fetches through a link
 * read only the rows they need, and unsaved changes in memory win over stored rows. FaultTest
 * saves a small store of shelves, books, a plate, two people and a club in SetUp, keeps their
 * ObjectIDs, and runs each case in a fresh context on a rebuilt file. The FaultFetchTest cases
 * build larger stores and compare store-side fetches with in-memory evaluation, batched reads,
 * prefetched sets and fresh contexts, also after other connections commit.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "tests/platform/coredata/TestModel.h"

namespace coredata::test {
namespace {

// A stored home of two shelves, their books, a plate, two people and a club, reopened in a
// fresh context for each case.
class FaultTest : public ::testing::Test {
 public:
  // Declared before file, so members are initialized in that order and the directory exists before
  // its path is used.
  TemporaryDirectory dir;
  std::filesystem::path file = dir.path() / "Shelves.sqlite";
  // IDs kept from SetUp; the cases use them to look up the same rows in contexts opened later on
  // the same file.
  ObjectID shelfA, shelfB, plate, ann, bob, chess;

  // Shelf A gets capacity 3, the brass plate and books a1–a3 by Ann, and shelf B only b1 by Bob.
  // Ann belongs to the Chess club and Bob to none. The save writes everything, so each case
  // reopens the file with nothing yet in memory.
  void SetUp() override {
    auto container = openContainer(file);
    auto& context = *container->viewContext();
    auto a = insert<Shelf>(context, "Shelf");
    a->setLabel("A");
    a->setCapacity(3);
    auto b = insert<Shelf>(context, "Shelf");
    b->setLabel("B");
    auto p = insert<Plate>(context, "Plate");
    // setValueForKey reports whether the key was taken, and the assert stops SetUp if it was not.
    ASSERT_TRUE(p->setValueForKey(Value("brass"), "text"));
    a->setPlate(p.get());
    auto club = insert<Club>(context, "Club");
    club->setName("Chess");
    auto annObject = insert<Person>(context, "Person");
    annObject->setName("Ann");
    annObject->setClub(club.get());
    auto bobObject = insert<Person>(context, "Person");
    bobObject->setName("Bob");
    for (const char* title : {"a1", "a2", "a3"}) {
      auto book = insert<Book>(context, "Book");
      book->setTitle(title);
      book->setShelf(a.get());
      book->setAuthor(annObject.get());
    }
    auto book = insert<Book>(context, "Book");
    book->setTitle("b1");
    book->setShelf(b.get());
    book->setAuthor(bobObject.get());
    shelfA = a->objectID(), shelfB = b->objectID(), plate = p->objectID();
    ann = annObject->objectID(), bob = bobObject->objectID(), chess = club->objectID();
    ASSERT_TRUE(context.save());
  }

  // Returns the one book with that exact title, or nullptr when none or several match. The fetch
  // also registers the book and, as faults, the objects its links lead to.
  static std::shared_ptr<Book> book(ManagedObjectContext& context, const std::string& title) {
    FetchRequest request("Book");
    request.setPredicate(key("title") == title);
    auto books = context.fetch<Book>(request);
    return books.size() == 1 ? books.front() : nullptr;
  }

  // Collects titles in the set's iteration order, with "-" for a book whose title is unset.
  static std::vector<std::string> titles(ToManySet<Book> books) {
    std::vector<std::string> out;
    for (Book* b : books) out.push_back(b->title().value_or("-"));
    return out;
  }
};

TEST_F(FaultTest, OpeningReadsNoRows) {
  auto container = openContainer(file);
  // A new container on the saved file holds no objects until something is fetched.
  EXPECT_EQ(container->viewContext()->registeredObjectCount(), 0u);
  // A fetch brings in its rows and, as faults, the objects their links lead to.
  ASSERT_NE(book(*container->viewContext(), "b1"), nullptr);
  EXPECT_EQ(container->viewContext()->registeredObjectCount(), 3u);  // the book, its shelf, its author
}

TEST_F(FaultTest, FaultsAnswerAsTheStoredObjects) {
  struct Case {
    const char* what;
    // The check gets the context made for this case and the fixture, so it can reach the saved IDs
    // and the file.
    std::function<void(ManagedObjectContext&, FaultTest&)> check;
  };
  const std::vector<Case> cases = {
      {"an attribute read on a fault",
       [](ManagedObjectContext& context, FaultTest&) {
         auto b1 = book(context, "a1");
         ASSERT_NE(b1, nullptr);
         Shelf* shelf = b1->shelf();
         ASSERT_NE(shelf, nullptr);
         EXPECT_TRUE(shelf->isFault());
         // Reading label fires the fault: isFault is true before and false after. Loading the row
         // counts as no change, so hasChanges stays false.
         EXPECT_EQ(shelf->label(), "A");
         EXPECT_FALSE(shelf->isFault());
         EXPECT_EQ(shelf->capacity(), 3);
         EXPECT_FALSE(context.hasChanges());
       }},
      {"a to-many followed from a fault",
       [](ManagedObjectContext& context, FaultTest&) {
         Shelf* shelf = book(context, "a2")->shelf();
         EXPECT_EQ(titles(shelf->books()), (std::vector<std::string>{"a1", "a2", "a3"}));
         // Following the fault's books reads all three. Each points back at the same Shelf
         // pointer, so one object stands for each row.
         for (Book* b : shelf->books()) EXPECT_EQ(b->shelf(), shelf);
       }},
      {"a one-to-one followed from the side without the link",
       [](ManagedObjectContext& context, FaultTest& t) {
         // The plate is reached from the shelf, the side the case name says holds no link, so it
         // must be found through the plate's link back to the shelf.
         auto shelf = std::static_pointer_cast<Shelf>(context.objectRegisteredForID(t.shelfA));
         ASSERT_NE(shelf->plate(), nullptr);
         EXPECT_EQ(shelf->plate()->objectID(), t.plate);
         EXPECT_EQ(shelf->plate()->valueForKey("text"), Value("brass"));
         EXPECT_EQ(shelf->plate()->shelf(), shelf.get());
         auto other = std::static_pointer_cast<Shelf>(context.objectRegisteredForID(t.shelfB));
         // Shelf B has no plate, and the lookup gives nullptr.
         EXPECT_EQ(other->plate(), nullptr);
       }},
      {"links into a table shared by sub-entities",
       [](ManagedObjectContext& context, FaultTest& t) {
         Person* author = book(context, "a3")->author();
         ASSERT_NE(author, nullptr);
         // The author must load as the Person entity itself, compared by address with the model's
         // entity, even though the case name says its table is shared with sub-entities.
         EXPECT_EQ(&author->entity(), model()->entityNamed("Person"));
         EXPECT_EQ(author->name(), "Ann");
         EXPECT_EQ(author->clubName(), "Chess");
         ASSERT_NE(author->club(), nullptr);
         EXPECT_EQ(author->club()->objectID(), t.chess);
         EXPECT_EQ(author->club()->members().size(), 1u);
         EXPECT_EQ(titles(author->books()), (std::vector<std::string>{"a1", "a2", "a3"}));
         // The key path crosses two faults, book to author to club, and each is loaded as it is
         // crossed.
         EXPECT_EQ(book(context, "a1")->valueForKeyPath("author.club.name"), Value("Chess"));
       }},
      {"unsaved links win over the stored rows",
       [](ManagedObjectContext& context, FaultTest& t) {
         auto moved = book(context, "a2");
         auto target = std::static_pointer_cast<Shelf>(context.objectRegisteredForID(t.shelfB));
         moved->setShelf(target.get());  // neither shelf's books were read yet
         // B's set is read from the file and then the unsaved move is applied: b1 comes from its
         // row and a2 from memory. A's set loses a2 in the same way.
         EXPECT_EQ(titles(target->books()), (std::vector<std::string>{"a2", "b1"}));
         auto source = std::static_pointer_cast<Shelf>(context.objectRegisteredForID(t.shelfA));
         EXPECT_EQ(titles(source->books()), (std::vector<std::string>{"a1", "a3"}));
         FetchRequest onB("Book");
         // A fetch through the link also counts the unsaved move and finds two books on B.
         onB.setPredicate(key("shelf") == Value::object(target.get()));
         EXPECT_EQ(context.fetch<Book>(onB).size(), 2u);
       }},
      {"a renamed club reaches members not read yet",
       [](ManagedObjectContext& context, FaultTest& t) {
         auto club = std::static_pointer_cast<Club>(context.objectRegisteredForID(t.chess));
         club->setName("Go");
         auto annObject = std::static_pointer_cast<Person>(context.objectRegisteredForID(t.ann));
         // Ann is loaded after the rename, and her clubName goes through her club, which is the
         // renamed object in memory, not its stored row.
         EXPECT_EQ(annObject->clubName(), "Go");
       }},
      {"deleting a fault cascades over rows not read yet",
       [](ManagedObjectContext& context, FaultTest& t) {
         Shelf* shelf = book(context, "a1")->shelf();
         ASSERT_TRUE(shelf->isFault());
         // Deleting the shelf while it is still a fault cascades to its three books and its plate,
         // none of which was read; only b1 remains before and after the save.
         context.deleteObject(shelf);
         EXPECT_EQ(context.fetch<Book>(FetchRequest("Book")).size(), 1u);
         ASSERT_TRUE(context.save());
         auto again = openContainer(t.file);
         EXPECT_EQ(again->viewContext()->fetch<Book>(FetchRequest("Book")).size(), 1u);
         EXPECT_EQ(again->viewContext()->fetch<Plate>(FetchRequest("Plate")).size(), 0u);
         // After the save no row is left for shelf A, and its ID gives nullptr.
         EXPECT_EQ(again->viewContext()->objectRegisteredForID(t.shelfA), nullptr);
       }},
      {"a fault whose row another context deleted",
       [](ManagedObjectContext& context, FaultTest& t) {
         auto b1 = book(context, "b1");
         Person* author = b1->author();
         ASSERT_TRUE(author && author->isFault());
         {
           // A second container deletes Bob and commits while this context still holds him as an
           // unloaded fault. The block closes that container before this context touches the
           // fault.
           auto other = openContainer(t.file);
           other->viewContext()->deleteObject(other->viewContext()->registeredObject(t.bob));
           ASSERT_TRUE(other->viewContext()->save());
         }
         // Firing the fault finds no row: attributes read as nullopt, the object reports itself
         // deleted, and setters change nothing, so the context stays unchanged.
         EXPECT_EQ(author->name(), std::nullopt);
         EXPECT_TRUE(author->isDeleted());
         author->setName("Robert");  // does nothing
         EXPECT_EQ(author->name(), std::nullopt);
         EXPECT_FALSE(context.hasChanges());
         auto gone = context.objectRegisteredForID(t.bob);
         // The ID may give nullptr or the deleted object; the test accepts either.
         EXPECT_TRUE(!gone || gone->isDeleted());
         // Only Ann is left to fetch.
         EXPECT_EQ(context.fetch<Person>(FetchRequest("Person")).size(), 1u);
         // Saving the book writes no link to the row that is gone.
         b1->setTitle("b1 again");
         ASSERT_TRUE(context.save());
         auto again = openContainer(t.file);
         auto reread = book(*again->viewContext(), "b1 again");
         ASSERT_NE(reread, nullptr);
         // The rename made b1 dirty; its save must not write a link to Bob's missing row, so the
         // reread book has no author.
         EXPECT_EQ(reread->author(), nullptr);
       }},
      {"a fetch of the objects linked to one object reads only their rows",
       [](ManagedObjectContext& context, FaultTest& t) {
         FetchRequest onA("Book");
         // The title test makes the predicate compound, and the shelf test limits the rows read to
         // A's. Sorting on title descending gives a3, a2, a1.
         onA.setPredicate(key("title") != "none" && key("shelf") == Value::object(context.registeredObject(t.shelfA)));
         onA.setSortDescriptors({SortDescriptor("title", false)});
         std::vector<std::string> found;
         for (const auto& b : context.fetch<Book>(onA)) found.push_back(b->title().value_or("-"));
         EXPECT_EQ(found, (std::vector<std::string>{"a3", "a2", "a1"}));
         // The shelf, its three books and their author (a fault): not b1, nor Bob.
         EXPECT_EQ(context.registeredObjectCount(), 5u);
       }},
      {"links another connection saved after the links were first followed",
       [](ManagedObjectContext& context, FaultTest& t) {
         Shelf* shelfB = book(context, "b1")->shelf();
         // Following B's books now loads its set before the other connection commits.
         EXPECT_EQ(titles(shelfB->books()), (std::vector<std::string>{"b1"}));
         {
           auto other = openContainer(t.file);
           auto& otherContext = *other->viewContext();
           auto added = insert<Book>(otherContext, "Book");
           // The other connection adds a4 to shelf A and moves a1 from A to B.
           added->setTitle("a4");
           added->setShelf(static_cast<Shelf*>(otherContext.registeredObject(t.shelfA)));
           book(otherContext, "a1")->setShelf(static_cast<Shelf*>(otherContext.registeredObject(t.shelfB)));
           ASSERT_TRUE(otherContext.save());
         }
         FetchRequest onA("Book");
         onA.setPredicate(key("shelf") == Value::object(context.registeredObject(t.shelfA)));
         std::vector<std::string> found;
         for (const auto& b : context.fetch<Book>(onA)) found.push_back(b->title().value_or("-"));
         // A's set was never followed here, so the fetch reads the committed rows: a1 has gone and
         // a4 has come.
         EXPECT_EQ(found, (std::vector<std::string>{"a2", "a3", "a4"}));
         auto shelfA = std::static_pointer_cast<Shelf>(context.objectRegisteredForID(t.shelfA));
         // Following A's set now gives the same three books as the fetch.
         EXPECT_EQ(titles(shelfA->books()), (std::vector<std::string>{"a2", "a3", "a4"}));
         // What was read before stays as read: B's books were followed already.
         EXPECT_EQ(titles(shelfB->books()), (std::vector<std::string>{"b1"}));
       }},
      {"an ID whose row is gone",
       [](ManagedObjectContext& context, FaultTest& t) {
         {
           auto other = openContainer(t.file);
           other->viewContext()->deleteObject(other->viewContext()->registeredObject(t.shelfB));
           ASSERT_TRUE(other->viewContext()->save());
         }
         EXPECT_EQ(context.objectRegisteredForID(t.shelfB), nullptr);
         EXPECT_NE(context.objectRegisteredForID(t.shelfA), nullptr);
         // An ID built from Ann's key under the Club entity names no Club row, so a key from
         // another entity finds nothing.
         EXPECT_EQ(context.objectRegisteredForID(ObjectID(model()->entityNamed("Club"), t.ann.key())), nullptr);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // TearDown, removing the file and SetUp rebuild the store from nothing, so one case's saves
    // and deletions never reach the next. The new container then gives the check an empty context.
    TearDown();
    std::filesystem::remove(file);
    SetUp();
    auto container = openContainer(file);
    c.check(*container->viewContext(), *this);
  }
}

// Fetches whose predicate SQLite decides return what the same predicate decides in memory,
// over a seeded random store, before and after unsaved changes.
TEST(FaultFetchTest, PredicatesDecidedInTheStoreMatchThoseDecidedInMemory) {
  TemporaryDirectory dir;
  const auto file = dir.path() / "Shelves.sqlite";
  // day(d) is midnight of day d after 1970 in microseconds: day(5) is 5 × 86400000000 µs.
  const auto day = [](int d) { return foundation::Date::fromMicrosecondsSince1970(int64_t{86400000000} * d); };
  // A fixed seed builds the same store on every run, so a failure repeats.
  std::mt19937 random(42);
  // pick(n) gives a number in [0, n). The order of the draws fixes the whole store.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<ObjectID> shelves, people;
  {
    auto container = openContainer(file);
    auto& context = *container->viewContext();
    for (int i = 0; i < 8; ++i) {
      auto p = insert<Person>(context, "Person");
      // Eight people share four names, p0 to p3, so names repeat.
      p->setName("p" + std::to_string(pick(4)));
      people.push_back(p->objectID());
    }
    for (int i = 0; i < 60; ++i) {
      auto s = insert<Shelf>(context, "Shelf");
      // pick(5) is nonzero four times in five, so about a fifth of the shelves leave each
      // attribute unset. Labels include both b and B for the case-insensitive like. Capacities run
      // from −1 to 4.
      if (pick(5)) s->setLabel(std::vector<std::string>{"a", "b", "B", "c"}[static_cast<size_t>(pick(4))]);
      if (pick(5)) s->setCapacity(pick(6) - 1);
      if (pick(4)) s->setOpen(pick(2) == 1);
      if (pick(4)) s->setBuiltAt(day(pick(10)));
      shelves.push_back(s->objectID());
    }
    for (int i = 0; i < 150; ++i) {
      auto b = insert<Book>(context, "Book");
      b->setTitle("t" + std::to_string(pick(20)));
      // About five books in six get a shelf and two in three an author; the rest keep null links
      // for the == Value() cases.
      if (pick(6)) b->setShelf(static_cast<Shelf*>(context.registeredObject(shelves[static_cast<size_t>(pick(60))])));
      if (pick(3)) b->setAuthor(static_cast<Person*>(context.registeredObject(people[static_cast<size_t>(pick(8))])));
    }
    ASSERT_TRUE(context.save());
  }
  struct Case {
    const char* entity;
    Predicate predicate;
  };
  // These take the context, so each case's objects belong to the context under test.
  auto shelfValue = [&](ManagedObjectContext& c, size_t i) { return Value::object(c.registeredObject(shelves[i])); };
  auto personValue = [&](ManagedObjectContext& c, size_t i) { return Value::object(c.registeredObject(people[i])); };
  // Besides plain comparisons, the list covers null, a bool and a double compared with the integer
  // capacity, case-insensitive like, negation of compound predicates, to-many key paths through
  // books, a link compared with an object of the wrong entity, and a Party fetch.
  auto cases = [&](ManagedObjectContext& c) {
    return std::vector<Case>{
        {"Shelf", key("capacity") == int64_t{2}},
        {"Shelf", key("capacity") != int64_t{2}},
        {"Shelf", key("capacity") < int64_t{2}},
        {"Shelf", key("capacity") <= int64_t{2}},
        {"Shelf", key("capacity") > int64_t{2}},
        {"Shelf", key("capacity") >= int64_t{2}},
        {"Shelf", key("capacity") == Value()},
        {"Shelf", key("capacity") != Value()},
        {"Shelf", key("capacity") < Value()},
        {"Shelf", key("capacity") == true},
        {"Shelf", key("capacity") == 2.0},
        {"Shelf", key("open") == true},
        {"Shelf", key("open") != false},
        {"Shelf", key("builtAt") < day(5)},
        {"Shelf", key("builtAt") >= day(5)},
        {"Shelf", key("builtAt") == Value()},
        {"Shelf", key("label") == "b"},
        {"Shelf", key("label") != "b"},
        {"Shelf", key("label") == Value()},
        {"Shelf", key("label") < "b"},
        {"Shelf", key("label").like("b", kCaseInsensitive)},
        {"Shelf", !(key("label") == "a") && key("capacity") > int64_t{0}},
        {"Shelf", key("label") == "a" || key("capacity") == Value()},
        {"Shelf", !(key("open") == true || key("capacity") <= int64_t{1})},
        {"Shelf", key("capacity") > int64_t{0} && key("books.title") == "t3"},
        {"Shelf", !(key("capacity") > int64_t{0} && key("books.title") == "t3")},
        {"Shelf", key("label") == "c" || key("books.title") == "t4"},
        {"Shelf", Predicate::truePredicate() && !Predicate::falsePredicate()},
        {"Book", key("shelf") == shelfValue(c, 3)},
        {"Book", key("shelf") != shelfValue(c, 3)},
        {"Book", key("shelf") == Value()},
        {"Book", key("author") == personValue(c, 2) || key("author") == personValue(c, 5)},
        {"Book", key("author") == shelfValue(c, 2)},
        {"Book", key("author") != shelfValue(c, 2)},
        {"Book", key("shelf.capacity") == int64_t{2}},
        {"Book", key("title") == "t7" && key("shelf") != Value()},
        {"Book", key("title") != "t7" && key("shelf") == shelfValue(c, 4)},
        {"Book", key("shelf") == shelfValue(c, 4) && key("shelf") == shelfValue(c, 5)},
        {"Book", key("author") == personValue(c, 6)},
        {"Party", key("name") == "p1"},
        {"Person", key("name") != "p1"},
    };
  };
  // Each case runs unsorted and, for Shelf, sorted by capacity then label descending. It is
  // decided once by the predicate itself and once by a block that calls evaluateWithObject on each
  // object, and both runs must give the same IDs in the same order.
  auto compare = [&](ManagedObjectContext& context, const char* when) {
    for (const auto& c : cases(context)) {
      for (bool sorted : {false, true}) {
        FetchRequest inStore(c.entity);
        inStore.setPredicate(c.predicate);
        if (sorted && std::string(c.entity) == "Shelf") {
          inStore.setSortDescriptors({SortDescriptor("capacity"), SortDescriptor("label", false)});
        }
        // The copy keeps entity and sort, so the only difference is how the predicate is decided.
        FetchRequest inMemory = inStore;
        Predicate p = c.predicate;
        inMemory.setPredicate(Predicate::block([p](const ManagedObject& o) { return p.evaluateWithObject(o); }));
        auto ids = [&](const FetchRequest& r) {
          std::vector<ObjectID> out;
          for (const auto& o : context.executeFetchRequest(r)) out.push_back(o->objectID());
          return out;
        };
        auto fromStore = ids(inStore);
        EXPECT_EQ(fromStore, ids(inMemory)) << when << ": case " << (&c - &cases(context)[0]);
      }
    }
  };
  {
    // A fresh context reads only the rows the store picks.
    auto container = openContainer(file);
    auto& context = *container->viewContext();
    FetchRequest small("Shelf");
    small.setPredicate(key("capacity") == int64_t{4} && key("open") == true);
    auto found = context.fetch<Shelf>(small);
    // The small fetch must register fewer than 20 objects, so the store filtered the rows instead
    // of loading all 60 shelves.
    EXPECT_LT(context.registeredObjectCount(), 20u);
    EXPECT_FALSE(found.empty());
  }
  auto container = openContainer(file);
  auto& context = *container->viewContext();
  compare(context, "as stored");
  // Unsaved changes that make stored rows tell otherwise.
  for (size_t i = 0; i < 60; i += 3) {
    auto* s = static_cast<Shelf*>(context.registeredObject(shelves[i]));
    // Every third shelf turns a set capacity, 0 included, into null and a null one into 2, and its
    // label swaps between b and c, so stored rows and memory disagree.
    s->setCapacity(s->capacity() ? std::optional<int64_t>() : std::optional<int64_t>(2));
    s->setLabel(s->label() == "b" ? "c" : "b");
  }
  for (auto& b : context.fetch<Book>(FetchRequest("Book"))) {
    // Books whose key is a multiple of 4 move to shelf 3, and those with a multiple of 5 lose
    // their author; a multiple of 20 does both.
    if (b->objectID().key() % 4 == 0) b->setShelf(static_cast<Shelf*>(context.registeredObject(shelves[3])));
    if (b->objectID().key() % 5 == 0) b->setAuthor(nullptr);
  }
  // A deleted shelf and new unsaved objects must be left out, or taken in, the same way by both
  // ways of deciding.
  context.deleteObject(context.registeredObject(shelves[7]));
  insert<Shelf>(context, "Shelf")->setCapacity(2);
  insert<Person>(context, "Person")->setName("p1");
  compare(context, "with unsaved changes");
}

// A to-many of more holders than one read takes (a few hundred keys to a statement)
// comes in whole and in order, without the rows another connection deleted meanwhile.
TEST(FaultFetchTest, ManyHoldersAreReadInBatches) {
  TemporaryDirectory dir;
  const auto file = dir.path() / "Shelves.sqlite";
  ObjectID shelf, gone;
  std::vector<std::string> expected;
  {
    auto container = openContainer(file);
    auto& context = *container->viewContext();
    auto s = insert<Shelf>(context, "Shelf");
    auto other = insert<Shelf>(context, "Shelf");
    // Of 1100 books, those with i % 7 == 3 go to the other shelf and the rest to s. expected keeps
    // s's titles in insert order, except t600, which is deleted later; the set must come back in
    // that order.
    for (int i = 0; i < 1100; ++i) {
      auto b = insert<Book>(context, "Book");
      b->setTitle("t" + std::to_string(i));
      b->setShelf(i % 7 == 3 ? other.get() : s.get());
      if (i % 7 != 3 && i != 600) expected.push_back("t" + std::to_string(i));
      if (i == 600) gone = b->objectID();
    }
    shelf = s->objectID();
    ASSERT_TRUE(context.save());
  }
  auto container = openContainer(file);
  auto& context = *container->viewContext();
  auto s = std::static_pointer_cast<Shelf>(context.objectRegisteredForID(shelf));
  // Some holders in memory already, one as a fault whose row goes before it is read.
  FetchRequest some("Book");
  // t900 (900 % 7 = 4) is on s, and t10 (10 % 7 = 3) is on the other shelf, so one book already in
  // memory belongs to the set and one does not.
  some.setPredicate(key("title") == "t10" || key("title") == "t900");
  ASSERT_EQ(context.fetch<Book>(some).size(), 2u);
  {
    auto other = openContainer(file);
    // Another connection deletes t600 after this context has loaded the shelf but before its set
    // is read, so the set must leave it out.
    other->viewContext()->deleteObject(other->viewContext()->registeredObject(gone));
    ASSERT_TRUE(other->viewContext()->save());
  }
  std::vector<std::string> titles;
  // Iterating reads the whole set, which has more keys than one statement holds, and each book
  // must point back at s.
  for (Book* b : s->books()) {
    titles.push_back(b->title().value_or("-"));
    EXPECT_EQ(b->shelf(), s.get());
  }
  EXPECT_EQ(titles, expected);
}

// Several shelves whose books are read together, and a fetch of one shelf's books, find
// the same books as a context that reads the file afresh: after this context's own saves
// (whose moves, insertions, unlinks and deletions the link maps take in) and after another
// connection's commit (which makes them read anew).
TEST(FaultFetchTest, SetsReadTogetherMatchAFreshRead) {
  TemporaryDirectory dir;
  const auto file = dir.path() / "Shelves.sqlite";
  std::vector<ObjectID> shelves, books;
  {
    auto container = openContainer(file);
    auto& context = *container->viewContext();
    for (int i = 0; i < 6; ++i) shelves.push_back(insert<Shelf>(context, "Shelf")->objectID());
    for (int i = 0; i < 60; ++i) {
      auto b = insert<Book>(context, "Book");
      b->setTitle("t" + std::to_string(i));
      // Book i goes to shelf (i × 7) % 6, which equals i % 6, unless i % 11 == 5: books 5 and 16
      // have no shelf. Shelf 0 gets books 0, 6, …, 54, ten in all.
      if (i % 11 != 5) b->setShelf(static_cast<Shelf*>(context.registeredObject(shelves[(i * 7) % 6])));
      books.push_back(b->objectID());
    }
    ASSERT_TRUE(context.save());
  }
  auto titlesOf = [](ManagedObject* shelf) {
    std::vector<std::string> out;
    for (Book* b : static_cast<Shelf*>(shelf)->books()) out.push_back(b->title().value_or("-"));
    return out;
  };
  auto fetchedTitles = [](ManagedObjectContext& context, ManagedObject* shelf) {
    FetchRequest request("Book");
    request.setPredicate(key("shelf") == Value::object(shelf));
    std::vector<std::string> out;
    for (auto& b : context.fetch<Book>(request)) out.push_back(b->title().value_or("-"));
    return out;
  };
  // Shelves whose books this context has not followed yet (what it holds in memory wins
  // over the file, by design), some of them read together first.
  auto compare = [&](ManagedObjectContext& context, const std::vector<size_t>& readTogether,
                     const std::vector<size_t>& checked, const char* when) {
    SCOPED_TRACE(when);
    std::vector<ManagedObject*> objects;
    for (size_t i : readTogether) objects.push_back(context.registeredObject(shelves[i]));
    context.prefetchToMany(objects, "books");
    auto fresh = openContainer(file);
    auto& truth = *fresh->viewContext();
    for (size_t i : checked) {
      ManagedObject* expected = truth.registeredObject(shelves[i]);
      EXPECT_EQ(titlesOf(context.registeredObject(shelves[i])), titlesOf(expected)) << "shelf " << i;
      EXPECT_EQ(fetchedTitles(context, context.registeredObject(shelves[i])), fetchedTitles(truth, expected))
          << "shelf " << i;
    }
  };
  auto container = openContainer(file);
  auto& context = *container->viewContext();
  auto book = [&](size_t i) { return static_cast<Book*>(context.registeredObject(books[i])); };
  auto shelf = [&](size_t i) { return static_cast<Shelf*>(context.registeredObject(shelves[i])); };
  // A first fetch through a link: it reads shelf 0's set in (the maps are made by a later one).
  ASSERT_EQ(fetchedTitles(context, shelf(0)).size(), 10u);

  // Book 1 moves from shelf 1 to 3, book 2 leaves shelf 2, book 5 (no shelf) gains shelf 4, book 8
  // on shelf 2 is deleted, and a new book joins shelf 2, so the maps must take in each kind of
  // change.
  book(1)->setShelf(shelf(3));
  book(2)->setShelf(nullptr);
  book(5)->setShelf(shelf(4));
  context.deleteObject(book(8));
  auto added = insert<Book>(context, "Book");
  added->setTitle("new");
  added->setShelf(shelf(2));
  ASSERT_TRUE(context.save());
  // Shelf 0 is checked without being prefetched, and shelves 1 to 3 are prefetched after the save.
  compare(context, {1, 2, 3}, {0, 1, 2, 3}, "after this context's save");

  {
    auto other = openContainer(file);
    auto& o = *other->viewContext();
    // Book 22 (22 % 6 = 4) moves from shelf 4 to 5, and a new book joins 4.
    static_cast<Book*>(o.registeredObject(books[22]))->setShelf(static_cast<Shelf*>(o.registeredObject(shelves[5])));
    auto b = insert<Book>(o, "Book");
    b->setTitle("other's");
    b->setShelf(static_cast<Shelf*>(o.registeredObject(shelves[4])));
    ASSERT_TRUE(o.save());
  }
  // Shelves 4 and 5 were not read yet: they come in with the other connection's rows.
  compare(context, {4, 5}, {4, 5}, "after another connection's commit");
}

// A fetch of one shelf's books reads that shelf's set before the book table is mapped; a
// fetch through a set already in memory maps the table. Maps made before this context's
// save take in its moves, insertions, unlinks and deletions: later fetches of other
// shelves, answered from the maps, find what a fresh context finds.
TEST(FaultFetchTest, MapsMadeBeforeASaveFollowIt) {
  TemporaryDirectory dir;
  const auto file = dir.path() / "Shelves.sqlite";
  std::vector<ObjectID> shelves, books;
  {
    auto container = openContainer(file);
    auto& context = *container->viewContext();
    for (int i = 0; i < 5; ++i) shelves.push_back(insert<Shelf>(context, "Shelf")->objectID());
    for (int i = 0; i < 40; ++i) {
      auto b = insert<Book>(context, "Book");
      b->setTitle("t" + std::to_string(i));
      // Book i goes to shelf (i × 3) % 5 unless i % 9 == 4: book 4 has none, book 2 is on shelf 1
      // and book 7 is on shelf 1.
      if (i % 9 != 4) b->setShelf(static_cast<Shelf*>(context.registeredObject(shelves[(i * 3) % 5])));
      books.push_back(b->objectID());
    }
    ASSERT_TRUE(context.save());
  }
  auto fetchedTitles = [](ManagedObjectContext& context, const ObjectID& shelf) {
    FetchRequest request("Book");
    request.setPredicate(key("shelf") == Value::object(context.registeredObject(shelf)));
    std::vector<std::string> out;
    for (auto& b : context.fetch<Book>(request)) out.push_back(b->title().value_or("-"));
    return out;
  };
  auto container = openContainer(file);
  auto& context = *container->viewContext();
  const auto first = fetchedTitles(context, shelves[0]);  // reads shelf 0's set
  EXPECT_EQ(fetchedTitles(context, shelves[0]), first);   // maps the table
  auto book = [&](size_t i) { return static_cast<Book*>(context.registeredObject(books[i])); };
  auto shelf = [&](size_t i) { return static_cast<Shelf*>(context.registeredObject(shelves[i])); };
  // Book 1 moves from shelf 3 to 4, book 2 leaves shelf 1, book 4 gains shelf 1, book 7 on shelf 1
  // is deleted, and a new book joins shelf 2.
  book(1)->setShelf(shelf(4));
  book(2)->setShelf(nullptr);
  book(4)->setShelf(shelf(1));
  context.deleteObject(book(7));
  auto added = insert<Book>(context, "Book");
  added->setTitle("new");
  added->setShelf(shelf(2));
  ASSERT_TRUE(context.save());
  auto fresh = openContainer(file);
  // Shelves 1 to 4 were never fetched here, so their answers come from the maps made before the
  // save and must match a fresh context.
  for (size_t i = 1; i < shelves.size(); ++i) {
    EXPECT_EQ(fetchedTitles(context, shelves[i]), fetchedTitles(*fresh->viewContext(), shelves[i])) << "shelf " << i;
  }
}

}  // namespace
}  // namespace coredata::test
