/*
 * Tests the order of appearance callbacks for navigation push and pop, modal present and dismiss,
 * refused transitions and alerts. Every LoggingController made by the fixture writes "Name.event"
 * into one shared Log, so events from several controllers land in a single ordered list. take()
 * drains that list, letting each step check only the events it caused. Driver owns the root
 * controller and reports which controller is on top.
 */
#include <gtest/gtest.h>

#include "platform/console/Console.h"
#include "tests/support/UIKitTestSupport.h"

namespace uikit::testing {
namespace {

using testsupport::UIKitTest;
using testsupport::LoggingController;
using testsupport::Log;

// The Log is shared by every controller make() builds, so one vector orders events across all of
// them.
class TransitionsTest : public UIKitTest {
 protected:
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::shared_ptr<LoggingController> make(const std::string& name) {
    return std::make_shared<LoggingController>(name, log);
  }
  // The log since the last call.
  Log take() {
    // Copies the events before clearing, so the next take() starts empty.
    Log out = *log;
    log->clear();
    return out;
  }
};

// A push loads the new controller first, then interleaves will-disappear/will-appear before
// did-disappear/did-appear, old before new in each pair.
TEST_F(TransitionsTest, PushAndPopFollowThePlatformsAppearanceOrder) {
  auto a = make("A");
  auto nav = std::make_shared<UINavigationController>(a);
  Driver driver(nav);
  // Creating the Driver shows the root, which is what loads A and makes it appear.
  EXPECT_EQ(take(), (Log{"A.viewDidLoad", "A.viewWillAppear", "A.viewDidAppear"}));

  auto b = make("B");
  nav->pushViewController(b, true);
  EXPECT_EQ(take(), (Log{"B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear", "A.viewDidDisappear",
                         "B.viewDidAppear"}));
  EXPECT_EQ(driver.topViewController(), b);

  // A pop returns the removed controller and detaches it from its parent.
  EXPECT_EQ(nav->popViewControllerAnimated(true), b);
  EXPECT_EQ(take(), (Log{"B.viewWillDisappear", "A.viewWillAppear", "B.viewDidDisappear", "A.viewDidAppear"}));
  EXPECT_EQ(b->parentViewController(), nullptr);
  // Only the root A remains, so the pop returns nullptr.
  EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr) << "the root is never popped";
}

TEST_F(TransitionsTest, PresentAndDismissCoverTheWholeStackAndRunCompletionsLast) {
  auto a = make("A");
  auto nav = std::make_shared<UINavigationController>(a);
  Driver driver(nav);
  take();

  // Presented from the screen inside the stack: hangs from the navigation controller.
  auto m = make("M");
  auto modal = std::make_shared<UINavigationController>(m);
  // A is inside nav, so the modal is recorded as presented by nav, not by A; the completion runs
  // after every appearance callback.
  a->presentViewController(modal, true, [&] { log->push_back("presented"); });
  EXPECT_EQ(take(), (Log{"M.viewDidLoad", "A.viewWillDisappear", "M.viewWillAppear", "A.viewDidDisappear",
                         "M.viewDidAppear", "presented"}));
  EXPECT_EQ(nav->presentedViewController(), modal);
  EXPECT_EQ(m->presentingViewController(), nav.get());
  // topViewController follows the presentation into the modal navigation controller and returns
  // its top, M.
  EXPECT_EQ(driver.topViewController(), m);

  // Dismissed by the screen inside the presented navigation controller.
  m->dismissViewControllerAnimated(true, [&] { log->push_back("dismissed"); });
  // Dismissing from M, inside the presented navigation controller, closes that whole modal and
  // brings A back, then runs the completion.
  EXPECT_EQ(take(), (Log{"M.viewWillDisappear", "A.viewWillAppear", "M.viewDidDisappear", "A.viewDidAppear",
                         "dismissed"}));
  EXPECT_EQ(nav->presentedViewController(), nullptr);

  // A second dismiss has nothing to close: nothing happens, not even the completion.
  m->dismissViewControllerAnimated(true, [&] { log->push_back("again"); });
  // A, through its navigation controller, no longer presents anything either, so this completion
  // is also never run.
  a->dismissViewControllerAnimated(true, [&] { log->push_back("again"); });
  EXPECT_EQ(take(), Log{});
}

TEST_F(TransitionsTest, DismissOnAPresenterClosesWhatItPresentsAndEverythingAbove) {
  auto a = make("A");
  Driver driver(a);
  auto m1 = make("M1");
  auto m2 = make("M2");
  a->presentViewController(m1, false);
  m1->presentViewController(m2, false);
  take();

  // M1 presents M2: dismissing on M1 closes M2 and leaves M1.
  m1->dismissViewControllerAnimated(false, [&] { log->push_back("done"); });
  // Dismiss called on the presenter M1 closes what M1 presents, M2, and M1 reappears.
  EXPECT_EQ(take(), (Log{"M2.viewWillDisappear", "M1.viewWillAppear", "M2.viewDidDisappear", "M1.viewDidAppear",
                         "done"}));
  EXPECT_EQ(a->presentedViewController(), m1);

  // With M2 back, dismissing on A closes both; only the visible M2 disappears.
  m1->presentViewController(m2, false);
  take();
  // Both M2 and M1 close, yet M1 logs nothing because it was covered and never visible.
  a->dismissViewControllerAnimated(false);
  EXPECT_EQ(take(), (Log{"M2.viewWillDisappear", "A.viewWillAppear", "M2.viewDidDisappear", "A.viewDidAppear"}));
  EXPECT_EQ(a->presentedViewController(), nullptr);
  EXPECT_EQ(m1->presentedViewController(), nullptr);
}

TEST_F(TransitionsTest, RefusedTransitionsLeaveEverythingAsItWas) {
  auto a = make("A");
  auto nav = std::make_shared<UINavigationController>(a);
  Driver driver(nav);
  auto m = make("M");
  a->presentViewController(m, false);
  take();
  // Captures standard error for the rest of the test, so later checks can search the warnings.
  console::ScopedCapture errors(console::Channel::StandardError);

  // Already presenting: refused with the platform's warning, no completion.
  bool completed = false;
  // A already presents M, so N is refused, never shown, and its completion never runs.
  a->presentViewController(make("N"), false, [&] { completed = true; });
  EXPECT_FALSE(completed);
  EXPECT_NE(errors.text().find("already presenting"), std::string::npos);

  // A pop asked for while a transition runs its will-callbacks is ignored.
  class PopsWhileLeaving : public UIViewController {
   public:
    // Asks for a second pop from inside the will-disappear callback of the pop already running.
    void viewWillDisappear(bool) override { navigationController()->popViewControllerAnimated(false); }
  };
  // M is dismissed first so the navigation stack is what the next steps change.
  m->dismissViewControllerAnimated(false);
  auto b = std::make_shared<UIViewController>();
  auto c = std::make_shared<PopsWhileLeaving>();
  nav->pushViewController(b, false);
  nav->pushViewController(c, false);
  nav->popViewControllerAnimated(false);
  // The stack A, B, C loses only C; the nested pop is ignored, leaving two controllers with B on
  // top.
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  EXPECT_EQ(nav->topViewController(), b);
  EXPECT_NE(errors.text().find("pop ignored"), std::string::npos);
}

// An alert covers A without A logging any disappear or appear, and its dismissal logs nothing
// either.
TEST_F(TransitionsTest, AnAlertDoesNotMakeItsPresenterDisappear) {
  auto a = make("A");
  Driver driver(a);
  take();
  auto alert = UIAlertController::alertControllerWithTitle("T", "M", UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::Default));
  a->presentViewController(alert, true);
  alert->dismissViewControllerAnimated(true);
  EXPECT_EQ(take(), Log{});
}

}  // namespace
}  // namespace uikit::testing
