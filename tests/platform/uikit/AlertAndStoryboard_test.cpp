/*
 * Drives UIKit alerts and storyboards through the test support's Driver, which taps and selects as
 * a user would and reports refusals as text. The alert test builds an action sheet with a cancel,
 * a destructive and a disabled action. It checks the drawn order and that a tap dismisses the
 * sheet before running the handler. The storyboard tests register scenes, a navigation scene and
 * segues for Main in SetUp. They then put the initial scene in a navigation controller and follow
 * push, modal and cross-storyboard reference segues, checking the order of callbacks and the
 * errors for unknown segues.
 */
#include <gtest/gtest.h>

#include "tests/support/UIKitTestSupport.h"

namespace uikit::testing {
namespace {

using testsupport::UIKitTest;

class AlertTest : public UIKitTest {};

TEST_F(AlertTest, TappingAnActionDismissesTheAlertThenRunsItsHandler) {
  auto screen = std::make_shared<UIViewController>();
  Driver driver(screen);
  std::vector<std::string> log;
  auto sheet = UIAlertController::alertControllerWithTitle(std::nullopt, std::nullopt, UIAlertControllerStyle::ActionSheet);
  sheet->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::Cancel));
  // The handler records whether the sheet is still presented when it runs; this is how the test
  // proves dismissal comes first.
  sheet->addAction(UIAlertAction::actionWithTitle("Delete", UIAlertActionStyle::Destructive, [&](UIAlertAction& a) {
    log.push_back(a.title() + (screen->presentedViewController() ? " while shown" : " after dismissal"));
  }));
  auto disabled = UIAlertAction::actionWithTitle("Later", UIAlertActionStyle::Default);
  disabled->enabled = false;
  sheet->addAction(disabled);
  // A second Cancel-style action is a programming error and is not added, which keeps the title
  // list below at three.
  EXPECT_THROW(sheet->addAction(UIAlertAction::actionWithTitle("Other", UIAlertActionStyle::Cancel)), ProgrammingError);
  screen->presentViewController(sheet, true);
  ASSERT_EQ(driver.alert(), sheet);

  // The sheet draws its cancel action last.
  std::vector<std::string> titles;
  // Only buttons among the sheet's subviews count, in subview order.
  for (auto& b : sheet->view()->subviews()) {
    if (auto button = std::dynamic_pointer_cast<UIButton>(b)) titles.push_back(button->currentTitle());
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Delete", "Later", "Cancel"}));

  // A refused tap reports its reason and runs nothing; the sheet stays shown, as the later Delete
  // tap needs.
  EXPECT_EQ(driver.tapAlertAction("Later").refusal, "disabled");
  EXPECT_EQ(driver.tapAlertAction("Nope").refusal, "no action titled Nope");
  ASSERT_TRUE(driver.tapAlertAction("Delete"));
  EXPECT_EQ(log, (std::vector<std::string>{"Delete after dismissal"}));
  EXPECT_EQ(driver.alert(), nullptr);
}

// A list whose rows lead to a detail scene; it records what its segues prepare.
class ListScreen : public UITableViewController {
 public:
  std::vector<std::string> log;
  // Two rows; only row 1 is wired to the showDetail segue.
  size_t numberOfRowsInSection(UITableView&, size_t) override { return 2; }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView&, const IndexPath& p) override {
    auto cell = make<UITableViewCell>();
    cell->textLabel()->text = "row " + std::to_string(p.row);
    if (p.row == 1) cell->triggeredSegue = "showDetail";
    return cell;
  }
  void didSelectRowAtIndexPath(UITableView&, const IndexPath& p) override { log.push_back("select " + std::to_string(p.row)); }
  // sender holds the tapped cell for a row segue and is empty when performSegue gets {}. any_cast
  // on a pointer yields null for any other content, leaving from as code.
  void prepareForSegue(UIStoryboardSegue& segue, const std::any& sender) override {
    std::string from = "code";
    if (auto cell = std::any_cast<std::shared_ptr<UITableViewCell>>(&sender)) from = (*cell)->textLabel()->text;
    log.push_back("prepare " + segue.identifier() + " from " + from + " to " + segue.destinationViewController()->title());
  }
};

class StoryboardTest : public UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    // The final true makes List the scene that instantiateInitialViewController returns.
    UIStoryboard::registerScene("Main", "List", [] { return std::make_shared<ListScreen>(); }, true);
    UIStoryboard::registerScene("Main", "Detail", [] {
      auto c = std::make_shared<UIViewController>();
      c->setTitle("Detail");
      return c;
    });
    // DetailNavigation wraps a Detail scene in a navigation controller; it is the destination of
    // the modal editDetail segue.
    UIStoryboard::registerNavigationScene("Main", "DetailNavigation", "Detail");
    UIStoryboard::registerSegue("Main", "List", "showDetail", UIStoryboardSegueKind::Push, "Detail");
    UIStoryboard::registerSegue("Main", "List", "editDetail", UIStoryboardSegueKind::Modal, "DetailNavigation");
  }
};

TEST_F(StoryboardTest, SeguesPrepareThenPushOrPresent) {
  auto storyboard = UIStoryboard::storyboardWithName("Main");
  ASSERT_TRUE(storyboard);
  EXPECT_EQ(UIStoryboard::storyboardWithName("Missing"), nullptr);
  EXPECT_EQ(storyboard->instantiateViewControllerWithIdentifier("Missing"), nullptr);
  auto list = std::dynamic_pointer_cast<ListScreen>(storyboard->instantiateInitialViewController());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->sceneIdentifier(), "List");
  // A push segue needs a navigation controller around the list.
  auto nav = std::make_shared<UINavigationController>(list);
  Driver driver(nav);

  // A row wired to a segue: prepared and pushed before the delegate hears of the selection.
  ASSERT_TRUE(driver.selectRow(driver.table(), {0, 1}));
  EXPECT_EQ(list->log, (std::vector<std::string>{"prepare showDetail from row 1 to Detail", "select 1"}));
  EXPECT_EQ(driver.topViewController()->title(), "Detail");
  // Popping without animation puts the list back on top at once for the next step.
  nav->popViewControllerAnimated(false);

  // In code: a modal segue presents a navigation controller around its root scene.
  list->log.clear();
  list->performSegue("editDetail", {});
  // The destination here is the navigation wrapper, whose title is empty, hence the log line
  // ending in "to ".
  EXPECT_EQ(list->log, (std::vector<std::string>{"prepare editDetail from code to "}));
  auto presented = std::dynamic_pointer_cast<UINavigationController>(nav->presentedViewController());
  ASSERT_TRUE(presented);
  EXPECT_EQ(presented->topViewController()->sceneIdentifier(), "Detail");

  EXPECT_THROW(list->performSegue("unknown", {}), ProgrammingError);
  // A controller not made from a storyboard has no segues to look up.
  EXPECT_THROW(std::make_shared<UIViewController>()->performSegue("showDetail", {}), ProgrammingError);
}

TEST_F(StoryboardTest, AReferenceSegueShowsASceneOfAnotherStoryboard) {
  // The reference is registered before its storyboard exists: it is resolved when it runs.
  UIStoryboard::registerReferenceSegue("Main", "List", "showOther", UIStoryboardSegueKind::Push, "Other", "Far");
  // Nowhere is never registered, so this segue fails only when performed.
  UIStoryboard::registerReferenceSegue("Main", "List", "showMissing", UIStoryboardSegueKind::Push, "Other", "Nowhere");
  UIStoryboard::registerScene("Other", "Far", [] {
    auto c = std::make_shared<UIViewController>();
    c->setTitle("Far");
    return c;
  });
  // A scene of the same name in the source storyboard is not the destination.
  UIStoryboard::registerScene("Main", "Far", [] { return std::make_shared<UIViewController>(); });
  auto list = UIStoryboard::storyboardWithName("Main")->instantiateInitialViewController();
  auto nav = std::make_shared<UINavigationController>(list);
  Driver driver(nav);

  list->performSegue("showOther", {});
  auto shown = driver.topViewController();
  // The destination comes from the Other storyboard, not from Main's scene of the same name.
  ASSERT_NE(shown, list);
  EXPECT_EQ(shown->title(), "Far");
  ASSERT_TRUE(shown->storyboard());
  EXPECT_EQ(shown->storyboard()->name(), "Other") << "its own segues are looked up in its storyboard";
  nav->popViewControllerAnimated(false);

  EXPECT_THROW(list->performSegue("showMissing", {}), ProgrammingError);
}

}  // namespace
}  // namespace uikit::testing
