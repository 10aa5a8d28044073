#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "tests/platform/coredata/TestModel.h"

namespace coredata::test {
namespace {

// Every live object with its values and links, in ObjectID order.
std::string snapshot(const ManagedObjectContext& context) {
  std::ostringstream out;
  for (const char* entity : {"Shelf", "Book", "Plate", "Party"}) {
    for (const auto& o : context.executeFetchRequest(FetchRequest(entity))) {
      out << o->objectID().description() << " " << o->entity().name() << ":";
      for (auto* a : o->entity().attributes()) out << " " << a->name << "=" << o->primitiveValue(a->index).description();
      for (auto* r : o->entity().relationships()) out << " " << r->name << "=" << o->valueForKey(r->name).description();
      out << "\n";
    }
  }
  return out.str();
}

class UndoTest : public ::testing::Test {
 protected:
  TemporaryDirectory dir;
  std::filesystem::path file = dir.path() / "Shelves.sqlite";
  std::shared_ptr<PersistentContainer> container = openContainer(file);
  ManagedObjectContext& context = *container->viewContext();
  std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>();

  void SetUp() override { context.setUndoManager(undo); }
};

TEST_F(UndoTest, UndoingAGroupRevertsEverythingAlsoAfterASave) {
  auto s1 = insert<Shelf>(context, "Shelf");
  s1->setLabel("one");
  auto plate = insert<Plate>(context, "Plate");
  s1->setPlate(plate.get());
  auto club = insert<Club>(context, "Club");
  club->setName("Chess");
  auto ann = insert<Person>(context, "Person");
  ann->setClub(club.get());
  std::vector<std::shared_ptr<Book>> books;
  for (const char* t : {"b1", "b2"}) {
    books.push_back(insert<Book>(context, "Book"));
    books.back()->setTitle(t);
    books.back()->setShelf(s1.get());
  }
  books[0]->setAuthor(ann.get());
  ASSERT_TRUE(context.save());
  EXPECT_FALSE(undo->canUndo());  // nothing was recorded outside a group
  const std::string before = snapshot(context);

  context.processPendingChanges();
  undo->beginUndoGrouping();
  auto s2 = insert<Shelf>(context, "Shelf");
  s2->setLabel("two");
  auto b3 = insert<Book>(context, "Book");
  b3->setShelf(s2.get());
  s1->setLabel("renamed");
  books[1]->setShelf(s2.get());
  club->setName("Go");
  context.deleteObject(s1.get());  // cascades to b1 and the plate
  context.deleteObject(ann.get());
  ASSERT_TRUE(context.save());
  s1.reset();
  plate.reset();
  ann.reset();
  books.clear();
  context.processPendingChanges();
  undo->endUndoGrouping();
  undo->undoNestedGroup();

  EXPECT_EQ(snapshot(context), before);
  EXPECT_TRUE(context.hasChanges());
  ASSERT_TRUE(context.save());
  container.reset();
  auto reopened = openContainer(file);
  EXPECT_EQ(snapshot(*reopened->viewContext()), before);
}

// A change taken back before any save (as when its save failed) leaves the objects as the
// store holds them, with nothing for a later save to write: renames, links moved and a
// deletion with its cascade. An object that had a change of its own before keeps it, and
// so does one that a change no undo could record touched since.
TEST_F(UndoTest, UndoingBeforeASaveLeavesNothingPendingThatWasNotPendingBefore) {
  auto s1 = insert<Shelf>(context, "Shelf");
  s1->setLabel("one");
  auto s2 = insert<Shelf>(context, "Shelf");
  s2->setLabel("two");
  auto ann = insert<Person>(context, "Person");
  std::vector<std::shared_ptr<Book>> books;
  for (const char* t : {"b1", "b2"}) {
    books.push_back(insert<Book>(context, "Book"));
    books.back()->setTitle(t);
    books.back()->setShelf(s1.get());
    books.back()->setAuthor(ann.get());
  }
  ASSERT_TRUE(context.save());
  const std::string before = snapshot(context);

  auto takenBack = [&](const std::function<void()>& change) {
    context.processPendingChanges();
    undo->beginUndoGrouping();
    change();
    context.processPendingChanges();
    undo->endUndoGrouping();
    undo->undoNestedGroup();
    context.processPendingChanges();
  };
  takenBack([&] {
    s1->setLabel("renamed");
    s1->setCapacity(3);
    books[1]->setShelf(s2.get());
    books[0]->setAuthor(nullptr);
    context.deleteObject(s1.get());  // cascades to b1
    context.deleteObject(ann.get());
  });
  EXPECT_EQ(snapshot(context), before);
  EXPECT_FALSE(context.hasChanges());
  EXPECT_TRUE(context.updatedObjects().empty());

  // A change of its own before: still pending once the group is taken back.
  s2->setLabel("pending");
  takenBack([&] { s2->setLabel("again"); });
  EXPECT_EQ(s2->label(), "pending");
  EXPECT_TRUE(context.hasChanges());
  ASSERT_TRUE(context.save());

  // A change no undo records, made between a group and its undo, keeps its object pending.
  context.processPendingChanges();
  undo->beginUndoGrouping();
  s1->setLabel("grouped");
  context.processPendingChanges();
  undo->endUndoGrouping();
  s1->setCapacity(7);  // no group open
  undo->undoNestedGroup();
  EXPECT_EQ(s1->label(), "one");
  EXPECT_TRUE(context.hasChanges());
  ASSERT_TRUE(context.save());
  container.reset();
  auto reopened = openContainer(file);
  auto shelves = reopened->viewContext()->fetch<Shelf>(FetchRequest("Shelf"));
  ASSERT_EQ(shelves.size(), 2u);
  EXPECT_EQ(shelves[0]->capacity(), 7);
  EXPECT_EQ(shelves[1]->label(), "pending");
}

TEST_F(UndoTest, UndoingAnInsertRemovesTheObjectFromEveryRelationship) {
  auto shelf = insert<Shelf>(context, "Shelf");
  ASSERT_TRUE(context.save());
  undo->beginUndoGrouping();
  std::weak_ptr<Book> weak = insert<Book>(context, "Book");
  weak.lock()->setShelf(shelf.get());
  undo->endUndoGrouping();
  undo->undoNestedGroup();
  EXPECT_TRUE(shelf->books().empty());
  EXPECT_TRUE(context.executeFetchRequest(FetchRequest("Book")).empty());
  EXPECT_FALSE(context.hasChanges());
  context.processPendingChanges();
  EXPECT_TRUE(weak.expired());
}

TEST_F(UndoTest, GroupsNestAndAGroupLeftOpenIsTolerated) {
  undo->beginUndoGrouping();  // never closed, as an editor's delete path leaves it
  auto kept = insert<Shelf>(context, "Shelf");
  kept->setLabel("kept");

  undo->beginUndoGrouping();
  insert<Shelf>(context, "Shelf")->setLabel("inner");
  undo->endUndoGrouping();
  EXPECT_EQ(undo->groupingLevel(), 1);
  undo->undoNestedGroup();
  auto shelves = context.fetch<Shelf>(FetchRequest("Shelf"));
  ASSERT_EQ(shelves.size(), 1u);
  EXPECT_EQ(shelves[0]->label(), "kept");

  undo->beginUndoGrouping();  // an empty group undoes nothing
  undo->endUndoGrouping();
  undo->undoNestedGroup();
  EXPECT_EQ(context.countForFetchRequest(FetchRequest("Shelf")), 1u);
  EXPECT_EQ(undo->groupingLevel(), 1);

  undo->beginUndoGrouping();
  kept->setLabel("changed");
  undo->beginUndoGrouping();
  kept->setCapacity(3);
  undo->endUndoGrouping();
  undo->endUndoGrouping();
  undo->undoNestedGroup();  // the outer of the two, with its nested group
  EXPECT_EQ(kept->label(), "kept");
  EXPECT_EQ(kept->capacity(), std::nullopt);
}

// What the history holds is counted down to the nested groups' actions, open groups
// included; removeAllActions leaves nothing.
TEST_F(UndoTest, TheItemCountCoversTheStackAndTheOpenGroups) {
  undo->beginUndoGrouping();
  insert<Shelf>(context, "Shelf")->setLabel("stacked");  // an insertion and a change
  undo->endUndoGrouping();
  EXPECT_EQ(undo->itemCount(), 3u) << "the closed group and its two actions";

  undo->beginUndoGrouping();
  undo->beginUndoGrouping();
  insert<Shelf>(context, "Shelf");
  undo->endUndoGrouping();
  EXPECT_EQ(undo->itemCount(), 5u) << "the nested group closed inside the open one, with its action";

  undo->removeAllActions();
  EXPECT_EQ(undo->itemCount(), 0u);
  EXPECT_EQ(undo->groupingLevel(), 0);
}

TEST_F(UndoTest, TheChangeCountMovesWithEveryChangeAndNothingElse) {
  auto shelf = insert<Shelf>(context, "Shelf");
  ASSERT_TRUE(context.save());
  uint64_t seen = context.changeCount();
  // Each step and whether the graph changed.
  auto moved = [&](const std::function<void()>& step) {
    step();
    context.processPendingChanges();
    const bool changed = context.changeCount() != seen;
    EXPECT_GE(context.changeCount(), seen);
    seen = context.changeCount();
    return changed;
  };
  std::shared_ptr<Book> book;
  undo->beginUndoGrouping();
  EXPECT_TRUE(moved([&] { book = insert<Book>(context, "Book"); }));
  EXPECT_TRUE(moved([&] { book->setTitle("new"); })) << "an attribute of an object not yet reported";
  EXPECT_TRUE(moved([&] { book->setShelf(shelf.get()); }));
  EXPECT_FALSE(moved([&] { book->setShelf(shelf.get()); })) << "the same link again";
  EXPECT_FALSE(moved([&] { shelf->setLabel(std::nullopt); })) << "the same value again";
  EXPECT_FALSE(moved([&] { ASSERT_TRUE(context.save()); }));
  EXPECT_TRUE(moved([&] { context.deleteObject(shelf.get()); }));
  EXPECT_FALSE(moved([&] { ASSERT_TRUE(context.save()); }));
  undo->endUndoGrouping();
  EXPECT_TRUE(moved([&] { undo->undoNestedGroup(); })) << "a saved deletion and an insertion undone";
  EXPECT_EQ(context.countForFetchRequest(FetchRequest("Shelf")), 1u);
}

}  // namespace
}  // namespace coredata::test
