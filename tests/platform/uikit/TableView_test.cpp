/*
 * Checks UITableView against data-source screens whose vectors the tests change directly before
 * telling the table. It covers batches whose counts do not add up, which throw
 * InternalInconsistency and still leave the table at the data source's counts; cells made only for
 * rows in view and reused after scrolling; cells kept for rows that only moved; swipe delete gated
 * by canEditRowAtIndexPath; and dequeueing that needs a registered identifier. The geometry tests
 * trace row and section-title positions and content height from 44-point rows, 28-point titles and
 * measured heights, and check that measured heights follow their rows through batches and carry to
 * cards of the same kind.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "tests/support/UIKitTestSupport.h"

namespace uikit::testing {
namespace {

using testsupport::UIKitTest;

class CountingCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  // Counts each reuse, so a test can tell that a cell left the view and came back.
  void prepareForReuse() override { ++reused; }
  int reused = 0;
};

// A screen over sections of row labels that the test changes directly.
class TableListScreen : public UITableViewController {
 public:
  // One section of three rows; tests reset it to this before each case.
  std::vector<std::vector<std::string>> sections{{"a", "b", "c"}};
  bool editable = false;
  std::vector<IndexPath> deleted;

  void viewDidLoad() override { tableView()->registerClass<CountingCell>("Row"); }
  size_t numberOfSectionsInTableView(UITableView&) override { return sections.size(); }
  size_t numberOfRowsInSection(UITableView&, size_t s) override { return sections[s].size(); }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& t, const IndexPath& p) override {
    // Dequeueing with an index path needs a registered identifier, which viewDidLoad provides for
    // "Row".
    auto cell = t.dequeueReusableCellWithIdentifier("Row", p);
    cell->textLabel()->text = sections[p.section][p.row];
    return cell;
  }
  bool canEditRowAtIndexPath(UITableView&, const IndexPath&) override { return editable; }
  void commitEditingStyle(UITableView& t, UITableViewCellEditingStyle, const IndexPath& p) override {
    deleted.push_back(p);
    // The row leaves the data before the table is told, so both hold the same count when the table
    // checks it.
    sections[p.section].erase(sections[p.section].begin() + static_cast<long>(p.row));
    t.deleteRowsAtIndexPaths({p}, UITableViewRowAnimation::Automatic);
  }
};

class TableViewTest : public UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    screen = std::make_shared<TableListScreen>();
    driver = std::make_unique<Driver>(screen);
    // The table is fetched after the driver has loaded the screen.
    table = screen->tableView();
  }
  std::shared_ptr<TableListScreen> screen;
  std::unique_ptr<Driver> driver;
  std::shared_ptr<UITableView> table;
};

TEST_F(TableViewTest, BatchesThatDoNotAddUpFailLoudly) {
  struct Case {
    const char* name;
    std::function<void(TableListScreen&, UITableView&)> change;
    const char* error;  // nullptr: the batch is consistent
  };
  const std::vector<Case> cases = {
      {"insert reported", [](TableListScreen& s, UITableView& t) {
         s.sections[0].push_back("d");
         // 3 rows plus 1 inserted = 4, which matches the data.
         t.insertRowsAtIndexPaths({{0, 3}}, UITableViewRowAnimation::Automatic);
       }, nullptr},
      {"delete and insert in one batch", [](TableListScreen& s, UITableView& t) {
         s.sections[0] = {"b", "c", "x", "y"};
         t.beginUpdates();
         t.deleteRowsAtIndexPaths({{0, 0}}, UITableViewRowAnimation::Automatic);
         // Traced: 3 − 1 deleted + 2 inserted = 4 rows; the insert paths count in the final order
         // b, c, x, y, so x and y are rows 2 and 3.
         t.insertRowsAtIndexPaths({{0, 2}, {0, 3}}, UITableViewRowAnimation::Automatic);
         t.endUpdates();
       }, nullptr},
      {"row added, not reported", [](TableListScreen& s, UITableView& t) {
         s.sections[0].push_back("d");
         // A reload changes no count, so the table expects 3 rows while the data holds 4.
         t.reloadRowsAtIndexPaths({{0, 0}}, UITableViewRowAnimation::None);
       }, "invalid number of rows in section 0"},
      {"row reported, not added", [](TableListScreen&, UITableView& t) {
         // The table expects 4 rows while the data still holds 3.
         t.insertRowsAtIndexPaths({{0, 1}}, UITableViewRowAnimation::Automatic);
       }, "invalid number of rows in section 0"},
      {"delete past the end", [](TableListScreen& s, UITableView& t) {
         s.sections[0].pop_back();
         // A 3-row section has rows 0 to 2, so row 3 does not exist.
         t.deleteRowsAtIndexPaths({{0, 3}}, UITableViewRowAnimation::Automatic);
       }, "attempt to delete row 3 from section 0"},
      {"section added, not reported", [](TableListScreen& s, UITableView& t) {
         s.sections.push_back({"z"});
         t.beginUpdates();
         // Even an empty batch checks the section count: the data has 2 sections where the table
         // holds 1.
         t.endUpdates();
       }, "invalid number of sections"},
      {"section inserted with its rows", [](TableListScreen& s, UITableView& t) {
         s.sections.insert(s.sections.begin(), {"new"});
         t.insertSections({0}, UITableViewRowAnimation::Fade);
       }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same three rows, reloaded into the table.
    screen->sections = {{"a", "b", "c"}};
    table->reloadData();
    if (c.error) {
      try {
        c.change(*screen, *table);
        ADD_FAILURE() << "no exception";
      } catch (const InternalInconsistency& e) {
        // Only a substring of the message is compared, and e.what() is shown if it is missing.
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
    } else {
      EXPECT_NO_THROW(c.change(*screen, *table));
    }
    // Either way the table now holds the data source's counts.
    ASSERT_EQ(table->numberOfSections(), screen->sections.size());
    for (size_t s = 0; s < screen->sections.size(); ++s) EXPECT_EQ(table->numberOfRowsInSection(s), screen->sections[s].size());
  }
}

TEST_F(TableViewTest, OnlyRowsInViewHaveCellsAndCellsAreReused) {
  screen->sections = {std::vector<std::string>(100)};
  for (size_t i = 0; i < 100; ++i) screen->sections[0][i] = "row " + std::to_string(i);
  table->reloadData();
  auto first = table->visibleCells();
  // Rows that fit the frame plus one partly shown; the check allows one more.
  const size_t inView = static_cast<size_t>(table->frame.height() / table->rowHeight) + 1;
  EXPECT_LE(first.size(), inView + 1);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 50}), nullptr);

  // At 44 points a row, an offset of 50 × 44 puts row 50 at the top.
  ASSERT_TRUE(driver->scroll(table, 50 * 44));
  auto cell = table->cellForRowAtIndexPath({0, 50});
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->textLabel()->text, "row 50");
  // One prepareForReuse call shows the cell came from the reuse pool rather than being newly made.
  EXPECT_EQ(std::static_pointer_cast<CountingCell>(cell)->reused, 1) << "a cell that left the view came back";
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);
}

TEST_F(TableViewTest, ABatchKeepsTheCellsOfRowsThatOnlyMoved) {
  // The cell for "c", which the batch below leaves at row 2.
  auto c = table->cellForRowAtIndexPath({0, 2});
  screen->sections[0] = {"new", "b", "c"};
  table->beginUpdates();
  table->deleteRowsAtIndexPaths({{0, 0}}, UITableViewRowAnimation::Automatic);
  table->insertRowsAtIndexPaths({{0, 0}}, UITableViewRowAnimation::Automatic);
  table->endUpdates();
  // Deleting and inserting row 0 leaves "b" and "c" in place, so "c" keeps its cell.
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 2}), c);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->textLabel()->text, "new");
}

TEST_F(TableViewTest, SwipeDeleteNeedsAnEditableRow) {
  auto result = driver->swipeDelete(table, {0, 1});
  EXPECT_FALSE(result);
  // Row 1 cannot be edited while editable is false, and the refusal names why.
  EXPECT_EQ(result.refusal, "row cannot be edited");

  screen->editable = true;
  ASSERT_TRUE(driver->swipeDelete(table, {0, 1}));
  EXPECT_EQ(screen->deleted, (std::vector<IndexPath>{{0, 1}}));
  EXPECT_EQ(table->numberOfRowsInSection(0), 2u);
  // With "b" deleted, "c" moves up to row 1.
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->textLabel()->text, "c");
}

TEST_F(TableViewTest, DequeueWithAnIndexPathNeedsARegisteredIdentifier) {
  EXPECT_EQ(table->dequeueReusableCellWithIdentifier("Unknown"), nullptr);
  // Without an index path an unknown identifier gives null; with one it throws.
  EXPECT_THROW(table->dequeueReusableCellWithIdentifier("Unknown", IndexPath(0, 0)), ProgrammingError);
}

// A list of days: each a section of two rows between a header and a footer title, as a
// long expense list is (44-point rows, 28-point titles: each day 144 points).
class DaysScreen : public UITableViewController {
 public:
  size_t days = 100;
  void viewDidLoad() override { tableView()->registerClass<UITableViewCell>("Row"); }
  size_t numberOfSectionsInTableView(UITableView&) override { return days; }
  size_t numberOfRowsInSection(UITableView&, size_t) override { return 2; }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& t, const IndexPath& p) override {
    return t.dequeueReusableCellWithIdentifier("Row", p);
  }
  std::optional<std::string> titleForHeaderInSection(UITableView&, size_t s) override { return "Day " + std::to_string(s); }
  std::optional<std::string> titleForFooterInSection(UITableView&, size_t s) override { return "End " + std::to_string(s); }
};

TEST_F(TableViewTest, OnlyTheRowsAndSectionTitlesInViewAreLaidOut) {
  using Title = UITableView::SectionTitle;
  // The second field is false for a header and true for a footer; the fourth is the 28-point
  // height.
  const auto header = [](size_t s, double y) { return Title{s, false, y, 28, "Day " + std::to_string(s)}; };
  const auto footer = [](size_t s, double y) { return Title{s, true, y, 28, "End " + std::to_string(s)}; };
  struct Case {
    const char* name;
    double offset;
    std::vector<std::pair<IndexPath, double>> measured;  // heights the page measured
    double offsetAfter;
    std::vector<IndexPath> rows;
    std::vector<Title> titles;
    double contentHeight;
  };
  // Traced: a day is 28 + 2 × 44 + 28 = 144 points, its footer at 28 + 88 = 116 within it; 100
  // days give 14400.
  const std::vector<Case> cases = {
      {"first screen", 0, {}, 0, {{0, 0}, {0, 1}, {1, 0}, {1, 1}},
       {header(0, 0), footer(0, 116), header(1, 144), footer(1, 260), header(2, 288)}, 14400},
      // The header of day 50 is cut at the top, the one of day 52 at the bottom.
      {"scrolled mid-list", 50 * 144 + 10, {}, 50 * 144 + 10, {{50, 0}, {50, 1}, {51, 0}, {51, 1}},
       {header(50, 7200), footer(50, 7316), header(51, 7344), footer(51, 7460), header(52, 7488)}, 14400},
      {"last rows (an offset past the end stops at it)", 1e6, {}, 14400 - 300, {{98, 0}, {98, 1}, {99, 0}, {99, 1}},
       {footer(97, 14084), header(98, 14112), footer(98, 14228), header(99, 14256), footer(99, 14372)}, 14400},
      // The first day's rows take two lines: what follows moves down, and fewer rows fit.
      {"rows grown to two lines after measuring", 0, {{{0, 0}, 88}, {{0, 1}, 88}}, 0, {{0, 0}, {0, 1}, {1, 0}},
       {header(0, 0), footer(0, 204), header(1, 232)}, 14400 + 88},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto days = std::make_shared<DaysScreen>();
    Driver daysDriver(days);
    auto t = days->tableView();
    // A fixed 300-point view keeps the cases independent of the frame.
    t->setRenderedViewportHeight(300);
    // Measured heights are set before the offset, so the offset applies to the new layout.
    for (const auto& [path, height] : c.measured) t->setMeasuredRowHeight(path, height);
    t->setContentOffsetY(c.offset);
    EXPECT_EQ(t->indexPathsForVisibleRows(), c.rows);
    EXPECT_EQ(t->visibleSectionTitles(), c.titles);
    EXPECT_EQ(t->contentOffsetY(), c.offsetAfter);
    EXPECT_EQ(t->geometry().contentHeight, c.contentHeight);
  }
}

TEST_F(TableViewTest, AMeasuredHeightStaysWithItsRowThroughABatch) {
  screen->sections = {{"a", "b", "c"}};
  table->reloadData();
  table->setMeasuredRowHeight({0, 1}, 88);  // "b" takes two lines

  screen->sections[0].insert(screen->sections[0].begin(), "new");
  table->insertRowsAtIndexPaths({{0, 0}}, UITableViewRowAnimation::Automatic);
  // Inserting at row 0 moves "b" from row 1 to row 2, and its height with it.
  EXPECT_EQ(table->measuredRowHeight({0, 2}), 88) << "\"b\" moved down one place";
  EXPECT_EQ(table->measuredRowHeight({0, 1}), std::nullopt) << "\"a\" was never measured";
  // new and a take 44 each and b 88, so the next row begins at 176.
  EXPECT_EQ(table->geometry().rowY[0][3], 44 + 44 + 88);

  screen->sections[0].erase(screen->sections[0].begin() + 2);
  table->deleteRowsAtIndexPaths({{0, 2}}, UITableViewRowAnimation::Automatic);
  // Row 2 is now "c", which was never measured.
  EXPECT_EQ(table->measuredRowHeight({0, 2}), std::nullopt) << "the measure went with its row";
}

// Cards that size themselves (short ones estimated at 100, long ones at 140) with a plain
// row of the same estimate as a short card every fifth place.
class CardsScreen : public UITableViewController {
 public:
  // Plain rows are 4, 9, 14 and so on; long cards are 2, 7, 12 and so on.
  static bool plain(size_t row) { return row % 5 == 4; }
  static bool longCard(size_t row) { return row % 5 == 2; }
  void viewDidLoad() override {
    tableView()->registerCellFactory("Card", [](const std::string& id) {
      auto cell = make<UITableViewCell>(UITableViewCellStyle::Default, id);
      // Only Card cells size themselves; plain Row cells do not.
      cell->selfSizing = true;
      return cell;
    });
    tableView()->registerClass<UITableViewCell>("Row");
  }
  size_t numberOfRowsInSection(UITableView&, size_t) override { return 50; }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& t, const IndexPath& p) override {
    return t.dequeueReusableCellWithIdentifier(plain(p.row) ? "Row" : "Card", p);
  }
  std::optional<double> heightForRowAtIndexPath(UITableView&, const IndexPath& p) override {
    // Every row gets an estimate, plain rows included.
    return longCard(p.row) ? 140 : 100;
  }
};

TEST_F(TableViewTest, CardsComingIntoViewTakeTheHeightMeasuredForLikeCards) {
  auto cards = std::make_shared<CardsScreen>();
  Driver cardsDriver(cards);
  auto t = cards->tableView();
  t->setRenderedViewportHeight(300);
  // From the estimates: rows at 0, 100 and 200 (the long card to 340) cover the 300-point view.
  ASSERT_EQ(t->indexPathsForVisibleRows(), (std::vector<IndexPath>{{0, 0}, {0, 1}, {0, 2}}));
  // The page draws a short card 120 high, and a long one as estimated.
  t->setMeasuredRowHeight({0, 0}, 120);
  t->setMeasuredRowHeight({0, 1}, 120);

  for (double offset : {1000.0, 2600.0, 4000.0}) {
    SCOPED_TRACE(offset);
    t->setContentOffsetY(offset);
    const auto rows = t->indexPathsForVisibleRows();
    const auto g = t->geometry();
    ASSERT_FALSE(rows.empty());
    for (const auto& p : rows) {
      SCOPED_TRACE(p.description());
      // Plain rows and long cards stay at their estimate; short cards take the 120 measured for
      // rows 0 and 1.
      const double expected = CardsScreen::plain(p.row) ? 100 : CardsScreen::longCard(p.row) ? 140 : 120;
      EXPECT_EQ(g.rowHeight[0][p.row], expected) << "a short card as measured, a long one and a plain row as estimated";
    }
    // The rows in view are those at the heights the page will draw: they cover the view.
    EXPECT_LE(g.rowY[0][rows.front().row], t->contentOffsetY());
    EXPECT_GT(g.rowY[0][rows.front().row] + g.rowHeight[0][rows.front().row], t->contentOffsetY());
    EXPECT_GE(g.rowY[0][rows.back().row] + g.rowHeight[0][rows.back().row], t->contentOffsetY() + 300);
    EXPECT_LT(g.rowY[0][rows.back().row], t->contentOffsetY() + 300);
  }
  // A card the page measures otherwise keeps the page's height.
  const IndexPath shown = t->indexPathsForVisibleRows().front();
  // A measurement of this row's own overrides the height carried over from other cards.
  t->setMeasuredRowHeight(shown, 180);
  EXPECT_EQ(t->geometry().rowHeight[0][shown.row], 180);
}

}  // namespace
}  // namespace uikit::testing
