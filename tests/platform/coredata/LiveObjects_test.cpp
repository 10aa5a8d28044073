/*
 * Checks which managed objects a context keeps in memory once nothing outside it holds them. The
 * fixture stores two shelves, two people and forty-one books. Each case then opens a fresh
 * container on that file and calls releaseUnheldObjects at chosen points. It compares
 * registeredObjectCount and weak probes against what should be kept by held pointers, unsaved
 * changes, changed links, undo and a fetched results controller. A second test drives the main run
 * loop and records the live count each time the loop is about to wait, so the view context's own
 * release points are checked without explicit calls.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/coredata/FetchedResultsController.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "tests/platform/coredata/TestModel.h"

namespace coredata::test {
namespace {

// Which objects stay in memory: a stored home of two shelves, forty books on A, one on B,
// each by one of two people, reopened in a fresh context for each case. The live count is
// the context's registered objects; std::weak_ptr probes show that an object let go is
// gone from memory too, not only from the registry.
class LiveObjectsTest : public ::testing::Test {
 public:
  // Shelf A gets this many books and shelf B gets one more, so a fetch of every book returns
  // kBooksOnA + 1, that is 41.
  static constexpr size_t kBooksOnA = 40;
  TemporaryDirectory dir;
  std::filesystem::path file = dir.path() / "Shelves.sqlite";
  // Only IDs outlive SetUp, whose container closes when it returns, so each case looks its objects
  // up again in its own context.
  ObjectID shelfA, shelfB, ann;

  void SetUp() override {
    auto container = openContainer(file);
    auto& context = *container->viewContext();
    auto a = insert<Shelf>(context, "Shelf");
    a->setLabel("A");
    auto b = insert<Shelf>(context, "Shelf");
    b->setLabel("B");
    auto annObject = insert<Person>(context, "Person");
    annObject->setName("Ann");
    auto bob = insert<Person>(context, "Person");
    bob->setName("Bob");
    for (size_t i = 0; i < kBooksOnA; ++i) {
      auto book = insert<Book>(context, "Book");
      book->setTitle("a" + std::to_string(i));
      book->setShelf(a.get());
      // Even indices go to Ann and odd ones to Bob, so each person writes kBooksOnA / 2 = 20
      // books; book a4 (i = 4) is Ann's.
      book->setAuthor(i % 2 ? bob.get() : annObject.get());
    }
    auto lone = insert<Book>(context, "Book");
    lone->setTitle("b0");
    lone->setShelf(b.get());
    shelfA = a->objectID(), shelfB = b->objectID(), ann = annObject->objectID();
    ASSERT_TRUE(context.save());
  }

  // Sorting by title is lexicographic: a0, a1, a10, a11 … a19, a2 … a9, then b0 last. The cases
  // rely on this order for their indices.
  static std::vector<std::shared_ptr<Book>> books(ManagedObjectContext& context, std::optional<Predicate> p = {}) {
    FetchRequest request("Book");
    if (p) request.setPredicate(*p);
    request.setSortDescriptors({SortDescriptor("title")});
    return context.fetch<Book>(request);
  }

  // A book with no title shows as "-", so the list always has one entry per member of the set.
  static std::vector<std::string> titles(ToManySet<Book> set) {
    std::vector<std::string> out;
    for (Book* b : set) out.push_back(b->title().value_or("-"));
    return out;
  }

  // Weak copies watch the objects without keeping them alive, so a later count tells whether their
  // memory was freed.
  template <class T>
  static std::vector<std::weak_ptr<T>> probes(const std::vector<std::shared_ptr<T>>& objects) {
    return {objects.begin(), objects.end()};
  }

  template <class T>
  static size_t alive(const std::vector<std::weak_ptr<T>>& probes) {
    size_t n = 0;
    // Counts the probes whose object still exists.
    for (const auto& p : probes) n += !p.expired();
    return n;
  }
};

TEST_F(LiveObjectsTest, ObjectsNobodyHoldsAreLetGoAndComeBackWithTheirValues) {
  struct Case {
    const char* what;
    std::function<void(ManagedObjectContext&, LiveObjectsTest&)> check;
  };
  const std::vector<Case> cases = {
      {"fetched objects, dropped, leave the count where it started",
       [](ManagedObjectContext& context, LiveObjectsTest&) {
         // Taken after opening rather than assumed to be zero.
         const size_t baseline = context.registeredObjectCount();
         auto fetched = books(context);
         ASSERT_EQ(fetched.size(), kBooksOnA + 1);
         auto watch = probes(fetched);
         // More than the books alone, because their shelves and authors are registered with them.
         EXPECT_GT(context.registeredObjectCount(), kBooksOnA);
         // While the vector holds every book, nothing is released, and the returned count is zero.
         EXPECT_EQ(context.releaseUnheldObjects(), 0u) << "held objects stay";
         EXPECT_EQ(alive(watch), kBooksOnA + 1);
         fetched.clear();
         // All 41 books go, along with the shelves and authors only they held, so more than
         // kBooksOnA objects are reported.
         EXPECT_GT(context.releaseUnheldObjects(), kBooksOnA);
         EXPECT_EQ(context.registeredObjectCount(), baseline);
         EXPECT_EQ(alive(watch), 0u);
       }},
      {"a held object keeps what its to-ones lead to, and nothing else",
       [](ManagedObjectContext& context, LiveObjectsTest& t) {
         // at(0) copies the single result out before the temporary vector is destroyed, so after
         // this line only kept holds book a4.
         auto kept = books(context, key("title") == "a4").at(0);
         // Loads every book and drops them at once, so the release below has more to let go than
         // the kept book's chain.
         books(context);
         context.releaseUnheldObjects();
         // The book, its shelf and its author.
         EXPECT_EQ(context.registeredObjectCount(), 3u);
         ASSERT_NE(kept->shelf(), nullptr);
         EXPECT_EQ(kept->shelf()->objectID(), t.shelfA);
         EXPECT_EQ(kept->shelf()->label(), "A");
         EXPECT_EQ(kept->author()->name(), "Ann");
         // While the shelf is held through the book, looking up its ID returns that same object
         // rather than a second copy.
         EXPECT_EQ(kept->shelf(), context.registeredObject(t.shelfA)) << "one object per ID while it is held";
       }},
      {"a to-many walked and dropped lets its members go, and reads them again",
       [](ManagedObjectContext& context, LiveObjectsTest& t) {
         // Loads shelf A by ID; this handle is the only thing the case keeps across the release.
         auto shelf = std::static_pointer_cast<Shelf>(context.objectRegisteredForID(t.shelfA));
         const auto before = titles(shelf->books());
         ASSERT_EQ(before.size(), kBooksOnA);
         std::vector<std::weak_ptr<Book>> watch;
         // The set yields raw pointers, so each member is turned into a shared handle just long
         // enough to make a weak probe from it.
         for (Book* b : shelf->books()) watch.push_back(std::static_pointer_cast<Book>(b->sharedFromThis()));
         context.releaseUnheldObjects();
         EXPECT_EQ(alive(watch), 0u);
         EXPECT_EQ(context.registeredObjectCount(), 1u);  // the shelf
         // Walking the set again reads the 40 members back from the store, in the same order as
         // before.
         EXPECT_EQ(titles(shelf->books()), before);
         for (Book* b : shelf->books()) EXPECT_EQ(b->shelf(), shelf.get());
       }},
      {"an object let go, reached again by ID, by a fetch or by a link, reads its values",
       [](ManagedObjectContext& context, LiveObjectsTest& t) {
         // Only the ID survives this statement: the fetched vector dies with it, so nothing holds
         // a7 when the release runs.
         ObjectID id = books(context, key("title") == "a7").at(0)->objectID();
         context.releaseUnheldObjects();
         ASSERT_EQ(context.registeredObjectCount(), 0u);
         auto byID = std::static_pointer_cast<Book>(context.objectRegisteredForID(id));
         ASSERT_NE(byID, nullptr);
         EXPECT_EQ(byID->title(), "a7");
         // A fetch returns the object already registered for that ID instead of building another
         // one.
         EXPECT_EQ(books(context, key("title") == "a7").at(0), byID);
         byID.reset();
         context.releaseUnheldObjects();
         auto person = std::static_pointer_cast<Person>(context.objectRegisteredForID(t.ann));
         EXPECT_EQ(person->books().size(), kBooksOnA / 2);
         context.releaseUnheldObjects();
         // The book and shelf reached here were released just before, so the shelf comes back as a
         // fault. Reading its label fills it in from the store without recording a change.
         Shelf* shelf = person->books()[0]->shelf();
         EXPECT_TRUE(shelf->isFault());
         EXPECT_EQ(shelf->label(), "A");
         EXPECT_FALSE(context.hasChanges());
       }},
      {"objects with unsaved changes stay until saved",
       [](ManagedObjectContext& context, LiveObjectsTest& t) {
         auto fetched = books(context);
         // By title order, fetched[0] is a0 and fetched[1] is a1.
         fetched[0]->setTitle("changed");
         const ObjectID changed = fetched[0]->objectID();
         std::weak_ptr<Book> deleted = fetched[1];
         context.deleteObject(fetched[1].get());
         auto made = insert<Shelf>(context, "Shelf");
         made->setLabel("new");
         std::weak_ptr<ManagedObject> inserted = made;
         std::weak_ptr<Book> updated = fetched[0];
         // Once every strong handle is dropped, the renamed, deleted and inserted objects are held
         // only as pending changes.
         made.reset();
         fetched.clear();
         context.releaseUnheldObjects();
         EXPECT_FALSE(updated.expired());
         EXPECT_FALSE(deleted.expired());
         EXPECT_FALSE(inserted.expired());
         EXPECT_EQ(updated.lock()->title(), "changed");
         EXPECT_TRUE(deleted.lock()->isDeleted());
         EXPECT_TRUE(context.hasChanges());
         ASSERT_TRUE(context.save());
         context.releaseUnheldObjects();
         // After the save nothing is pending, so the same objects are let go and the count falls
         // to zero.
         EXPECT_TRUE(updated.expired());
         EXPECT_TRUE(inserted.expired());
         EXPECT_EQ(context.registeredObjectCount(), 0u);
         EXPECT_EQ(std::static_pointer_cast<Book>(context.objectRegisteredForID(changed))->title(), "changed");
         FetchRequest newShelf("Shelf");
         newShelf.setPredicate(key("label") == "new");
         EXPECT_EQ(context.fetch<Shelf>(newShelf).size(), 1u);
         // One of the 41 books was deleted and saved, which leaves kBooksOnA.
         EXPECT_EQ(books(context).size(), kBooksOnA);
         EXPECT_EQ(context.objectRegisteredForID(t.shelfB)->valueForKey("label"), Value("B"));
       }},
      {"a link changed to an object nobody else holds keeps it until the save",
       [](ManagedObjectContext& context, LiveObjectsTest& t) {
         auto lone = books(context, key("title") == "b0").at(0);
         // Once lone is reset, shelf A is held only by this new link. The release before the save
         // must keep both the book and the shelf.
         lone->setShelf(static_cast<Shelf*>(context.registeredObject(t.shelfA)));
         lone.reset();
         context.releaseUnheldObjects();
         ASSERT_TRUE(context.save());
         context.releaseUnheldObjects();
         auto shelf = std::static_pointer_cast<Shelf>(context.objectRegisteredForID(t.shelfA));
         // b0 has moved, so shelf A now has 41 books and shelf B has none.
         EXPECT_EQ(shelf->books().size(), kBooksOnA + 1);
         EXPECT_EQ(std::static_pointer_cast<Shelf>(context.objectRegisteredForID(t.shelfB))->books().size(), 0u);
       }},
      {"undo reaches a saved change whose object was let go",
       [](ManagedObjectContext& context, LiveObjectsTest&) {
         auto undo = std::make_shared<UndoManager>();
         context.setUndoManager(undo);
         undo->beginUndoGrouping();
         // The fetched book is dropped at the end of the statement; the rename lives on only as a
         // change and an undo action.
         books(context, key("title") == "a3").at(0)->setTitle("renamed");
         undo->endUndoGrouping();
         ASSERT_TRUE(context.save());
         context.releaseUnheldObjects();
         EXPECT_EQ(context.registeredObjectCount(), 0u);
         // The renamed book was let go after the save, yet undo restores its title, and the save
         // below writes that back.
         undo->undoNestedGroup();
         EXPECT_EQ(books(context, key("title") == "a3").size(), 1u);
         EXPECT_TRUE(books(context, key("title") == "renamed").empty());
         ASSERT_TRUE(context.save());
       }},
      {"a fetched results controller keeps its rows until it goes",
       [](ManagedObjectContext& context, LiveObjectsTest&) {
         FetchRequest request("Book");
         request.setSortDescriptors({SortDescriptor("title")});
         auto controller = FetchedResultsController::create(request, context.shared_from_this());
         ASSERT_TRUE(controller->performFetch());
         // The probes are taken from the controller's own array, so they show whether the
         // controller alone keeps the rows.
         auto watch = probes(controller->fetchedObjects());
         context.releaseUnheldObjects();
         EXPECT_EQ(alive(watch), kBooksOnA + 1);
         // Both lists are sorted by title, so index 5 is a13 in each.
         EXPECT_EQ(controller->fetchedObjects()[5]->valueForKey("title"), books(context)[5]->valueForKey("title"));
         controller.reset();
         context.releaseUnheldObjects();
         EXPECT_EQ(alive(watch), 0u);
         EXPECT_EQ(context.registeredObjectCount(), 0u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the file and running SetUp again rebuilds the stored data, so what one case saves
    // or deletes never reaches the next.
    TearDown();
    std::filesystem::remove(file);
    SetUp();
    auto container = openContainer(file);
    container->viewContext()->setPendingChangesScheduler(nullptr);
    // Each case gets the view context of a container opened on the rebuilt file, plus the fixture
    // for its stored IDs.
    c.check(*container->viewContext(), *this);
  }
}

// The view context lets go when the main run loop has run its blocks, never within one:
// raw pointers taken during a block stay valid for it.
TEST_F(LiveObjectsTest, TheViewContextLetsGoWhenTheRunLoopWaits) {
  auto container = openContainer(file);
  auto& context = *container->viewContext();
  auto& loop = dispatch::RunLoop::main();
  std::vector<size_t> counts;  // the live count each time the run loop is about to wait
  // The observer records the count and stops the loop, so every run of the loop ends at its first
  // wait.
  const uint64_t observer = loop.addObserver([&] {
    counts.push_back(context.registeredObjectCount());
    loop.stop();
  });
  // Queues one block on the main queue and runs the loop until the observer stops it, which gives
  // one turn and one recorded count per call.
  auto turn = [&](std::function<void()> block) {
    dispatch::Queue::main()->async(std::move(block));
    loop.run();
  };
  turn([&] {
    // The fetched vector is gone after this line, so only the raw shelf pointer is left for the
    // rest of the block.
    Shelf* shelf = books(context, key("title") == "a1").at(0)->shelf();
    EXPECT_EQ(shelf->label(), "A");  // nobody holds the book, but the block is not over
    EXPECT_EQ(titles(shelf->books()).size(), kBooksOnA);
    dispatch::drainMainQueue();  // nor does a drain within it let go
    EXPECT_EQ(shelf->books().size(), kBooksOnA);
  });
  // A change stays, with its to-one, until it is saved.
  std::weak_ptr<Book> changed;
  turn([&] {
    auto b0 = books(context, key("title") == "b0").at(0);
    b0->setTitle("b0 again");
    // Only the weak pointer is kept, so any survival past the turn comes from the pending change.
    changed = b0;
  });
  EXPECT_FALSE(changed.expired());
  turn([&] { ASSERT_TRUE(context.save()); });
  EXPECT_TRUE(changed.expired());
  // A turn that reads nothing and changes nothing leaves the rest for the next pass.
  auto held = std::static_pointer_cast<Shelf>(context.objectRegisteredForID(shelfA));
  turn([&] { EXPECT_EQ(held->books().size(), kBooksOnA); });
  turn([&] {});
  loop.removeObserver(observer);
  // The expected counts trace the turns. After the first turn nothing is held, giving 0. The
  // changed b0 and its shelf B give 2. After the save there is 0. The held shelf A, once its
  // members go, gives 1. The empty turn leaves shelf A, giving 1.
  EXPECT_EQ(counts, (std::vector<size_t>{0, 2, 0, 1, 1}));
}

}  // namespace
}  // namespace coredata::test
