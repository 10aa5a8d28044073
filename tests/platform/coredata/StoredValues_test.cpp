#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/platform/coredata/TestModel.h"

namespace coredata::test {
namespace {

// Shelves whose books were put on them in a random order (so one shelf's books are spread
// over the book table, in more runs of keys than one read picks out in SQL), some books
// on no shelf and some without an author.
class StoredValuesTest : public ::testing::Test {
 public:
  TemporaryDirectory dir;
  std::filesystem::path file = dir.path() / "Shelves.sqlite";
  std::vector<ObjectID> shelves, books, people;

  void SetUp() override {
    auto container = openContainer(file);
    auto& context = *container->viewContext();
    std::mt19937 rng(7);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    for (int i = 0; i < 30; ++i) shelves.push_back(insert<Shelf>(context, "Shelf")->objectID());
    for (int i = 0; i < 3; ++i) people.push_back(insert<Person>(context, "Person")->objectID());
    for (int i = 0; i < 400; ++i) {
      auto b = insert<Book>(context, "Book");
      if (pick(5) != 0) b->setTitle("t" + std::to_string(i));
      if (pick(9) != 0) b->setShelf(static_cast<Shelf*>(context.registeredObject(shelves[pick(shelves.size())])));
      if (pick(3) != 0) b->setAuthor(static_cast<Person*>(context.registeredObject(people[pick(people.size())])));
      books.push_back(b->objectID());
    }
    ASSERT_TRUE(context.save());
  }

  // Each book of the shelves as the objects give it: its ID, title, shelf and author.
  static std::vector<std::string> walked(ManagedObjectContext& context, const std::vector<ObjectID>& ids) {
    std::vector<std::pair<ObjectID, std::string>> rows;
    std::set<ObjectID> shelvesWalked;
    for (const ObjectID& id : ids) {
      if (id.entity()->name() != "Shelf" || !shelvesWalked.insert(id).second) continue;
      for (Book* b : static_cast<Shelf*>(context.registeredObject(id))->books()) {
        rows.emplace_back(b->objectID(), b->objectID().description() + " " + b->title().value_or("(none)") + " " +
                                             Value::object(b->shelf()).description() + " " +
                                             Value::object(b->author()).description());
      }
    }
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> out;
    for (auto& [id, text] : rows) out.push_back(text);
    return out;
  }

  // The same read from the store's values.
  static std::vector<std::string> stored(ManagedObjectContext& context, const std::vector<ObjectID>& ids, bool* answered) {
    ManagedObjectContext::StoredValues rows;
    foundation::Error error;
    *answered = context.fetchStoredValues("Book", {"title", "shelf", "author"}, "shelf", ids, &rows, &error);
    std::vector<std::string> out;
    EXPECT_EQ(rows.values.size(), 3 * rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      out.push_back(rows.ids[i].description() + " " +
                    (rows.value(i, 0).isNone() ? "(none)" : *rows.value(i, 0).string()) + " " +
                    rows.value(i, 1).description() + " " + rows.value(i, 2).description());
    }
    return out;
  }

  std::vector<ObjectID> someShelves(std::initializer_list<size_t> indices) const {
    std::vector<ObjectID> out;
    for (size_t i : indices) out.push_back(shelves[i]);
    return out;
  }
};

// The values read from the store are the objects' values, row for row in ascending ID
// order: for one shelf, a few, most of them (more runs of keys than the read's ranges,
// which are then joined), none, with a target of another table left out; from a fresh
// open, after this context's save, and after another connection's commit. The read makes
// no object.
TEST_F(StoredValuesTest, StoredValuesAreTheObjectsValues) {
  const std::vector<std::vector<ObjectID>> targets = {
      someShelves({4}),
      someShelves({9, 2, 17}),
      someShelves({0, 1, 3, 5, 7, 8, 10, 12, 14, 15, 19, 21, 22, 25, 28, 29}),
      {},
      {shelves[6], people[0], shelves[6]},  // a person is never a book's shelf; a repeat counts once
  };
  struct Case {
    const char* what;
    std::function<void(ManagedObjectContext&, StoredValuesTest&)> before;
  };
  const std::vector<Case> cases = {
      {"a fresh open", [](ManagedObjectContext&, StoredValuesTest&) {}},
      {"after this context's save",
       [](ManagedObjectContext& context, StoredValuesTest& t) {
         auto book = [&](size_t i) { return static_cast<Book*>(context.registeredObject(t.books[i])); };
         book(3)->setShelf(static_cast<Shelf*>(context.registeredObject(t.shelves[4])));
         book(11)->setShelf(nullptr);
         book(12)->setTitle("renamed");
         context.deleteObject(book(40));
         auto added = insert<Book>(context, "Book");
         added->setTitle("added");
         added->setShelf(static_cast<Shelf*>(context.registeredObject(t.shelves[2])));
         ASSERT_TRUE(context.save());
       }},
      {"after another connection's commit",
       [](ManagedObjectContext& context, StoredValuesTest& t) {
         // This connection has read the file before the other one writes.
         static_cast<void>(static_cast<Shelf*>(context.registeredObject(t.shelves[0]))->label());
         auto other = openContainer(t.file);
         auto& o = *other->viewContext();
         static_cast<Book*>(o.registeredObject(t.books[5]))->setShelf(static_cast<Shelf*>(o.registeredObject(t.shelves[9])));
         o.deleteObject(o.registeredObject(t.books[6]));
         auto added = insert<Book>(o, "Book");
         added->setTitle("other's");
         added->setShelf(static_cast<Shelf*>(o.registeredObject(t.shelves[17])));
         ASSERT_TRUE(o.save());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto container = openContainer(file);
    auto& context = *container->viewContext();
    c.before(context, *this);
    auto fresh = openContainer(file);
    for (size_t i = 0; i < targets.size(); ++i) {
      const size_t objects = context.registeredObjectCount();
      bool answered = false;
      const auto values = stored(context, targets[i], &answered);
      EXPECT_TRUE(answered) << "targets " << i;
      EXPECT_EQ(context.registeredObjectCount(), objects) << "targets " << i;
      EXPECT_EQ(values, walked(*fresh->viewContext(), targets[i])) << "targets " << i;
    }
  }
}

// With an unsaved change the store may not hold what the objects hold: no values, and the
// caller walks the objects. Saved, the values answer again.
TEST_F(StoredValuesTest, UnsavedChangesLeaveTheAnswerToTheObjects) {
  auto container = openContainer(file);
  auto& context = *container->viewContext();
  const auto ids = someShelves({4, 9});
  static_cast<Book*>(context.registeredObject(books[0]))->setShelf(static_cast<Shelf*>(context.registeredObject(ids[0])));
  bool answered = true;
  EXPECT_TRUE(stored(context, ids, &answered).empty());
  EXPECT_FALSE(answered);
  ASSERT_TRUE(context.save());
  EXPECT_EQ(stored(context, ids, &answered), walked(context, ids));
  EXPECT_TRUE(answered);
}

// What the read cannot answer is refused with an error, never guessed.
TEST_F(StoredValuesTest, WhatIsNotStoredIsRefused) {
  struct Case {
    const char* entity;
    std::vector<std::string> properties;
    const char* link;
  };
  const std::vector<Case> cases = {
      {"Person", {"name"}, "club"},            // a table of an entity family
      {"Party", {"name"}, "club"},             // an entity with sub-entities
      {"Book", {"no such property"}, "shelf"}, // unknown property
      {"Book", {"title"}, "title"},            // not a link
      {"Shelf", {"label"}, "plate"},           // a link the other side holds
      {"Shelf", {"books"}, "plate"},           // a to-many
      {"Nothing", {"title"}, "shelf"},         // unknown entity
  };
  auto container = openContainer(file);
  auto& context = *container->viewContext();
  for (const Case& c : cases) {
    ManagedObjectContext::StoredValues rows;
    foundation::Error error;
    EXPECT_FALSE(context.fetchStoredValues(c.entity, c.properties, c.link, {shelves[0], people[0]}, &rows, &error))
        << c.entity << " " << c.link;
    EXPECT_FALSE(error.description().empty()) << c.entity << " " << c.link;
    EXPECT_EQ(rows.size(), 0u);
  }
  auto memoryOnly = ManagedObjectContext::create(model());
  ManagedObjectContext::StoredValues rows;
  EXPECT_FALSE(memoryOnly->fetchStoredValues("Book", {"title"}, "shelf", {}, &rows));
}

// Sets of two relationships whose members share a table (a shelf's books and an author's
// books), read together in one pass, and a fetch of one shelf's books before the table is
// mapped, find what a fresh context finds following each set; unsaved changes stay.
TEST_F(StoredValuesTest, SetsOfTwoRelationshipsReadTogetherMatchAFreshRead) {
  auto container = openContainer(file);
  auto& context = *container->viewContext();
  auto titles = [](ToManySet<Book> set) {
    std::vector<std::string> out;
    for (Book* b : set) out.push_back(b->objectID().description() + " " + b->title().value_or("-"));
    return out;
  };
  // An unsaved move: both sets show it, as when each is followed alone.
  auto* moved = static_cast<Book*>(context.registeredObject(books[1]));
  moved->setShelf(static_cast<Shelf*>(context.registeredObject(shelves[3])));
  moved->setAuthor(static_cast<Person*>(context.registeredObject(people[2])));
  std::vector<ManagedObject*> someShelfObjects, peopleObjects;
  for (size_t i : {0, 3, 5, 8}) someShelfObjects.push_back(context.registeredObject(shelves[i]));
  for (const ObjectID& id : people) peopleObjects.push_back(context.registeredObject(id));
  context.prefetchToMany({{someShelfObjects, "books"}, {peopleObjects, "books"}});
  for (ManagedObject* o : someShelfObjects) EXPECT_FALSE(o->hasFaultForRelationshipNamed("books"));
  for (ManagedObject* o : peopleObjects) EXPECT_FALSE(o->hasFaultForRelationshipNamed("books"));

  auto fresh = openContainer(file);
  auto& truth = *fresh->viewContext();
  auto* truthMoved = static_cast<Book*>(truth.registeredObject(books[1]));
  truthMoved->setShelf(static_cast<Shelf*>(truth.registeredObject(shelves[3])));
  truthMoved->setAuthor(static_cast<Person*>(truth.registeredObject(people[2])));
  for (size_t i : {0, 3, 5, 8}) {
    EXPECT_EQ(titles(static_cast<Shelf*>(context.registeredObject(shelves[i]))->books()),
              titles(static_cast<Shelf*>(truth.registeredObject(shelves[i]))->books()))
        << "shelf " << i;
  }
  for (const ObjectID& id : people) {
    EXPECT_EQ(titles(static_cast<Person*>(context.registeredObject(id))->books()),
              titles(static_cast<Person*>(truth.registeredObject(id))->books()))
        << id.description();
  }
  // A fetch of a shelf's books whose set is not read yet reads that set, and both agree.
  FetchRequest request("Book");
  request.setPredicate(key("shelf") == Value::object(context.registeredObject(shelves[12])));
  std::vector<std::string> fetched;
  for (auto& b : context.fetch<Book>(request)) fetched.push_back(b->objectID().description() + " " + b->title().value_or("-"));
  EXPECT_FALSE(context.registeredObject(shelves[12])->hasFaultForRelationshipNamed("books"));
  EXPECT_EQ(fetched, titles(static_cast<Shelf*>(truth.registeredObject(shelves[12]))->books()));
  EXPECT_EQ(fetched, titles(static_cast<Shelf*>(context.registeredObject(shelves[12]))->books()));
}

}  // namespace
}  // namespace coredata::test
