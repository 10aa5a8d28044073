/*
 * Tests a fetched results controller: objects grouped into sections by a key, index path lookups,
 * and the batches of change reports a delegate receives when the context processes pending
 * changes. Recorder turns each callback into a string so a batch compares as a list, and take()
 * hands the list over and clears it. The fixture fetches Persons sorted by club name and sectioned
 * by "clubName": ann and bob are in club A and cid is in no club. It then processes and discards
 * the set-up's own inserts, so each test starts with an empty record.
 */
#include <gtest/gtest.h>

#include "platform/coredata/FetchedResultsController.h"
#include "tests/platform/coredata/TestModel.h"

namespace coredata::test {
namespace {

std::string path(const std::optional<IndexPath>& p) {
  // Prints "-" for a missing path, such as the source of an insert or the destination of a delete.
  return p ? std::to_string(p->section) + "." + std::to_string(p->row) : "-";
}

class Recorder : public FetchedResultsControllerDelegate {
 public:
  std::vector<std::string> events;
  void controllerWillChangeContent(FetchedResultsController&) override { events.push_back("will"); }
  void didChangeSection(FetchedResultsController&, const FetchedResultsSectionInfo& section, size_t index,
                        FetchedResultsChangeType type) override {
    events.push_back(std::string(type == FetchedResultsChangeType::Insert ? "section insert " : "section delete ") +
                     std::to_string(index) + " '" + section.name + "'");
  }
  void didChangeObject(FetchedResultsController&, const std::shared_ptr<ManagedObject>& object,
                       std::optional<IndexPath> from, FetchedResultsChangeType type,
                       std::optional<IndexPath> to) override {
    // Looks up a name by the change type's integer value, so the order of these names has to agree
    // with FetchedResultsChangeType's values.
    static const char* names[] = {"", "insert", "delete", "move", "update"};
    events.push_back(std::string(names[static_cast<int>(type)]) + " " + object->valueForKey("name").description() + " " +
                     path(from) + " " + path(to));
  }
  void controllerDidChangeContent(FetchedResultsController&) override { events.push_back("did"); }
  std::vector<std::string> take() { return std::exchange(events, {}); }
};

class FetchedResultsControllerTest : public ::testing::Test {
 protected:
  std::shared_ptr<ManagedObjectContext> context = ManagedObjectContext::create(model());
  // Members are initialized in declaration order, so context exists before club() and person()
  // insert into it, and clubA exists before ann and bob join it.
  std::shared_ptr<Club> clubA = club("A");
  std::shared_ptr<Person> ann = person("ann", clubA.get()), bob = person("bob", clubA.get()),
                          cid = person("cid", nullptr);
  std::shared_ptr<FetchedResultsController> controller;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

  std::shared_ptr<Club> club(const char* name) {
    auto c = insert<Club>(*context, "Club");
    c->setName(name);
    return c;
  }
  std::shared_ptr<Person> person(const char* name, Club* c) {
    auto p = insert<Person>(*context, "Person");
    p->setName(name);
    p->setClub(c);
    return p;
  }
  void SetUp() override {
    FetchRequest request("Person");
    request.setSortDescriptors({SortDescriptor::localizedCaseInsensitive("club.name")});
    controller = FetchedResultsController::create(request, context, "clubName");
    controller->setDelegate(recorder);
    ASSERT_TRUE(controller->performFetch());
    context->processPendingChanges();  // the set-up's own inserts happened before the fetch
    recorder->take();
  }
  std::vector<std::string> layout() const {
    std::vector<std::string> out;
    for (const auto& s : *controller->sections()) {
      std::string line = "'" + s.name + "':";
      for (const auto& o : s.objects) line += " " + o->valueForKey("name").description();
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(FetchedResultsControllerTest, SectionsFollowTheSectionKey) {
  // cid, with no club, forms the unnamed section, which sorts first; A follows.
  EXPECT_EQ(layout(), (std::vector<std::string>{"'':" " cid", "'A': ann bob"}));
  EXPECT_EQ(controller->objectAtIndexPath({1, 1}), bob);
  // Row 2 lies past bob, the last row of section 1, so the lookup gives null rather than failing.
  EXPECT_EQ(controller->objectAtIndexPath({1, 2}), nullptr);
  EXPECT_EQ(controller->indexPathForObject(ann.get()), (IndexPath{1, 0}));
  // The unnamed section has no index title, so title "A" at position 0 maps to section 1.
  EXPECT_EQ(controller->sectionIndexTitles(), (std::vector<std::string>{"A"}));
  EXPECT_EQ(controller->sectionForSectionIndexTitle("A", 0), 1u);
}

TEST_F(FetchedResultsControllerTest, ReportsEachKindOfChangeInBatches) {
  auto dan = person("dan", clubA.get());
  context->processPendingChanges();
  // dan is appended after ann and bob in section A; an insert has no source path.
  EXPECT_EQ(recorder->take(), (std::vector<std::string>{"will", "insert dan - 1.2", "did"}));

  // email affects neither the sort nor the section, so the change is reported as an update in
  // place.
  ASSERT_TRUE(ann->setValueForKey(Value("ann@x"), "email"));
  context->processPendingChanges();
  EXPECT_EQ(recorder->take(), (std::vector<std::string>{"will", "update ann 1.0 1.0", "did"}));

  // cid joins a new club: its old section empties, a new one appears.
  auto clubB = club("B");
  cid->setClub(clubB.get());
  context->processPendingChanges();
  // Section indexes refer to the old layout for the delete and the new one for the insert: ''
  // leaves index 0, and B enters at index 1 after A.
  EXPECT_EQ(recorder->take(), (std::vector<std::string>{"will", "section delete 0 ''", "section insert 1 'B'",
                                                        "move cid 0.0 1.0", "did"}));
  EXPECT_EQ(layout(), (std::vector<std::string>{"'A': ann bob dan", "'B': cid"}));

  // Two changes, one report.
  context->deleteObject(bob.get());
  auto eve = person("eve", clubB.get());
  context->processPendingChanges();
  // bob's delete uses his old path 0.1; eve ties with cid on club name and lands after him at 1.1.
  EXPECT_EQ(recorder->take(), (std::vector<std::string>{"will", "delete bob 0.1 -", "insert eve - 1.1", "did"}));

  // Other entities, and a save with nothing new, report nothing.
  insert<Shelf>(*context, "Shelf");
  context->processPendingChanges();
  EXPECT_TRUE(recorder->take().empty());

  // Renaming a club renames the members' mirrored section key: they move together.
  clubB->setName("0");
  context->processPendingChanges();
  EXPECT_EQ(layout(), (std::vector<std::string>{"'0': cid eve", "'A': ann dan"}));
  // Only the batch bounds and the two section events are checked; the order of the row events in
  // between is left open.
  auto events = recorder->take();
  EXPECT_EQ(events.front(), "will");
  EXPECT_EQ(events.back(), "did");
  EXPECT_NE(std::find(events.begin(), events.end(), "section delete 1 'B'"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "section insert 0 '0'"), events.end());
}

TEST_F(FetchedResultsControllerTest, AnObjectFetchedWhilePendingAndDeletedBeforeTheReportLeaves) {
  auto hal = person("hal", nullptr);
  // The refetch already contains hal, at 0.1 after cid, although its insert has not been processed
  // yet.
  ASSERT_TRUE(controller->performFetch());  // hal's insert is still pending
  recorder->take();
  context->deleteObject(hal.get());
  context->processPendingChanges();
  // The delete uses hal's position from the refetch, and the layout returns to the fixture's one.
  EXPECT_EQ(recorder->take(), (std::vector<std::string>{"will", "delete hal 0.1 -", "did"}));
  EXPECT_EQ(layout(), (std::vector<std::string>{"'':" " cid", "'A': ann bob"}));
}

TEST_F(FetchedResultsControllerTest, ObjectsKeepTheirSectionNameUntilTheyAreReported) {
  // Books in sections by their shelf's label, a key read through another object: renaming
  // the shelf reports no book.
  auto shelf = insert<Shelf>(*context, "Shelf");
  shelf->setLabel("x");
  std::vector<std::shared_ptr<Book>> books;
  for (const char* title : {"b1", "b2"}) {
    books.push_back(insert<Book>(*context, "Book"));
    books.back()->setTitle(title);
    books.back()->setShelf(shelf.get());
  }
  FetchRequest request("Book");
  request.setSortDescriptors({SortDescriptor("title", true)});
  auto byShelf = FetchedResultsController::create(request, context, "shelfLabelOrNone");
  ASSERT_TRUE(byShelf->performFetch());
  context->processPendingChanges();
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& section : *byShelf->sections()) {
      out.push_back(section.name + ":" + std::to_string(section.numberOfObjects()));
    }
    return out;
  };
  // Only b1 is retitled, so only it is reported and re-sectioned under "y". It also sorts first as
  // b0, which puts section y ahead of x.
  shelf->setLabel("y");
  books[0]->setTitle("b0");
  context->processPendingChanges();
  // Only the reported book is read again, so the sections agree with the rows the report
  // moved; b2 would otherwise change section without a row change told.
  EXPECT_EQ(names(), (std::vector<std::string>{"y:1", "x:1"}));
  ASSERT_TRUE(byShelf->performFetch());
  EXPECT_EQ(names(), (std::vector<std::string>{"y:2"})) << "a fetch reads every key";
}

TEST_F(FetchedResultsControllerTest, WithoutASectionKeyThereIsAlwaysOneSection) {
  FetchRequest request("Shelf");
  request.setSortDescriptors({SortDescriptor("label", false)});
  auto shelves = FetchedResultsController::create(request, context);
  // Before the first fetch there are no sections. After it there is exactly one, even with no
  // shelves to hold.
  EXPECT_FALSE(shelves->sections().has_value());
  ASSERT_TRUE(shelves->performFetch());
  ASSERT_EQ(shelves->sections()->size(), 1u);
  EXPECT_EQ(shelves->sections()->front().numberOfObjects(), 0u);
  auto s = insert<Shelf>(*context, "Shelf");
  context->processPendingChanges();
  EXPECT_EQ(shelves->fetchedObjects().size(), 1u);
  foundation::Error error;
  // An entity name the model does not know makes performFetch fail with a validation error.
  auto broken = FetchedResultsController::create(FetchRequest("Nope"), context);
  EXPECT_FALSE(broken->performFetch(&error));
  EXPECT_EQ(error.code, kValidationError);
}

TEST_F(FetchedResultsControllerTest, AScheduledContextReportsWithoutAnExplicitCall) {
  std::vector<std::function<void()>> tasks;
  // The scheduler stores each task instead of running it. Two inserts queue one task, and running
  // it delivers both inserts as a single batch after cid in the unnamed section.
  context->setPendingChangesScheduler([&](std::function<void()> task) { tasks.push_back(std::move(task)); });
  person("fay", nullptr);
  person("gus", nullptr);
  ASSERT_EQ(tasks.size(), 1u);  // one processing per turn, however many changes
  EXPECT_TRUE(recorder->events.empty());
  tasks[0]();
  EXPECT_EQ(recorder->take(), (std::vector<std::string>{"will", "insert fay - 0.1", "insert gus - 0.2", "did"}));
}

}  // namespace
}  // namespace coredata::test
