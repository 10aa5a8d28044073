/*
 * Tests how CoreDataTableViewController turns fetched-results reports into table changes, and when
 * it fetches. RowsScreen takes its rows from a plain vector. Each case sets the rows the table
 * should end with, applies one batch of reports, and checks three things: what the table shows,
 * which cells it built again, and the last row animation. show() resets all three before each
 * case. Further tests cover suspending tracking, whose clearing waits for the main queue, catching
 * up after reports ignored while suspended, and when assigning a controller fetches. TripsScreen
 * and tripsByName build a trips list read straight from a controller.
 */
#include "screens/trips/CoreDataTableViewController.h"

#include <gtest/gtest.h>

#include "platform/console/Console.h"
#include "tests/screens/trips/ScreensTestSupport.h"

namespace tallify::testing {
namespace {

using coredata::FetchedResultsChangeType;
using Place = std::optional<coredata::IndexPath>;
using Rows = std::vector<std::vector<std::string>>;
using uikit::IndexPath;
using uikit::UITableViewRowAnimation;

// Returns an optional index path, so a case can pass none where a report has no old or new place.
Place place(size_t section, size_t row) { return coredata::IndexPath{section, row}; }

// A list whose rows come from `rows` rather than from its controller's sections, so a
// report's effect shows in the table itself: which rows it builds a cell for again, and
// whether what it shows still matches the rows.
class RowsScreen : public CoreDataTableViewController {
 public:
  // Tests replace this before controllerDidChangeContent, so the table's counts already describe
  // the rows after the batch when the changes are applied.
  Rows rows{{"A", "B", "C"}};
  // The text of each cell built, in order; show() clears it, so after a batch it lists only the
  // rows the table rebuilt.
  std::vector<std::string> built;

  void viewDidLoad() override {
    CoreDataTableViewController::viewDidLoad();
    // Runs after the base viewDidLoad, so the table exists before cellForRowAtIndexPath dequeues
    // with "Row".
    tableView()->registerClass<uikit::UITableViewCell>("Row");
  }
  // Section and row counts come from rows, never from the controller, so a batch whose changes do
  // not add up to the new counts makes the table throw.
  size_t numberOfSectionsInTableView(uikit::UITableView&) override { return rows.size(); }
  size_t numberOfRowsInSection(uikit::UITableView&, size_t section) override { return rows[section].size(); }
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& table,
                                                                const IndexPath& path) override {
    auto cell = table.dequeueReusableCellWithIdentifier("Row", path);
    // A table behind the rows may ask for one they no longer have.
    const bool held = path.section < rows.size() && path.row < rows[path.section].size();
    // A stale path shows "<gone>", which makes shown() differ from rows and fails the comparison.
    cell->textLabel()->text = held ? rows[path.section][path.row] : "<gone>";
    built.push_back(cell->textLabel()->text);
    return cell;
  }

  // What the table shows, by section.
  Rows shown() {
    auto table = tableView();
    // Sized by the table's section count, so a section with no visible rows still appears as an
    // empty vector.
    Rows out(table->numberOfSections());
    // Reads back only visible rows, in the table's order; the cases are small enough for a
    // comparison with rows to cover them all.
    for (const auto& path : table->indexPathsForVisibleRows()) {
      out[path.section].push_back(table->cellForRowAtIndexPath(path)->textLabel()->text);
    }
    return out;
  }
};

class CoreDataTableViewControllerTest : public ScreensTest {
 protected:
  std::shared_ptr<RowsScreen> screen = std::make_shared<RowsScreen>();
  // Only passed as the report argument; RowsScreen never reads its results.
  std::shared_ptr<coredata::FetchedResultsController> reporter;
  std::unique_ptr<uikit::Driver> driver;

  void SetUp() override {
    ScreensTest::SetUp();
    reporter = coredata::FetchedResultsController::create(Trip::fetchRequest(), context);
    driver = std::make_unique<uikit::Driver>(screen);
  }

  // Starts from `rows` on screen with nothing built since.
  void show(Rows rows) {
    screen->rows = std::move(rows);
    // Reload, then layout, so the cells for the starting rows exist before built is cleared.
    screen->tableView()->reloadData();
    driver->layout();
    screen->built.clear();
    // Marks "no table call yet" for the animation check.
    screen->tableView()->reloadSections({}, UITableViewRowAnimation::Right);
  }
};

TEST_F(CoreDataTableViewControllerTest, EachReportBecomesTheMatchingTableChange) {
  // One batch: optional object and section reports, the rows before and after, the cells expected
  // to be rebuilt, and the expected last animation.
  struct Case {
    const char* name;
    Rows before;
    std::optional<FetchedResultsChangeType> objectChange;
    Place old, now;
    std::optional<FetchedResultsChangeType> sectionChange;
    size_t section;
    Rows after;
    std::vector<std::string> built;  // rows whose cells the table builds again
    UITableViewRowAnimation animation;
  };
  using T = FetchedResultsChangeType;
  const Rows abc{{"A", "B", "C"}};
  const auto none = std::nullopt;
  const auto automatic = UITableViewRowAnimation::Automatic;
  // Right is what show() leaves as the last animation, so expecting it means the batch made no row
  // or section call.
  const auto untouched = UITableViewRowAnimation::Right;
  // For example, "move: delete, then insert" from 0.0 to 0.2 turns A,B,C into B,C,A and rebuilds
  // only A. An update whose places differ is applied as a move, rebuilding C at 0.0. An update in
  // place reloads with no animation. A report missing a place it needs changes nothing.
  const Case cases[] = {
      {"insert at the new place", abc, T::Insert, none, place(0, 1), none, 0, {{"A", "X", "B", "C"}}, {"X"}, automatic},
      {"insert with an old place too", abc, T::Insert, place(0, 0), place(0, 1), none, 0, abc, {}, untouched},
      {"insert without a new place", abc, T::Insert, none, none, none, 0, abc, {}, untouched},
      {"delete at the old place", abc, T::Delete, place(0, 1), none, none, 0, {{"A", "C"}}, {}, automatic},
      {"delete without an old place", abc, T::Delete, none, place(0, 1), none, 0, abc, {}, untouched},
      {"move: delete, then insert", abc, T::Move, place(0, 0), place(0, 2), none, 0, {{"B", "C", "A"}}, {"A"}, automatic},
      {"move to the same place", abc, T::Move, place(0, 1), place(0, 1), none, 0, abc, {}, untouched},
      {"move without a new place", abc, T::Move, place(0, 1), none, none, 0, abc, {}, untouched},
      {"move without an old place", abc, T::Move, none, place(0, 1), none, 0, abc, {}, untouched},
      {"update to another place", abc, T::Update, place(0, 2), place(0, 0), none, 0, {{"C", "A", "B"}}, {"C"}, automatic},
      {"update in place reloads", abc, T::Update, place(0, 1), place(0, 1), none, 0, {{"A", "b", "C"}}, {"b"},
       UITableViewRowAnimation::None},
      {"update without a new place reloads", abc, T::Update, place(0, 1), none, none, 0, {{"A", "b", "C"}}, {"b"},
       UITableViewRowAnimation::None},
      {"update without an old place", abc, T::Update, none, place(0, 1), none, 0, abc, {}, untouched},
      {"section insert", {{"A"}, {"B"}}, none, none, none, T::Insert, 1, {{"A"}, {"X"}, {"B"}}, {"X"},
       UITableViewRowAnimation::Fade},
      {"section delete", {{"A"}, {"B"}}, none, none, none, T::Delete, 0, {{"B"}}, {}, UITableViewRowAnimation::Fade},
      {"section move", {{"A"}, {"B"}}, none, none, none, T::Move, 1, {{"A"}, {"B"}}, {}, untouched},
      {"section update", {{"A"}, {"B"}}, none, none, none, T::Update, 1, {{"A"}, {"B"}}, {}, untouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.before);
    // Will-change, then the section report, then the object report, then the new rows, then
    // did-change: the table checks its counts against rows only when the batch is applied.
    screen->controllerWillChangeContent(*reporter);
    if (c.sectionChange) screen->didChangeSection(*reporter, {}, c.section, *c.sectionChange);
    if (c.objectChange) screen->didChangeObject(*reporter, nullptr, c.old, *c.objectChange, c.now);
    screen->rows = c.after;
    EXPECT_NO_THROW(screen->controllerDidChangeContent(*reporter));
    // Layout builds the cells for inserted or reloaded rows, which fills built.
    driver->layout();
    EXPECT_EQ(screen->shown(), c.after);
    EXPECT_EQ(screen->built, c.built);
    EXPECT_EQ(screen->tableView()->lastRowAnimation(), c.animation);
  }
}

// Tracking is switched off at once, but switching it back on only takes effect on the next turn of
// the main queue.
TEST_F(CoreDataTableViewControllerTest, ReportsAreIgnoredUntilTheMainQueueClearsTheSuspension) {
  auto insertX = [&](Rows after) {
    screen->controllerWillChangeContent(*reporter);
    screen->didChangeObject(*reporter, nullptr, std::nullopt, FetchedResultsChangeType::Insert, place(0, 0));
    screen->rows = std::move(after);
    screen->controllerDidChangeContent(*reporter);
    driver->layout();
  };
  show({{"A", "B", "C"}});
  screen->setSuspendAutomaticTrackingOfChangesInManagedObjectContext(true);
  EXPECT_TRUE(screen->suspendAutomaticTrackingOfChangesInManagedObjectContext());
  insertX({{"X", "A", "B", "C"}});
  // The rows now hold four entries, but the table still has three, because the ignored report
  // caused neither a change nor a reload.
  EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 3u) << "ignored: the table keeps its rows";

  // Clearing waits for the next turn of the main queue: this turn's reports still count as
  // suspended.
  screen->setSuspendAutomaticTrackingOfChangesInManagedObjectContext(false);
  EXPECT_TRUE(screen->suspendAutomaticTrackingOfChangesInManagedObjectContext());
  insertX({{"X", "A", "B", "C"}});
  EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 3u);
  // Runs the deferred clear; only after this do reports change rows again.
  dispatch::drainMainQueue();
  EXPECT_FALSE(screen->suspendAutomaticTrackingOfChangesInManagedObjectContext());

  // A batch begun before the suspension is still ended by its own end report.
  show({{"A", "B", "C"}});
  // The batch opens before suspension and closes during it. If the suspension had skipped the
  // close, the later insertX would find a batch still open.
  screen->controllerWillChangeContent(*reporter);
  screen->setSuspendAutomaticTrackingOfChangesInManagedObjectContext(true);
  screen->didChangeObject(*reporter, nullptr, std::nullopt, FetchedResultsChangeType::Insert, place(0, 0));
  screen->controllerDidChangeContent(*reporter);
  screen->setSuspendAutomaticTrackingOfChangesInManagedObjectContext(false);
  dispatch::drainMainQueue();
  insertX({{"X", "A", "B", "C"}});
  EXPECT_EQ(screen->shown(), (Rows{{"X", "A", "B", "C"}})) << "no batch was left open";
}

// Reports ignored while the table was reloaded in between leave it holding rows the
// controller has since dropped: the next batch, which names places in the controller's rows,
// reloads the table instead of changing rows it does not hold; once caught up, reports
// change rows again.
TEST_F(CoreDataTableViewControllerTest, ABatchAfterIgnoredReportsShowsTheRowsAsTheyAre) {
  auto report = [&](FetchedResultsChangeType type, Place old, Place now, Rows after) {
    screen->controllerWillChangeContent(*reporter);
    screen->didChangeObject(*reporter, nullptr, old, type, now);
    screen->rows = std::move(after);
    screen->controllerDidChangeContent(*reporter);
    driver->layout();
  };
  show({{"A", "B", "C"}});
  screen->setSuspendAutomaticTrackingOfChangesInManagedObjectContext(true);
  report(FetchedResultsChangeType::Insert, std::nullopt, place(0, 0), {{"X", "A", "B", "C"}});
  // Reloading while suspended makes the table take X,A,B,C. The delete that follows is ignored, so
  // the table keeps four rows while the data holds three.
  screen->tableView()->reloadData();
  report(FetchedResultsChangeType::Delete, place(0, 0), std::nullopt, {{"A", "B", "C"}});
  ASSERT_EQ(screen->tableView()->numberOfRowsInSection(0), 4u) << "the table holds X, which has gone";
  screen->setSuspendAutomaticTrackingOfChangesInManagedObjectContext(false);
  dispatch::drainMainQueue();

  // The first batch after catching up names places in the controller's rows, not the table's, so
  // it must reload the table rather than throw.
  EXPECT_NO_THROW(report(FetchedResultsChangeType::Insert, std::nullopt, place(0, 0), {{"Y", "A", "B", "C"}}));
  EXPECT_EQ(screen->shown(), (Rows{{"Y", "A", "B", "C"}}));
  // Cleared so the next check sees only what the second batch built.
  screen->built.clear();
  report(FetchedResultsChangeType::Delete, place(0, 0), std::nullopt, {{"A", "B", "C"}});
  EXPECT_EQ(screen->shown(), (Rows{{"A", "B", "C"}}));
  EXPECT_EQ(screen->built, std::vector<std::string>{}) << "a row change again, not a reload";
  EXPECT_EQ(screen->tableView()->lastRowAnimation(), UITableViewRowAnimation::Automatic);
}

// A list of trips by name straight from its controller's sections.
class TripsScreen : public CoreDataTableViewController {
 public:
  void viewDidLoad() override {
    CoreDataTableViewController::viewDidLoad();
    tableView()->registerClass<uikit::UITableViewCell>("Trip");
  }
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& table,
                                                                const IndexPath& path) override {
    auto cell = table.dequeueReusableCellWithIdentifier("Trip", path);
    // Converts the table path to the controller's path type; the cast holds because the request
    // fetches trips.
    auto trip = std::static_pointer_cast<Trip>(fetchedResultsController()->objectAtIndexPath({path.section, path.row}));
    cell->textLabel()->text = trip->name().value_or("");
    return cell;
  }
};

// Sorted by name. A sectionKey of "name" puts each distinct name in its own section, as in the
// Alps and Bern case below.
std::shared_ptr<coredata::FetchedResultsController> tripsByName(const std::shared_ptr<coredata::ManagedObjectContext>& c,
                                                               std::optional<std::string> sectionKey = std::nullopt) {
  auto request = Trip::fetchRequest();
  request.setSortDescriptors({coredata::SortDescriptor("name")});
  return coredata::FetchedResultsController::create(request, c, sectionKey);
}

TEST_F(CoreDataTableViewControllerTest, AssigningAControllerFetchesOnlyWhenItIsAnotherOne) {
  auto trips = std::make_shared<TripsScreen>();
  uikit::Driver tripsDriver(trips);
  auto table = trips->tableView();
  // With no controller, the table falls back to one empty section.
  EXPECT_EQ(table->numberOfSections(), 1u) << "no controller: the inherited one empty section";
  EXPECT_EQ(table->numberOfRowsInSection(0), 0u);

  makeTrip("Alps", at(10));
  // Saves the pending insert so that the fetch run by setFetchedResultsController finds Alps.
  context->processPendingChanges();
  auto controller = tripsByName(context);
  trips->setFetchedResultsController(controller);
  EXPECT_EQ(table->numberOfRowsInSection(0), 1u);
  // Assigning also makes the screen the controller's delegate.
  EXPECT_EQ(controller->delegate().lock().get(), static_cast<coredata::FetchedResultsControllerDelegate*>(trips.get()));

  // A trip the controller has not heard of yet: assigning the same controller again would
  // find it only by fetching.
  makeTrip("Bern", at(11));
  // Assigning the same controller again skips the fetch, so Bern stays unseen and the table still
  // has one row.
  trips->setFetchedResultsController(controller);
  EXPECT_EQ(controller->fetchedObjects().size(), 1u) << "the same controller is not fetched again";
  EXPECT_EQ(table->numberOfRowsInSection(0), 1u);

  // A different controller is fetched: sectioned by name, Alps and Bern become sections 0 and 1.
  trips->setFetchedResultsController(tripsByName(context, "name"));
  EXPECT_EQ(table->numberOfSections(), 2u) << "another controller is fetched";
  EXPECT_EQ(trips->titleForHeaderInSection(*table, 1), "Bern");
  EXPECT_TRUE(trips->sectionIndexTitlesForTableView(*table).empty());

  // nullptr clears the controller and reloads the table back to one empty section;
  // sectionForSectionIndexTitle then answers 0.
  trips->setFetchedResultsController(nullptr);
  EXPECT_EQ(table->numberOfSections(), 1u);
  EXPECT_EQ(table->numberOfRowsInSection(0), 0u) << "nil reloads the table, which shows no rows";
  EXPECT_EQ(trips->sectionForSectionIndexTitle(*table, "B", 3), 0u);

  // A fetch that fails is written to standard error; the table is reloaded all the same.
  console::ScopedCapture errors(console::Channel::StandardError);
  // An unknown entity makes the fetch fail: the error goes to standard error tagged
  // "[CoreDataTableViewController]", and the table is still reloaded, empty.
  trips->setFetchedResultsController(
      coredata::FetchedResultsController::create(coredata::FetchRequest("NoSuchEntity"), context));
  EXPECT_NE(errors.text().find("[CoreDataTableViewController]"), std::string::npos) << errors.text();
  EXPECT_EQ(table->numberOfRowsInSection(0), 0u);
  foundation::Error error;
  // performFetch reports the same failure directly: it returns false and fills the error's
  // description.
  EXPECT_FALSE(trips->performFetch(&error));
  EXPECT_FALSE(error.description().empty());
}

}  // namespace
}  // namespace tallify::testing
