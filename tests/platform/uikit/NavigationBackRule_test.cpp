/*
 * Checks the navigation controller's back rule: a pop in code never asks the screen, while a back
 * tap asks a screen that is a ValidationDelegate. A refusal keeps the screen and its bar item and
 * shows the back button fully again; an acceptance, or a screen with no delegate, makes
 * shouldPopItem answer false and queue the pop on the main queue. ValidatingScreen returns a fixed
 * answer and counts how often it is asked.
 */
#include <gtest/gtest.h>

#include "tests/support/UIKitTestSupport.h"

namespace uikit::testing {
namespace {

using testsupport::UIKitTest;

// A screen whose input is acceptable or not, counting the questions.
class ValidatingScreen : public UIViewController, public ValidationDelegate {
 public:
  explicit ValidatingScreen(bool answer) : answer_(answer) {}
  // Each call counts, so tests can tell whether the rule was asked and how often.
  bool validate() override {
    ++asked;
    return answer_;
  }
  int asked = 0;

 private:
  bool answer_;
};

class BackRuleTest : public UIKitTest {};

TEST_F(BackRuleTest, NoItemsAnswersFalse) {
  auto nav = std::make_shared<UINavigationController>();
  Driver driver(nav);
  auto bar = nav->navigationBar();
  ASSERT_TRUE(bar->items().empty());
  UINavigationItem item;
  // With no items on the bar the rule answers false.
  EXPECT_FALSE(nav->shouldPopItem(*bar, item));
}

TEST_F(BackRuleTest, APopInCodeNeverAsksTheScreen) {
  auto nav = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
  Driver driver(nav);
  auto screen = std::make_shared<ValidatingScreen>(false);
  nav->pushViewController(screen, false);
  EXPECT_EQ(nav->popViewControllerAnimated(true), screen);
  EXPECT_EQ(screen->asked, 0);
  // The popped screen's bar item leaves with it, leaving the root's one.
  EXPECT_EQ(nav->navigationBar()->items().size(), 1u) << "the bar item goes with the screen";
}

TEST_F(BackRuleTest, RefusedValidationKeepsTheScreenAndRestoresTheBackButton) {
  auto nav = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
  Driver driver(nav);
  auto screen = std::make_shared<ValidatingScreen>(false);
  nav->pushViewController(screen, false);
  // Layout puts the back button on the bar, so it can be fetched and tapped.
  driver.layout();
  auto back = nav->navigationBar()->visibleBackButton();
  ASSERT_TRUE(back);

  // The tap itself succeeds even though the screen refuses to go.
  ASSERT_TRUE(driver.back());
  EXPECT_EQ(screen->asked, 1);
  EXPECT_EQ(nav->topViewController(), screen);
  EXPECT_EQ(back->alpha, 1.0) << "the touch dims the button; the rule shows it fully again";
  EXPECT_EQ(nav->navigationBar()->items().size(), 2u);
}

TEST_F(BackRuleTest, AcceptedOrAbsentValidationPopsOnTheNextTurnOfTheMainQueue) {
  struct Case {
    const char* name;
    std::shared_ptr<UIViewController> screen;
  };
  // A screen that accepts and a screen that is no ValidationDelegate are expected to behave the
  // same.
  for (const Case& c : {Case{"validate true", std::make_shared<ValidatingScreen>(true)},
                        Case{"no ValidationDelegate", std::make_shared<UIViewController>()}}) {
    SCOPED_TRACE(c.name);
    auto nav = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
    Driver driver(nav);
    nav->pushViewController(c.screen, false);
    driver.layout();

    // Asked directly, the rule answers false and queues the pop.
    auto bar = nav->navigationBar();
    EXPECT_FALSE(nav->shouldPopItem(*bar, *bar->topItem()));
    EXPECT_EQ(nav->topViewController(), c.screen) << "not popped before the main queue runs";
    // Draining the main queue runs the pop that shouldPopItem queued.
    dispatch::drainMainQueue();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(bar->items().size(), 1u);

    // Through the user's back tap, the event's end runs the queued pop.
    nav->pushViewController(c.screen, false);
    // No drain is needed here: the end of the tap's event runs the queued pop.
    ASSERT_TRUE(driver.back());
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    if (auto v = std::dynamic_pointer_cast<ValidatingScreen>(c.screen)) {
      // Asked twice: once by the direct call and once by the tap.
      EXPECT_EQ(v->asked, 2);
    }
  }
}

}  // namespace
}  // namespace uikit::testing
