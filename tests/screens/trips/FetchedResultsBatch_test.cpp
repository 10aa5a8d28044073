// Fetched results against the table, many changes at once: a members list (in sections by
// group name, or in one section) driven by random batches of inserts, deletes, renames,
// group moves, group renames and deletions, hidden rows and undone turns, each batch
// reported in one context turn and applied to the table by CoreDataTableViewController.
// The table must accept every batch and then show exactly what a fresh fetch returns, row
// by row.

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/Group.h"
#include "model/Member.h"
#include "model/TallifyModel.h"
#include "platform/coredata/FetchedResultsController.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/Predicate.h"
#include "platform/coredata/SortDescriptor.h"
#include "platform/coredata/UndoManager.h"
#include "platform/uikit/Driver.h"
#include "screens/trips/CoreDataTableViewController.h"
#include "tests/support/UIKitTestSupport.h"

namespace tallify::testing {
namespace {

using coredata::ManagedObject;
using uikit::IndexPath;

// What a row of an object shows: its identity and everything that places it. A cell the
// table kept from before the batch still shows the old text, so a missing reload or a
// wrongly shifted row shows up as a mismatch.
std::string rowText(const ManagedObject& object) {
  const auto& member = static_cast<const Member&>(object);
  return object.objectID().description() + " " + member.name().value_or("-") + " [" +
         member.groupName().value_or("-") + "] " + member.email().value_or("-");
}

std::string kind(coredata::FetchedResultsChangeType type) {
  static const char* const names[] = {"?", "insert", "delete", "move", "update"};
  return names[static_cast<int>(type)];
}

std::string place(const std::optional<coredata::IndexPath>& p) {
  return p ? std::to_string(p->section) + "." + std::to_string(p->row) : "-";
}

// A members list whose cells show rowText, recording the controller's reports. Rows and
// headers are short so that every row is in view (and has a cell) at once.
class MembersScreen : public CoreDataTableViewController {
 public:
  void viewDidLoad() override {
    CoreDataTableViewController::viewDidLoad();
    tableView()->registerClass<uikit::UITableViewCell>("Member");
  }
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& table,
                                                                const IndexPath& path) override {
    auto cell = table.dequeueReusableCellWithIdentifier("Member", path);
    cell->textLabel()->text = rowText(*fetchedResultsController()->objectAtIndexPath({path.section, path.row}));
    return cell;
  }
  // The controller's reports, as "insert|delete|move|update <old> <new>" and
  // "section insert|delete <index>".
  std::vector<std::string> reports;
  void didChangeSection(coredata::FetchedResultsController& controller, const coredata::FetchedResultsSectionInfo& info,
                        size_t index, coredata::FetchedResultsChangeType type) override {
    reports.push_back("section " + kind(type) + " " + std::to_string(index));
    CoreDataTableViewController::didChangeSection(controller, info, index, type);
  }
  void didChangeObject(coredata::FetchedResultsController& controller, const std::shared_ptr<ManagedObject>& object,
                       std::optional<coredata::IndexPath> from, coredata::FetchedResultsChangeType type,
                       std::optional<coredata::IndexPath> to) override {
    reports.push_back(kind(type) + " " + place(from) + " " + place(to));
    CoreDataTableViewController::didChangeObject(controller, object, from, type, to);
  }
  std::optional<double> heightForRowAtIndexPath(uikit::UITableView&, const IndexPath&) override { return 2; }
  std::optional<double> heightForHeaderInSection(uikit::UITableView&, size_t) override { return 2; }
  std::optional<double> heightForFooterInSection(uikit::UITableView&, size_t) override { return 0; }
};

// The lists under test: members that are not marked hidden, in sections by group name
// or in one section, ascending or descending.
struct ListShape {
  const char* name;
  bool sections;
  bool ascending;
};
constexpr ListShape kShapes[] = {
    {"by group, ascending", true, true},
    {"by group, descending", true, false},
    {"one section", false, true},
};

coredata::FetchRequest membersRequest(const ListShape& shape) {
  auto request = Member::fetchRequest();
  request.setPredicate(coredata::Predicate::block(
      [](const ManagedObject& o) { return static_cast<const Member&>(o).email() != std::optional<std::string>("hidden"); }));
  if (shape.sections) {
    request.setSortDescriptors({coredata::SortDescriptor("groupName", shape.ascending),
                                coredata::SortDescriptor("name", shape.ascending)});
  } else {
    request.setSortDescriptors({coredata::SortDescriptor::localizedCaseInsensitive("name", shape.ascending)});
  }
  return request;
}

class FetchedResultsBatchTest : public testsupport::UIKitTest {
 protected:
  std::shared_ptr<coredata::ManagedObjectContext> context =
      coredata::ManagedObjectContext::create(TallifyModel::shared());
  std::shared_ptr<MembersScreen> screen = std::make_shared<MembersScreen>();
  std::unique_ptr<uikit::Driver> driver;
  std::ostringstream log;  // what the current turn did
  ListShape shape = kShapes[0];

  void SetUp() override {
    UIKitTest::SetUp();
    driver = std::make_unique<uikit::Driver>(screen);
  }
  void TearDown() override {
    driver.reset();
    UIKitTest::TearDown();
  }

  // Starts showing the members as they are now.
  void showList() {
    context->processPendingChanges();
    screen->reports.clear();
    screen->setFetchedResultsController(coredata::FetchedResultsController::create(
        membersRequest(shape), context,
        shape.sections ? std::optional<std::string>("groupName") : std::nullopt));
    driver->layout();
  }

  // A new member or group (owned by the context).
  Member* member(const std::string& name, Group* group = nullptr) {
    auto m = Member::initWithContext(context.get());
    m->setName(name);
    m->setGroup(group);
    log << "member(" << rowText(*m) << ") ";
    return m.get();
  }
  Group* group(const std::string& name) {
    auto g = Group::initWithContext(context.get());
    g->setName(name);
    log << "group(" << g->objectID().description() << " " << name << ") ";
    return g.get();
  }

  // One context turn: the changes made since the last one are reported and applied to the
  // table, which is then laid out. Fails with `what` when the table refuses the batch or
  // shows anything other than a fresh fetch.
  void turn(const std::string& what) {
    SCOPED_TRACE(what + "\n  changes: " + log.str());
    log.str("");
    auto table = screen->tableView();
    auto selectedBefore = table->indexPathForSelectedRow();
    std::shared_ptr<ManagedObject> selected;
    if (selectedBefore) {
      selected = screen->fetchedResultsController()->objectAtIndexPath({selectedBefore->section, selectedBefore->row});
    }
    screen->reports.clear();
    try {
      context->processPendingChanges();
    } catch (const std::exception& e) {
      FAIL() << "the table refused the batch: " << e.what();
    }
    ASSERT_NO_THROW(driver->layout());
    expectTableShowsAFreshFetch();
    // A selected row that only moved stays selected; one that left or changed loses it.
    if (auto path = table->indexPathForSelectedRow()) {
      EXPECT_EQ(screen->fetchedResultsController()->objectAtIndexPath({path->section, path->row}), selected)
          << "the selection moved to another object";
    }
  }

  void expectTableShowsAFreshFetch() {
    auto controller = screen->fetchedResultsController();
    const auto fresh = context->executeFetchRequest(controller->fetchRequest());
    ASSERT_EQ(controller->fetchedObjects(), fresh) << "the controller's results are not those of a fetch";

    // The fresh results in sections: each run of one group name a section, or all of them
    // in one (also when there are none).
    std::vector<std::vector<std::shared_ptr<ManagedObject>>> expected;
    std::vector<std::string> names;
    if (!shape.sections) expected.emplace_back(), names.emplace_back();
    for (const auto& o : fresh) {
      const std::string name = shape.sections ? static_cast<const Member&>(*o).groupName().value_or("") : "";
      if (expected.empty() || names.back() != name) {
        names.push_back(name);
        expected.emplace_back();
      }
      expected.back().push_back(o);
    }
    const auto& sections = *controller->sections();
    ASSERT_EQ(sections.size(), expected.size());
    for (size_t s = 0; s < expected.size(); ++s) {
      EXPECT_EQ(sections[s].name, names[s]) << "section " << s;
      EXPECT_EQ(sections[s].objects, expected[s]) << "section " << s;
    }

    auto table = screen->tableView();
    ASSERT_EQ(table->numberOfSections(), sections.size());
    size_t rows = 0;
    for (size_t s = 0; s < sections.size(); ++s) {
      ASSERT_EQ(table->numberOfRowsInSection(s), sections[s].numberOfObjects()) << "section " << s;
      rows += sections[s].numberOfObjects();
    }
    const auto visible = table->indexPathsForVisibleRows();
    ASSERT_EQ(visible.size(), rows) << "every row is in view";
    for (const auto& path : visible) {
      EXPECT_EQ(table->cellForRowAtIndexPath(path)->textLabel()->text,
                rowText(*controller->objectAtIndexPath({path.section, path.row})))
          << "row " << path.section << "." << path.row;
    }
  }

  // --- Random changes ---------------------------------------------------------------------------
  // One of the live objects of the class's entity (hidden members too), or nullptr.
  template <class T>
  T* pick(std::mt19937& random) const {
    const auto live = context->fetch<T>(T::fetchRequest());
    if (live.empty()) return nullptr;
    return live[std::uniform_int_distribution<size_t>(0, live.size() - 1)(random)].get();
  }
  // Few names, so that ties (kept in insertion order) and shared group names are common;
  // "" and no name both make the unnamed section.
  static std::string someName(std::mt19937& random, const char* const* names, size_t count) {
    return names[std::uniform_int_distribution<size_t>(0, count - 1)(random)];
  }
  std::string memberName(std::mt19937& random) {
    static const char* const names[] = {"ann", "bob", "cid", "dan", "eve", "fay", "gus", "Bob"};
    return someName(random, names, std::size(names));
  }
  std::string groupName(std::mt19937& random) {
    static const char* const names[] = {"alps", "beach", "city", "dunes", ""};
    return someName(random, names, std::size(names));
  }
  Group* someGroupOrNone(std::mt19937& random) { return random() % 4 == 0 ? nullptr : pick<Group>(random); }

  // One random change; the log says what it was.
  void randomChange(std::mt19937& random) {
    Member* m = pick<Member>(random);
    switch (std::uniform_int_distribution<int>(0, 12)(random)) {
      case 0:
      case 1: {
        std::string name = memberName(random);
        member(name, someGroupOrNone(random));
        break;
      }
      case 2:
        if (!m) break;
        log << "delete(" << rowText(*m) << ") ";
        context->deleteObject(m);
        break;
      case 3:
      case 4:
        if (!m) break;
        log << "rename(" << rowText(*m) << ") ";
        m->setName(memberName(random));
        break;
      case 5:
      case 6: {
        if (!m) break;
        Group* g = someGroupOrNone(random);
        log << "move(" << rowText(*m) << ", " << (g ? g->objectID().description() : "none") << ") ";
        m->setGroup(g);
        break;
      }
      case 7:
        if (Group* g = pick<Group>(random)) {
          log << "renameGroup(" << g->objectID().description() << ") ";
          g->setName(groupName(random));
        }
        break;
      case 8:
        if (random() % 3 == 0) {
          if (Group* g = pick<Group>(random)) {
            log << "deleteGroup(" << g->objectID().description() << ") ";
            context->deleteObject(g);
          }
        } else {
          group(groupName(random));
        }
        break;
      case 9:
        // A change that moves nothing, or one that hides or shows the row.
        if (!m) break;
        log << "email(" << rowText(*m) << ") ";
        m->setEmail(random() % 3 == 0 ? std::optional<std::string>("hidden") : std::optional<std::string>("x@y"));
        break;
      case 10: {
        std::string name = memberName(random);
        Member* brief = member(name, someGroupOrNone(random));
        log << "deleteNew ";
        context->deleteObject(brief);
        break;
      }
      case 11: {
        // The screen fetches again while changes are pending: the report then names
        // objects the results already hold.
        log << "refetch ";
        ASSERT_TRUE(screen->performFetch());
        driver->layout();
        break;
      }
      case 12: {
        auto table = screen->tableView();
        std::vector<IndexPath> rows = table->indexPathsForVisibleRows();
        if (rows.empty()) break;
        const IndexPath path = rows[std::uniform_int_distribution<size_t>(0, rows.size() - 1)(random)];
        log << "select(" << path.section << "." << path.row << ") ";
        table->selectRowAtIndexPath(path, false, uikit::UITableViewScrollPosition::None);
        break;
      }
    }
  }
};

TEST_F(FetchedResultsBatchTest, RandomBatchesAddUpAndTheTableShowsTheResults) {
  // TALLIFY_BATCH_SEEDS=N runs N seeds per list instead (a longer search by hand).
  const char* more = std::getenv("TALLIFY_BATCH_SEEDS");
  const unsigned seeds = more ? static_cast<unsigned>(std::strtoul(more, nullptr, 10)) : 12;
  const int turns = 25;
  for (const ListShape& s : kShapes) {
    shape = s;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
      std::mt19937 random(seed);
      context = coredata::ManagedObjectContext::create(TallifyModel::shared());
      auto undo = std::make_shared<coredata::UndoManager>();
      context->setUndoManager(undo);
      for (int i = 0; i < 3; ++i) group(groupName(random));
      for (int i = 0; i < 8; ++i) {
        std::string name = memberName(random);
        member(name, someGroupOrNone(random));
      }
      showList();
      log.str("");
      for (int t = 0; t < turns; ++t) {
        // The turn's changes form one undo group; some turns take them back at once (an
        // editor's Cancel), or this turn's and the one before (reports of undone deletions
        // and insertions that were already reported).
        undo->beginUndoGrouping();
        const int changes = std::uniform_int_distribution<int>(1, random() % 5 == 0 ? 30 : 8)(random);
        for (int c = 0; c < changes; ++c) randomChange(random);
        undo->endUndoGrouping();
        for (int undos = std::uniform_int_distribution<int>(-6, 2)(random); undos > 0 && undo->canUndo(); --undos) {
          log << "undo ";
          undo->undo();
        }
        turn(std::string(shape.name) + ", seed " + std::to_string(seed) + ", turn " + std::to_string(t));
        if (HasFailure()) return;
      }
    }
  }
}

// The faults the random batches found, each as the smallest batch that shows it.

TEST_F(FetchedResultsBatchTest, ARowThatMovesPastOthersWhileRowsBeforeItLeaveIsMovedNotReloaded) {
  // bob keeps index 1 (ann leaves before it), but moves past cid: reloading row 1 would
  // refresh cid's old row and leave bob's old text where dan now is.
  Member* ann = member("ann");
  Member* bob = member("bob");
  member("cid");
  showList();
  context->deleteObject(ann);
  bob->setName("dan");
  turn("delete ann, rename bob to dan");
  EXPECT_EQ(screen->reports, (std::vector<std::string>{"delete 0.0 -", "delete 0.1 -", "insert - 0.1"}));
}

TEST_F(FetchedResultsBatchTest, ARowThatMovesIntoTheSectionTakingItsSectionsIndexIsInserted) {
  // pat's section goes and the next one takes its index, with pat first in it: the same
  // index path, but a row of a deleted section reloaded and none inserted into the other.
  Group* a = group("a");
  Group* b = group("b");
  Member* pat = member("pat", a);
  member("quinn", b);
  member("rob", b);
  showList();
  pat->setGroup(b);
  turn("move pat from a to b");
  EXPECT_EQ(screen->reports, (std::vector<std::string>{"section delete 0", "delete 0.0 -", "insert - 0.0"}));
}

TEST_F(FetchedResultsBatchTest, AnInsertFetchedBeforeItsReportAndChangedSinceIsReloaded) {
  member("ann");
  showList();
  Member* bob = member("bob");
  ASSERT_TRUE(screen->performFetch());  // bob's insert is still pending
  driver->layout();
  bob->setEmail("bob@x");               // an inserted object is not reported as updated too
  turn("fetch a pending insert, then change it");
  EXPECT_EQ(screen->reports, (std::vector<std::string>{"update 0.1 0.1"}));
}

}  // namespace
}  // namespace tallify::testing
