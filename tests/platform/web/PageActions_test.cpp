/*
 * Drives the web renderer's page actions against a live window: a navigation controller rooted at
 * a table of 40 rows, with Page screens pushed over it or presented modally. goBack and
 * Session::apply stand in for the page's Back gesture and its events. Each test then checks which
 * bar item, button, alert action or menu ran, what stayed on screen, and the refusal status, code
 * and message returned. Session events carry the version read off the current tree just before, so
 * each one is applied to the tree the page would hold. The table tests send measure and reveal
 * events and read back the rows, estimates and offsets the next tree carries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/foundation/StringTable.h"
#include "platform/material/Button.h"
#include "platform/material/FABMenu.h"
#include "platform/material/Icon.h"
#include "platform/uikit/UIKit.h"
#include "platform/web/PageActions.h"
#include "platform/web/Session.h"
#include "platform/web/TreeSerializer.h"
#include "tests/support/UIKitTestSupport.h"

namespace web {
namespace {

using nlohmann::json;
using namespace uikit;

// A screen that may refuse to be left, with a bar of Cancel and Done items when presented.
class Page : public UIViewController, public ValidationDelegate {
 public:
  // Answer of validate(): false makes the screen refuse to be left, which goBack reports as
  // kInputRefusedRefusal and the session as kInputRefusedCode.
  bool mayLeave = true;
  // Taps counted by the bar items below; tests compare them with each case to tell which button a
  // Back ran.
  int cancels = 0, dones = 0;
  // Puts a system Cancel item on the left and a Done item on the right, as asked; each counts its
  // tap and dismisses the presentation, so a Back that runs either ends with no presented
  // controller.
  void addBarItems(bool cancel, bool done) {
    if (cancel) {
      navigationItem()->setLeftBarButtonItem(
          std::make_shared<UIBarButtonItem>(UIBarButtonSystemItem::Cancel, [this](UIControl&) {
            ++cancels;
            dismissViewControllerAnimated(true);
          }));
    }
    if (done) {
      navigationItem()->setRightBarButtonItem(
          std::make_shared<UIBarButtonItem>(UIBarButtonSystemItem::Done, [this](UIControl&) {
            ++dones;
            dismissViewControllerAnimated(true);
          }));
    }
  }
  bool validate() override { return mayLeave; }
};

// Rows of 100 points whose cells size themselves (odd rows only).
class Rows : public UITableViewController {
 public:
  // Forty rows in one section, more than one viewport shows, so the tree sends only a window of
  // them.
  size_t numberOfRowsInSection(UITableView&, size_t) override { return 40; }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView&, const IndexPath& p) override {
    auto cell = make<UITableViewCell>(UITableViewCellStyle::Default, "Row");
    // Only odd rows size themselves: the tree marks just those with an estimate ("est"), and only
    // they take measured heights.
    cell->selfSizing = p.row % 2 == 1;
    cell->textLabel()->text = "row " + std::to_string(p.row);
    return cell;
  }
  // Every row is 100 high until the page measures a self-sizing one; row 0, not self-sizing, stays
  // 100 after a measure.
  std::optional<double> heightForRowAtIndexPath(UITableView&, const IndexPath&) override { return 100; }
};

class PageActionsTest : public testsupport::UIKitTest {
 protected:
  // Each test starts from a key window whose navigation controller has a Rows table at its root;
  // driver, made last from that window, is what goBack and runUntilIdle act through.
  void SetUp() override {
    UIKitTest::SetUp();
    root = std::make_shared<Rows>();
    nav = std::make_shared<UINavigationController>(root);
    window = make<UIWindow>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    driver = std::make_unique<Driver>(window);
  }
  // Presents a Page inside its own navigation controller over nav, without animation, and runs
  // until idle so the presentation has settled; the bar items are added before presenting.
  std::shared_ptr<Page> present(bool cancel, bool done) {
    auto page = std::make_shared<Page>();
    auto modal = std::make_shared<UINavigationController>(page);
    page->addBarItems(cancel, done);
    nav->presentViewController(modal, false);
    driver->runUntilIdle();
    return page;
  }
  std::shared_ptr<Rows> root;
  std::shared_ptr<UINavigationController> nav;
  std::shared_ptr<UIWindow> window;
  std::unique_ptr<Driver> driver;
};

TEST_F(PageActionsTest, BackOnAPushedScreenFollowsTheBackButtonRule) {
  EXPECT_FALSE(goBack(*driver, BackGesture::History)) << "nothing to go back to on the root";
  // backDepth counts the screens a Back could return through: 0 on the root, 1 once a Page is
  // pushed.
  EXPECT_EQ(backDepth(*window), 0);
  auto page = std::make_shared<Page>();
  nav->pushViewController(page, false);
  driver->runUntilIdle();
  EXPECT_EQ(backDepth(*window), 1);

  // With the check refusing, both gestures are turned away with the same refusal and the page
  // stays on top.
  page->mayLeave = false;
  for (auto gesture : {BackGesture::Escape, BackGesture::History}) {
    const auto stayed = goBack(*driver, gesture);
    EXPECT_FALSE(stayed) << "the screen's check refused: the page says why";
    EXPECT_EQ(stayed.refusal, kInputRefusedRefusal);
    EXPECT_EQ(nav->topViewController(), page) << "a refused back keeps the user there";
  }
  // Allowing the leave pops back to the root, and the depth returns to 0.
  page->mayLeave = true;
  EXPECT_TRUE(goBack(*driver, BackGesture::History));
  EXPECT_EQ(nav->topViewController(), root);
  EXPECT_EQ(backDepth(*window), 0);
}

TEST_F(PageActionsTest, BackOnAModalScreenRunsItsCancelElseDoneForHistoryOnly) {
  struct Case {
    bool cancel, done;
    BackGesture gesture;
    int cancels, dones;
    bool dismissed;
  };
  // Each row is {cancel item, done item, gesture, cancels expected, dones expected, dismissed}:
  // Cancel runs for either gesture when present; Done alone runs only for History, so Escape on a
  // Done-only screen refuses; with neither item both gestures refuse.
  const Case cases[] = {
      {true, true, BackGesture::History, 1, 0, true},   {true, true, BackGesture::Escape, 1, 0, true},
      {false, true, BackGesture::History, 0, 1, true},  {false, true, BackGesture::Escape, 0, 0, false},
      {false, false, BackGesture::History, 0, 0, false}, {false, false, BackGesture::Escape, 0, 0, false},
  };
  for (const auto& c : cases) {
    // Trace label of three digits (cancel, done, gesture is History), e.g. "011" for Done alone
    // with History.
    SCOPED_TRACE(std::to_string(c.cancel) + std::to_string(c.done) + std::to_string(c.gesture == BackGesture::History));
    auto page = present(c.cancel, c.done);
    EXPECT_EQ(backDepth(*window), 1);
    const auto result = goBack(*driver, c.gesture);
    // A false result carries its refusal text, printed on failure.
    EXPECT_EQ(static_cast<bool>(result), c.dismissed) << result.refusal;
    EXPECT_EQ(page->cancels, c.cancels);
    EXPECT_EQ(page->dones, c.dones);
    EXPECT_EQ(nav->presentedViewController() == nullptr, c.dismissed);
    // A refused case leaves the modal up; dismissing it here keeps the next case's present from
    // stacking over it.
    if (!c.dismissed) {
      nav->dismissViewControllerAnimated(false);
      driver->runUntilIdle();
    }
  }
}

TEST_F(PageActionsTest, BackLeavesAModalScreenHoldingChangesOpenUntilItsOwnButtonsDecide) {
  for (auto gesture : {BackGesture::Escape, BackGesture::History}) {
    auto page = present(true, true);
    // Marks the screen as holding changes: Back then refuses with kHoldsChangesRefusal for both
    // gestures and taps neither Cancel nor Done.
    page->setModalInPresentation(true);
    const auto result = goBack(*driver, gesture);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.refusal, kHoldsChangesRefusal);
    EXPECT_EQ(page->cancels + page->dones, 0) << "neither Cancel nor Done was tapped";
    EXPECT_NE(nav->presentedViewController(), nullptr);

    // A screen pushed over it inside the presentation is left as ever: nothing is thrown away.
    auto pushed = std::make_shared<Page>();
    // Pushes inside the modal's own navigation controller; popping this screen does not leave the
    // held one, so Back is allowed and returns to page.
    page->navigationController()->pushViewController(pushed, false);
    driver->runUntilIdle();
    EXPECT_TRUE(goBack(*driver, gesture));
    EXPECT_EQ(page->navigationController()->topViewController(), page);

    // Once its changes are gone (saved, or its Cancel), Back closes it as Cancel does.
    page->setModalInPresentation(false);
    EXPECT_TRUE(goBack(*driver, gesture));
    EXPECT_EQ(page->cancels, 1);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
  }
}

TEST_F(PageActionsTest, ARefusedBackOverChangesAndAGoneViewAreToldByTheirCodes) {
  Session session(window);
  auto page = present(true, true);
  page->setModalInPresentation(true);
  // Reads the tree's current "v" and applies the event against it, so the outcome reflects the
  // event itself; value defaults to JSON null.
  auto event = [&](uint64_t id, const char* kind, json value = nullptr) {
    const uint64_t v = json::parse(session.currentTree())["v"];
    return session.apply(json{{"v", v}, {"id", id}, {"kind", kind}, {"value", value}});
  };
  // The id of the modal page's view stands for that screen in back events.
  const uint64_t shown = page->view()->viewId();
  auto held = event(shown, "back", "history");
  // Back over held changes: status 422 with kHoldsChangesCode.
  EXPECT_EQ(held.status, 422);
  EXPECT_EQ(held.code, kHoldsChangesCode);
  // An id the tree does not hold is answered 422 with kViewGoneCode.
  auto gone = event(424242424242ull, "tap");
  EXPECT_EQ(gone.status, 422);
  EXPECT_EQ(gone.code, kViewGoneCode);
  // Other refusals come in words alone: the page does not tell them apart.
  auto other = event(shown, "toggle");
  EXPECT_EQ(other.status, 422);
  EXPECT_EQ(other.code, "");
  page->setModalInPresentation(false);
  // Without the hold an escape Back succeeds: 200 and no code.
  auto left = event(shown, "back", "escape");
  EXPECT_EQ(left.status, 200);
  EXPECT_EQ(left.code, "");
  // Back from the root's view once the modal is gone: nothing lies behind, so a plain 422 without
  // a code.
  auto nothingBehind = event(root->view()->viewId(), "back", "escape");
  EXPECT_EQ(nothingBehind.status, 422);
  EXPECT_EQ(nothingBehind.code, "");
  // A screen that only its own buttons close (none of them Cancel or Done) stays, and says so.
  auto closedOwnWay = present(false, false);
  // No Cancel, no Done and no hold: kNoWayBackCode, and the presentation stays up.
  auto noWay = event(closedOwnWay->view()->viewId(), "back", "history");
  EXPECT_EQ(noWay.status, 422);
  EXPECT_EQ(noWay.code, kNoWayBackCode);
  EXPECT_NE(nav->presentedViewController(), nullptr);
}

TEST_F(PageActionsTest, ARefusedBackSaysWhichOfTheScreensButtonsDiscardsTheChangesAndWhichKeepsThem) {
  Session session(window);
  auto event = [&](uint64_t id, const char* kind, json value = nullptr) {
    const uint64_t v = json::parse(session.currentTree())["v"];
    return session.apply(json{{"v", v}, {"id", id}, {"kind", kind}, {"value", value}});
  };
  // Bar items: Cancel and Done.
  auto items = present(true, true);
  items->setModalInPresentation(true);
  auto held = event(items->view()->viewId(), "back", "history");
  EXPECT_EQ(held.code, kHoldsChangesCode);
  // The message is built from the buttons' titles: the left one discards, the right one keeps.
  EXPECT_EQ(held.say, "Your changes are not saved yet: Cancel discards them, Done keeps them.");
  items->setModalInPresentation(false);
  ASSERT_EQ(event(items->view()->viewId(), "back", "escape").status, 200);
  EXPECT_EQ(items->cancels, 1);

  // The kit's titled buttons in the bar, Cancel and OK; Esc without changes presses Cancel.
  auto kit = present(false, false);
  int cancels = 0;
  auto cancel = make<material::Button>("Cancel");
  cancel->addTarget([&](UIControl&) {
    ++cancels;
    kit->dismissViewControllerAnimated(true);
  }, UIControlEvents::TouchUpInside);
  // The kit's buttons sit in leftViews and rightViews, not in bar items; both the held message and
  // the Esc press find them there, and the left one, titled Cancel, is the one pressed.
  kit->navigationItem()->leftViews = {cancel};
  kit->navigationItem()->rightViews = {make<material::Button>("OK")};
  kit->setModalInPresentation(true);
  held = event(kit->view()->viewId(), "back", "escape");
  EXPECT_EQ(held.code, kHoldsChangesCode);
  EXPECT_EQ(held.say, "Your changes are not saved yet: Cancel discards them, OK keeps them.");
  // The held refusal does not press Cancel.
  EXPECT_EQ(cancels, 0);
  kit->setModalInPresentation(false);
  // Without the hold, Escape presses the kit's Cancel, whose target dismisses the presentation.
  EXPECT_EQ(event(kit->view()->viewId(), "back", "escape").status, 200);
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(nav->presentedViewController(), nullptr);

  // A pushed screen whose check refuses its input is told apart too.
  auto pushed = std::make_shared<Page>();
  pushed->mayLeave = false;
  nav->pushViewController(pushed, false);
  driver->runUntilIdle();
  // A pushed screen whose check refuses gives kInputRefusedCode and stays on top.
  const auto refused = event(pushed->view()->viewId(), "back", "history");
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.code, kInputRefusedCode);
  EXPECT_EQ(nav->topViewController(), pushed);
}

TEST_F(PageActionsTest, BackClosesAnOpenAddMenuFirstAndLeavesTheScreenAfter) {
  for (auto gesture : {BackGesture::Escape, BackGesture::History}) {
    auto page = present(true, true);
    auto menu = make<material::FABMenu>();
    menu->setFabButton(make<material::FABButton>());
    menu->setFabMenuItems({make<material::FABMenuItem>()});
    page->view()->addSubview(menu);
    // The menu is opened and let settle before Back, so the first Back finds it open.
    menu->open();
    driver->runUntilIdle();
    // The first Back only closes the menu: it succeeds, the screen stays and Cancel is untouched;
    // the second Back runs Cancel.
    EXPECT_TRUE(goBack(*driver, gesture));
    EXPECT_FALSE(menu->isOpened());
    EXPECT_EQ(page->cancels, 0) << "the screen stays";
    EXPECT_NE(nav->presentedViewController(), nullptr);
    EXPECT_TRUE(goBack(*driver, gesture));
    EXPECT_EQ(page->cancels, 1);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
  }
}

TEST_F(PageActionsTest, BackOnAnAlertRunsItsCancelActionElseItsOnlyAction) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, UIAlertActionStyle>> actions;
    const char* run;  // the action back runs; nullptr: refused, the alert stays
  };
  // Cancel style wins among several actions; a single action runs whatever its style, Destructive
  // too; two actions with no Cancel refuse, and the alert stays.
  const std::vector<Case> cases = {
      {"cancel among others", {{"OK", UIAlertActionStyle::Default}, {"No", UIAlertActionStyle::Cancel}}, "No"},
      {"OK alone", {{"OK", UIAlertActionStyle::Default}}, "OK"},
      {"a destructive one alone", {{"Delete", UIAlertActionStyle::Destructive}}, "Delete"},
      {"two, none cancel", {{"Keep", UIAlertActionStyle::Default}, {"Delete", UIAlertActionStyle::Destructive}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> ran;
    auto alert = UIAlertController::alertControllerWithTitle("T", "M", UIAlertControllerStyle::Alert);
    for (const auto& [title, style] : c.actions) {
      // Each action appends its own title, so ran shows which one Back ran and that only one did.
      alert->addAction(UIAlertAction::actionWithTitle(title, style, [&ran, t = std::string(title)](UIAlertAction&) {
        ran.push_back(t);
      }));
    }
    root->presentViewController(alert, false);
    driver->runUntilIdle();
    EXPECT_EQ(static_cast<bool>(goBack(*driver, BackGesture::Escape)), c.run != nullptr);
    // Lets the work queued by the Back finish before ran and driver->alert() are read.
    driver->runUntilIdle();
    EXPECT_EQ(ran, c.run ? std::vector<std::string>{c.run} : std::vector<std::string>{});
    EXPECT_EQ(driver->alert() != nullptr, c.run == nullptr);
    // A refused alert is dismissed here so the next case presents over a clear root.
    if (driver->alert()) {
      root->dismissViewControllerAnimated(false);
      driver->runUntilIdle();
    }
  }
}

TEST_F(PageActionsTest, MeasuredHeightsOfSelfSizingRowsAndTheShownHeightPickTheRowsSent) {
  Session session(window);
  auto state = json::parse(session.currentTree());
  // First node of type "table" in a depth-first walk; once one is found, the walk adds no other.
  const json& tableNode = *[&] {
    const json* found = nullptr;
    std::function<void(const json&)> walk = [&](const json& n) {
      if (found) return;
      if (n.is_object() && n.value("t", "") == "table") found = &n;
      if (n.is_structured()) for (const auto& v : n) walk(v);
    };
    walk(state["tree"]);
    return found;
  }();
  const auto rowsSent = tableNode["rows"].size();
  ASSERT_GT(rowsSent, 2u);
  // Before any measure only the odd, self-sizing rows carry an estimate "est".
  for (const auto& r : tableNode["rows"]) EXPECT_EQ(r.contains("est"), r["r"].get<int>() % 2 == 1);
  const uint64_t tableId = tableNode["id"];

  // The page drew the odd rows 40 high and shows the table 1000 high.
  json rows = json::array();
  // Each entry is [section, row, height]: odd rows 1 to 39, each drawn 40 high.
  for (int r = 1; r < 40; r += 2) rows.push_back({0, r, 40});
  auto outcome = session.apply({{"v", state["v"]}, {"id", tableId}, {"kind", "measure"},
                                {"value", {{"rows", rows}, {"viewport", 1000}}}});
  ASSERT_EQ(outcome.status, 200) << outcome.error;
  // Heights now alternate 100 and 40, so row 2 starts at 100 + 40 = 140.
  auto geometry = root->tableView()->geometry();
  EXPECT_EQ(geometry.rowHeight[0][0], 100);
  EXPECT_EQ(geometry.rowHeight[0][1], 40);
  EXPECT_EQ(geometry.rowY[0][2], 140);
  EXPECT_EQ(root->tableView()->viewportHeight(), 1000);
  // 1000 points of 70 on average: 15 rows (and the one cut at the foot).
  EXPECT_EQ(root->tableView()->indexPathsForVisibleRows().size(), 15u);

  state = json::parse(session.currentTree());
  // Each is refused with 400: a value that is no object, a negative height, an entry missing its
  // height, and a zero viewport.
  for (const json& bad : {json("x"), json{{"rows", {{0, 1, -5}}}}, json{{"rows", {{0, 1}}}}, json{{"viewport", 0}}}) {
    outcome = session.apply({{"v", state["v"]}, {"id", tableId}, {"kind", "measure"}, {"value", bad}});
    EXPECT_EQ(outcome.status, 400) << bad.dump();
  }
  EXPECT_EQ(root->tableView()->geometry().rowHeight[0][1], 40) << "a malformed measure changes nothing";
}

TEST_F(PageActionsTest, ATableShownForTheFirstTimeIsSentAsTallAsThePageShowsTheOthers) {
  Session session(window);
  auto state = json::parse(session.currentTree());
  const auto first = root->tableView();
  // The page shows the list 150 points taller than its frame.
  auto outcome = session.apply({{"v", state["v"]}, {"id", first->viewId()}, {"kind", "measure"},
                                {"value", {{"viewport", first->frameViewportHeight() + 150}}}});
  ASSERT_EQ(outcome.status, 200) << outcome.error;

  // A table pushed after the measure takes the same 150 points beyond its frame that the page
  // showed for the first.
  auto next = std::make_shared<Rows>();
  nav->pushViewController(next, false);
  driver->runUntilIdle();
  // The tree is fetched so the new table is sent before its height is checked.
  session.currentTree();
  const auto table = next->tableView();
  EXPECT_EQ(table->viewportHeight(), table->frameViewportHeight() + 150);
  // Rows of 100 points: those that fill the page's height, the one cut at the foot included.
  EXPECT_EQ(table->indexPathsForVisibleRows().size(), static_cast<size_t>(std::ceil(table->viewportHeight() / 100)));
}

// The node of `table` in the tree `session` sends now, with the tree's version ("v").
json tableNode(Session& session, const UITableView& table) {
  auto state = json::parse(session.currentTree());
  json found;
  std::function<void(const json&)> walk = [&](const json& n) {
    // Matches on both type and id; a later match overwrites an earlier one, and with none found
    // the result holds only "v".
    if (n.is_object() && n.value("t", "") == "table" && n.value("id", uint64_t{0}) == table.viewId()) found = n;
    if (n.is_structured()) for (const auto& v : n) walk(v);
  };
  walk(state["tree"]);
  found["v"] = state["v"];
  return found;
}

// Rows of 100 points in three sections of 2, 0 and 30 rows, each standing for the object
// "<section>/<row>".
class Sections : public UITableViewController {
 public:
  size_t numberOfSectionsInTableView(UITableView&) override { return 3; }
  // Section 1 is empty, so the order runs from 0/1 straight to 2/0: 32 rows in all.
  size_t numberOfRowsInSection(UITableView&, size_t section) override { return section == 0 ? 2 : section == 1 ? 0 : 30; }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView&, const IndexPath& p) override {
    auto cell = make<UITableViewCell>(UITableViewCellStyle::Default, "Row");
    cell->textLabel()->text = std::to_string(p.section) + "/" + std::to_string(p.row);
    return cell;
  }
  std::optional<double> heightForRowAtIndexPath(UITableView&, const IndexPath&) override { return 100; }
  // The row's place as text, which the tree sends as its key "k" and which key reveals look up.
  std::optional<std::string> identityForRowAtIndexPath(UITableView&, const IndexPath& p) override {
    return std::to_string(p.section) + "/" + std::to_string(p.row);
  }
};

TEST_F(PageActionsTest, TheRowsPastThoseSentAreNamedAndRevealedOneByOneInTheirOrder) {
  auto screen = std::make_shared<Sections>();
  nav->pushViewController(screen, false);
  driver->runUntilIdle();
  Session session(window);
  const auto table = screen->tableView();
  auto tableNow = [&] { return tableNode(session, *table); };
  // Sends a reveal of place (a [section, row] pair, "first", "last" or a key object) against the
  // node's version.
  auto reveal = [&](const json& node, const json& place) {
    return session.apply({{"v", node["v"]}, {"id", table->viewId()}, {"kind", "reveal"}, {"value", place}});
  };
  auto place = [](const json& row) { return std::to_string(row["s"].get<int>()) + "/" + std::to_string(row["r"].get<int>()); };

  // Forward: each row after those sent comes into view next, the empty section skipped.
  std::vector<std::string> order;
  json node = tableNow();
  // Starting at the top, no "before" is sent; "after" names the next unsent row as [section, row].
  EXPECT_FALSE(node.contains("before")) << "the first row is sent";
  for (const auto& row : node["rows"]) order.push_back(place(row));
  // Revealing "after" until none is left walks every row once; the row revealed must end up last
  // in view, scrolled less than 200: its own 100 plus under 100 left of a cut row.
  while (node.contains("after")) {
    const json after = node["after"];
    const double offsetBefore = table->contentOffsetY();
    ASSERT_EQ(reveal(node, after).status, 200);
    node = tableNow();
    ASSERT_EQ(node["rows"].back()["s"], after[0]);
    ASSERT_EQ(node["rows"].back()["r"], after[1]) << "the row revealed is the last in view: the least scrolling";
    EXPECT_LT(table->contentOffsetY() - offsetBefore, 200) << "at most the row and the rest of one cut at the foot";
    order.push_back(place(node["rows"].back()));
  }
  // Expected order: 0/0, 0/1, then 2/0 to 2/29, with section 1 adding nothing.
  std::vector<std::string> every{"0/0", "0/1"};
  for (int r = 0; r < 30; ++r) every.push_back("2/" + std::to_string(r));
  EXPECT_EQ(order, every);

  // Back: each row before those sent, down to the first.
  std::vector<std::string> back;
  // Walking back with "before" brings each earlier row to the top until 0/0 and offset 0.
  while (node.contains("before")) {
    const json before = node["before"];
    ASSERT_EQ(reveal(node, before).status, 200);
    node = tableNow();
    EXPECT_EQ(node["rows"].front()["s"], before[0]);
    EXPECT_EQ(node["rows"].front()["r"], before[1]);
    back.push_back(place(node["rows"].front()));
  }
  EXPECT_EQ(back.back(), "0/0");
  EXPECT_EQ(table->contentOffsetY(), 0);

  // A row in view scrolls nothing; the last row and the first are found by name; a place
  // that is no row is refused.
  ASSERT_EQ(reveal(node, json::array({0, 1})).status, 200);
  EXPECT_EQ(table->contentOffsetY(), 0);
  // "last" reaches 2/29 and leaves no "after"; "first" goes back to offset 0.
  ASSERT_EQ(reveal(tableNow(), "last").status, 200);
  EXPECT_EQ(tableNow()["rows"].back()["r"], 29);
  EXPECT_FALSE(tableNow().contains("after"));
  ASSERT_EQ(reveal(tableNow(), "first").status, 200);
  EXPECT_EQ(table->contentOffsetY(), 0);
  // Each is refused with 422 "no such row": the empty section's row 0, row 30 of a 30-row section,
  // a pair missing its row, an unknown word and a negative section; none scrolls.
  for (const json& bad : {json::array({1, 0}), json::array({2, 30}), json::array({0}), json("middle"), json::array({-1, 0})}) {
    const auto outcome = reveal(tableNow(), bad);
    EXPECT_EQ(outcome.status, 422) << bad.dump();
    EXPECT_EQ(outcome.error, "no such row") << bad.dump();
  }
  EXPECT_EQ(table->contentOffsetY(), 0);
}

// A page that no longer draws the row its focus was on (another window scrolled the list)
// asks for the row after (before) it by that row's object: both are brought into view, so
// the page finds the one beside the one it knows.
TEST_F(PageActionsTest, TheRowBesideTheRowOfAnObjectIsRevealedWithIt) {
  auto screen = std::make_shared<Sections>();
  nav->pushViewController(screen, false);
  driver->runUntilIdle();
  Session session(window);
  const auto table = screen->tableView();
  // The objects of the rows sent, by the key each row carries.
  auto sent = [&] {
    std::vector<std::string> keys;
    const json node = tableNode(session, *table);
    for (const auto& row : node["rows"]) keys.push_back(row.value("k", "?"));
    return keys;
  };
  auto reveal = [&](const json& value) {
    return session.apply({{"v", tableNode(session, *table)["v"]}, {"id", table->viewId()}, {"kind", "reveal"}, {"value", value}});
  };
  auto has = [](const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  };
  // {key, by, the row revealed, the row kept in view with it}, the list standing at the other
  // end (where the row revealed alone would leave the object's row out of view); the empty
  // section skipped, the last row having none after it.
  const struct {
    const char* key;
    int by;
    const char* revealed;
    const char* beside;
  } cases[] = {
      {"2/10", 1, "2/11", "2/10"}, {"2/25", -1, "2/24", "2/25"}, {"2/3", -1, "2/2", "2/3"},
      {"0/1", 1, "2/0", "0/1"},    {"2/29", 1, "2/29", "2/29"},  {"2/17", 0, "2/17", "2/17"},
  };
  // Each case first reveals 0/0, then goes to the end away from the object ("first" when stepping
  // back, "last" otherwise), so revealing the neighbour alone would push the object's row out of
  // view: from the bottom, 2/11 shown at the top would leave 2/10 just above it.
  for (const auto& c : cases) {
    ASSERT_EQ(reveal(json::array({0, 0})).status, 200);
    ASSERT_EQ(reveal(c.by < 0 ? json("first") : json("last")).status, 200);
    ASSERT_EQ(reveal({{"key", c.key}, {"by", c.by}}).status, 200) << c.key;
    const auto keys = sent();
    EXPECT_TRUE(has(keys, c.revealed)) << c.key << " by " << c.by;
    EXPECT_TRUE(has(keys, c.beside)) << c.key << " by " << c.by;
  }
  // An object no row stands for, or a request of another form, is refused, scrolling nothing.
  const double offset = table->contentOffsetY();
  // Each is refused with 422 "no such row": a key no row has, a missing "by", a numeric key, and
  // "by" given as text; the offset stays as recorded.
  for (const json& bad : {json{{"key", "9/9"}, {"by", 1}}, json{{"key", "2/3"}}, json{{"key", 3}, {"by", 1}},
                          json{{"key", "2/3"}, {"by", "1"}}}) {
    const auto outcome = reveal(bad);
    EXPECT_EQ(outcome.status, 422) << bad.dump();
    EXPECT_EQ(outcome.error, "no such row") << bad.dump();
  }
  EXPECT_EQ(table->contentOffsetY(), offset);
}

// Each image's name maps to a string-table key that must hold a non-empty name; the two examples
// show the mapping: prefix ACCESSIBILITY_, upper case, dot to underscore, the .png extension
// dropped.
TEST(AccessibleNames, EveryIconOfTheKitAndEveryImageButtonHasOne) {
  using material::Icon;
  for (const auto& image : {Icon::cm::add(), Icon::cm::settings(), Icon::cm::check(), Icon::cm::search(),
                            Icon::cm::close(), Icon::cm::menu(), Icon::cm::arrowBack(), Icon::addCircle(),
                            UIImage::imageNamed("icon_validationerror.png"), UIImage::imageNamed("button_delete.png")}) {
    const auto key = accessibilityKey(image->name());
    const auto name = foundation::StringTable::shared()->find(key);
    EXPECT_TRUE(name && !name->empty()) << image->name() << " has no " << key;
  }
  EXPECT_EQ(accessibilityKey("cm.arrowBack"), "ACCESSIBILITY_CM_ARROWBACK");
  EXPECT_EQ(accessibilityKey("button_delete.png"), "ACCESSIBILITY_BUTTON_DELETE");
}

}  // namespace
}  // namespace web
