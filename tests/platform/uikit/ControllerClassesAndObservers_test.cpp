/*
 * Checks what controllers report about their own class, the order in which a global appearance
 * observer hears appearance changes, which child a navigation controller shows, which window shows
 * a view, key-window and application-state notifications, and per-window associated values. The
 * fixture gives every LoggingController from make() one shared Log, so callbacks from several
 * controllers land in a single sequence that each test compares whole. The appearance observer is
 * static state on UIViewController, so TearDown clears it before the base teardown runs.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "tests/support/UIKitTestSupport.h"

namespace uikit::testing {
namespace {

using testsupport::Log;
using testsupport::LoggingController;
using testsupport::UIKitTest;

class ControllerClassesTest : public UIKitTest {
 protected:
  void TearDown() override {
    // The observer is set through a static setter and captures this test's log, so it is reset to
    // an empty function here; otherwise it would still fire in later tests.
    UIViewController::setAppearanceObserver({});
    UIKitTest::TearDown();
  }
  // Shared by every controller from make() and by the observer, so their entries interleave in the
  // order the calls happen.
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::shared_ptr<LoggingController> make(const std::string& name) {
    return std::make_shared<LoggingController>(name, log);
  }
  // Makes a key, visible window around `root`.
  std::shared_ptr<UIWindow> show(std::shared_ptr<UIViewController> root) {
    auto window = std::make_shared<UIWindow>();
    window->setRootViewController(std::move(root));
    // Showing the root produces its own load and appearance entries, so tests that check later
    // steps clear the log after this call.
    window->makeKeyAndVisible();
    return window;
  }
};

TEST_F(ControllerClassesTest, ControllersNameTheirClassAndTheirBase) {
  struct Case {
    std::shared_ptr<UIViewController> controller;
    const char* name;
    const char* base;
  };
  auto root = std::make_shared<UIViewController>();
  const Case cases[] = {
      {std::make_shared<UIViewController>(), "UIViewController", "UIResponder"},
      {std::make_shared<UINavigationController>(root), "UINavigationController", "UIViewController"},
      {std::make_shared<UITableViewController>(), "UITableViewController", "UIViewController"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.controller->className(), c.name);
    EXPECT_STREQ(c.controller->superclassName(), c.base);
    EXPECT_FALSE(c.controller->isClassFromMainBundle()) << c.name;
    // classType is compared with the dynamic typeid of the object, so a UINavigationController
    // held through a UIViewController pointer must report the derived type.
    EXPECT_TRUE(c.controller->classType() == typeid(*c.controller)) << c.name;
  }
}

TEST_F(ControllerClassesTest, TheObserverHearsEachAppearanceAfterTheControllerAndBeforeItsChildren) {
  // The observer logs only the did-steps, never the will-steps, which is why the expected logs
  // have no observer entry next to viewWillAppear or viewWillDisappear.
  UIViewController::setAppearanceObserver([&](UIViewController& controller, bool appeared) {
    log->push_back(std::string("observer ") + (appeared ? "appeared " : "disappeared ") + controller.title());
  });
  auto a = make("A");
  auto nav = std::make_shared<UINavigationController>(a);
  nav->setTitle("Nav");
  auto window = show(nav);
  auto b = make("B");
  // Clearing here drops the entries from showing A and Nav, so only the push below is compared.
  log->clear();
  // Traced: B loads, A's will-disappear, B's will-appear, then A's did-disappear followed at once
  // by the observer, then B's did-appear followed by the observer; the observer comes after each
  // controller's own did-callback.
  nav->pushViewController(b, true);
  EXPECT_EQ(*log, (Log{"B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear", "A.viewDidDisappear",
                       "observer disappeared A", "B.viewDidAppear", "observer appeared B"}));
  log->clear();
  // Nav is not a LoggingController, so its only trace is the observer line, which falls between
  // B's will- and did-disappear and so comes before its child's observer line.
  window->setRootViewController(make("C"));
  // The container's own step comes before its visible child's.
  const Log expected{"B.viewWillDisappear", "C.viewDidLoad", "C.viewWillAppear", "observer disappeared Nav",
                     "B.viewDidDisappear", "observer disappeared B", "C.viewDidAppear", "observer appeared C"};
  EXPECT_EQ(*log, expected);
}

TEST_F(ControllerClassesTest, ANavigationControllerShowsItsVisibleController) {
  auto top = std::make_shared<UIViewController>();
  auto nav = std::make_shared<UINavigationController>(top);
  auto window = show(nav);
  EXPECT_EQ(nav->containerKind(), UIContainerKind::Navigation);
  EXPECT_EQ(nav->shownChild(), top);
  auto presented = std::make_shared<UIViewController>();
  top->presentViewController(presented, false);
  // Once the top controller presents, the navigation controller reports the presented one as its
  // shown child.
  EXPECT_EQ(nav->shownChild(), presented);
  EXPECT_EQ(top->containerKind(), UIContainerKind::None);
  EXPECT_FALSE(top->shownChild());
}

TEST_F(ControllerClassesTest, AViewIsInTheWindowWhoseDrawnLevelsHoldIt) {
  auto root = std::make_shared<UIViewController>();
  auto window = show(root);
  auto presented = std::make_shared<UIViewController>();
  root->presentViewController(presented, false);
  // The presented controller counts as shown in the window even though its view is not a subview
  // of it.
  EXPECT_EQ(presented->windowShowingView(), window) << "a presented view is no subview of the window";
  EXPECT_FALSE(root->windowShowingView()) << "covered by a full-screen presentation";

  auto other = std::make_shared<UIViewController>();
  auto second = show(other);
  EXPECT_EQ(other->windowShowingView(), second);
  // windows() lists the windows in the order they were shown.
  EXPECT_EQ(UIApplication::shared()->windows(), (std::vector<std::shared_ptr<UIWindow>>{window, second}));
  // A controller that was never put in a window is shown in none.
  EXPECT_FALSE(std::make_shared<UIViewController>()->windowShowingView());
}

TEST_F(ControllerClassesTest, AnotherKeyWindowTellsTheOldOneResignedAndValuesStayAttached) {
  std::vector<std::shared_ptr<UIWindow>> resigned;
  // A null object means the observer hears the notification from any sender; the sender arrives as
  // a shared_ptr<UIWindow> inside std::any, and any_cast would throw on any other type.
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      UIWindowDidResignKeyNotification, nullptr, [&](const foundation::Notification& notification) {
        resigned.push_back(std::any_cast<std::shared_ptr<UIWindow>>(notification.object));
      });
  auto first = show(std::make_shared<UIViewController>());
  EXPECT_TRUE(resigned.empty());
  auto second = show(std::make_shared<UIViewController>());
  // Making the already-key second window key again posts nothing, so first is the only window that
  // resigned.
  second->makeKeyAndVisible();
  EXPECT_EQ(resigned, std::vector<std::shared_ptr<UIWindow>>{first});
  // Removed before the locals captured by reference leave scope.
  token.remove();

  first->setAssociatedObject("zivStack", std::any(42));
  EXPECT_EQ(std::any_cast<int>(first->associatedObject("zivStack")), 42);
  EXPECT_FALSE(second->associatedObject("zivStack").has_value());
  // Setting an empty std::any clears the value under that key.
  first->setAssociatedObject("zivStack", std::any());
  EXPECT_FALSE(first->associatedObject("zivStack").has_value());
}

TEST_F(ControllerClassesTest, AnAppLaunchedInTheBackgroundIsNotActiveUntilItComesForward) {
  Log notifications;
  auto& center = foundation::NotificationCenter::defaultCenter();
  std::vector<foundation::NotificationCenter::ObserverToken> tokens;
  for (const char* name : {UIApplicationDidFinishLaunchingNotification, UIApplicationDidBecomeActiveNotification,
                           UIApplicationDidEnterBackgroundNotification, UIApplicationWillEnterForegroundNotification}) {
    // name is captured by value because it changes on each turn of the loop.
    tokens.push_back(center.addObserver(name, nullptr, [&, name](const foundation::Notification&) {
      notifications.push_back(name);
    }));
  }
  auto application = UIApplication::shared();
  // Before launch the state is Inactive.
  EXPECT_EQ(application->applicationState(), UIApplicationState::Inactive);
  // With false as the second argument the app starts in Background, as the next check shows, and
  // no DidBecomeActive is posted.
  ASSERT_TRUE(application->launch({}, false));
  EXPECT_EQ(application->applicationState(), UIApplicationState::Background);
  application->enterForeground();
  EXPECT_EQ(application->applicationState(), UIApplicationState::Active);
  application->enterBackground();
  EXPECT_EQ(application->applicationState(), UIApplicationState::Background);
  for (auto& token : tokens) token.remove();
  // Launch posts DidFinishLaunching then DidEnterBackground; coming forward posts
  // WillEnterForeground before DidBecomeActive; going back posts DidEnterBackground again.
  EXPECT_EQ(notifications, (Log{UIApplicationDidFinishLaunchingNotification, UIApplicationDidEnterBackgroundNotification,
                                UIApplicationWillEnterForegroundNotification, UIApplicationDidBecomeActiveNotification,
                                UIApplicationDidEnterBackgroundNotification}));
}

}  // namespace
}  // namespace uikit::testing
