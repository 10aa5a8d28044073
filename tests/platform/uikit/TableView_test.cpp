#include <gtest/gtest.h>

#include <numeric>

#include "tests/support/UIKitTestSupport.h"

namespace uikit::testing {
namespace {

using testsupport::UIKitTest;

class CountingCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  void prepareForReuse() override { ++reused; }
  int reused = 0;
};

// A screen over sections of row labels that the test changes directly.
class TableListScreen : public UITableViewController {
 public:
  std::vector<std::vector<std::string>> sections{{"a", "b", "c"}};
  bool editable = false;
  std::vector<IndexPath> deleted;

  void viewDidLoad() override { tableView()->registerClass<CountingCell>("Row"); }
  size_t numberOfSectionsInTableView(UITableView&) override { return sections.size(); }
  size_t numberOfRowsInSection(UITableView&, size_t s) override { return sections[s].size(); }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& t, const IndexPath& p) override {
    auto cell = t.dequeueReusableCellWithIdentifier("Row", p);
    cell->textLabel()->text = sections[p.section][p.row];
    return cell;
  }
  bool canEditRowAtIndexPath(UITableView&, const IndexPath&) override { return editable; }
  void commitEditingStyle(UITableView& t, UITableViewCellEditingStyle, const IndexPath& p) override {
    deleted.push_back(p);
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
         t.insertRowsAtIndexPaths({{0, 3}}, UITableViewRowAnimation::Automatic);
       }, nullptr},
      {"delete and insert in one batch", [](TableListScreen& s, UITableView& t) {
         s.sections[0] = {"b", "c", "x", "y"};
         t.beginUpdates();
         t.deleteRowsAtIndexPaths({{0, 0}}, UITableViewRowAnimation::Automatic);
         t.insertRowsAtIndexPaths({{0, 2}, {0, 3}}, UITableViewRowAnimation::Automatic);
         t.endUpdates();
       }, nullptr},
      {"row added, not reported", [](TableListScreen& s, UITableView& t) {
         s.sections[0].push_back("d");
         t.reloadRowsAtIndexPaths({{0, 0}}, UITableViewRowAnimation::None);
       }, "invalid number of rows in section 0"},
      {"row reported, not added", [](TableListScreen&, UITableView& t) {
         t.insertRowsAtIndexPaths({{0, 1}}, UITableViewRowAnimation::Automatic);
       }, "invalid number of rows in section 0"},
      {"delete past the end", [](TableListScreen& s, UITableView& t) {
         s.sections[0].pop_back();
         t.deleteRowsAtIndexPaths({{0, 3}}, UITableViewRowAnimation::Automatic);
       }, "attempt to delete row 3 from section 0"},
      {"section added, not reported", [](TableListScreen& s, UITableView& t) {
         s.sections.push_back({"z"});
         t.beginUpdates();
         t.endUpdates();
       }, "invalid number of sections"},
      {"section inserted with its rows", [](TableListScreen& s, UITableView& t) {
         s.sections.insert(s.sections.begin(), {"new"});
         t.insertSections({0}, UITableViewRowAnimation::Fade);
       }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    screen->sections = {{"a", "b", "c"}};
    table->reloadData();
    if (c.error) {
      try {
        c.change(*screen, *table);
        ADD_FAILURE() << "no exception";
      } catch (const InternalInconsistency& e) {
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
  const size_t inView = static_cast<size_t>(table->frame.height() / table->rowHeight) + 1;
  EXPECT_LE(first.size(), inView + 1);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 50}), nullptr);

  ASSERT_TRUE(driver->scroll(table, 50 * 44));
  auto cell = table->cellForRowAtIndexPath({0, 50});
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->textLabel()->text, "row 50");
  EXPECT_EQ(std::static_pointer_cast<CountingCell>(cell)->reused, 1) << "a cell that left the view came back";
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);
}

TEST_F(TableViewTest, ABatchKeepsTheCellsOfRowsThatOnlyMoved) {
  auto c = table->cellForRowAtIndexPath({0, 2});
  screen->sections[0] = {"new", "b", "c"};
  table->beginUpdates();
  table->deleteRowsAtIndexPaths({{0, 0}}, UITableViewRowAnimation::Automatic);
  table->insertRowsAtIndexPaths({{0, 0}}, UITableViewRowAnimation::Automatic);
  table->endUpdates();
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 2}), c);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->textLabel()->text, "new");
}

TEST_F(TableViewTest, SwipeDeleteNeedsAnEditableRow) {
  auto result = driver->swipeDelete(table, {0, 1});
  EXPECT_FALSE(result);
  EXPECT_EQ(result.refusal, "row cannot be edited");

  screen->editable = true;
  ASSERT_TRUE(driver->swipeDelete(table, {0, 1}));
  EXPECT_EQ(screen->deleted, (std::vector<IndexPath>{{0, 1}}));
  EXPECT_EQ(table->numberOfRowsInSection(0), 2u);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->textLabel()->text, "c");
}

TEST_F(TableViewTest, DequeueWithAnIndexPathNeedsARegisteredIdentifier) {
  EXPECT_EQ(table->dequeueReusableCellWithIdentifier("Unknown"), nullptr);
  EXPECT_THROW(table->dequeueReusableCellWithIdentifier("Unknown", IndexPath(0, 0)), ProgrammingError);
}

}  // namespace
}  // namespace uikit::testing
