// The screens a user of the launched app sees, as the analytics library reports them: every
// screen change writes "_vs" with the class of the screen shown ("_sc") and of the one
// before ("_pc").

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/engine/LoadLibrary.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/engine/ZIVExtensions.h"
#include "analytics/reporters/ZIVScreenViewReporter.h"
#include "app/AppDelegate.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/hostframework/RAVApp.h"
#include "platform/ratingprompt/Appirater.h"
#include "platform/uikit/Driver.h"
#include "platform/uikit/UIAlertController.h"
#include "screens/expenses/ExpenseDetailsController.h"
#include "screens/expenses/ExpenseListButtonController.h"
#include "screens/expenses/ExpensesTabsController.h"
#include "screens/expenses/ExpensesViewController.h"
#include "screens/reports/ReportsViewController.h"
#include "screens/trips/AboutViewController.h"
#include "screens/trips/CommonMembersViewController.h"
#include "screens/trips/MemberDetailsController.h"
#include "screens/trips/SettingsTableViewController.h"
#include "screens/trips/TripDetailsViewController.h"
#include "screens/trips/TripListFabMenuController.h"
#include "screens/trips/TripListRootController.h"
#include "screens/trips/TripListViewController.h"
#include "tests/support/StoreLock.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TripBuilder.h"

namespace tallify {
namespace {

// The launched program with the analytics library and a screen-view reporter of the
// test's own (the process-wide one would outlive the test), its "_vs" events heard.
class ScreenViewsTest : public ::testing::Test {
 protected:
  // The order matters: the delegate and a reset host framework come before the library loads and
  // registers, and the test's reporter, its scope and the event listener are all in place before
  // launch, so the first screen the launch shows reaches this listener.
  void SetUp() override {
    AppDelegate::setShared(delegate);
    hostframework::RAVApp::reset();
    analytics::loadLibrary();
    analytics::registerWithHostFramework();
    reporter = analytics::ZIVScreenViewReporter::create();
    // Installs this reporter in the library's extensions for as long as screenScope holds;
    // TearDown resets the scope before it drops the reporter.
    screenScope.emplace([&](analytics::ZIVExtensions& extensions) { extensions.screenReporter = reporter; });
    reporter->observeAppearances();
    // reported() reads views from the test's thread, so each push happens under the mutex. An
    // event with _sc SettingsTableViewController and _pc TripListViewController becomes
    // "SettingsTableViewController after TripListViewController".
    listener = analytics::ZIVAnalytics::addLogEventListener([this](const std::shared_ptr<analytics::ZIVEvent>& event) {
      if (event->name() != "_vs") return;
      std::lock_guard lock(mutex);
      views.push_back(parameter(*event, "_sc") + " after " + parameter(*event, "_pc"));
    });
    // A failed launch returns from SetUp with a fatal failure and leaves driver null, so gtest
    // skips the test body; TearDown still runs.
    ASSERT_TRUE(env.application->launch({}));
    // The driver is built on the delegate's window only after launch has set that window up.
    driver = std::make_unique<uikit::Driver>(delegate->window());
  }
  void TearDown() override {
    // The listener goes first, so the queue drain and resets below add nothing to views. The
    // global appearance observer is then cleared before the scope and the reporter go.
    analytics::ZIVAnalytics::removeLogEventListener(listener);
    dispatch::runUntilIdle();
    uikit::UIViewController::setAppearanceObserver({});
    screenScope.reset();
    reporter.reset();
    // The library's shared state, the measurement instance, the delegate interceptors and the
    // shared singletons are reset, so the next test's SetUp starts from the same state.
    analytics::ZIVAnalytics::resetForTesting();
    analytics::ZIVMeasurement::resetSharedInstanceForTesting();
    uikit::UIApplication::removeAllDelegateInterceptors();
    AppDelegate::setShared(nullptr);
    hostframework::RAVApp::reset();
    ratingprompt::Appirater::reset();
  }

  // A parameter that is missing or null reads as "-". The launch's first screen has no screen
  // before it, so it reads "TripListViewController after -".
  static std::string parameter(const analytics::ZIVEvent& event, const std::string& name) {
    auto found = event.parameters()->find(name);
    if (found == event.parameters()->end() || !found->second) return "-";
    return found->second->description();
  }
  // The screen views reported since the last call.
  std::vector<std::string> reported() {
    // Waits for the reporter's queue, then runs the main loop until it is idle, so every view the
    // last action caused has been logged. std::exchange returns the lines and leaves views empty,
    // so each call sees only what came after the previous one.
    reporter->waitForQueue();
    dispatch::runUntilIdle();
    std::lock_guard lock(mutex);
    return std::exchange(views, {});
  }
  // One user event, then what it left on the main queue, as the program runs it.
  void act(const std::function<uikit::Driver::Result()>& action) {
    // A failed action returns only from this helper, not from the test body; the caller's later
    // expectations then show the failure.
    ASSERT_TRUE(action());
    driver->runUntilIdle();
  }
  // dynamic_pointer_cast gives null when the top screen is of another class, which the tests'
  // ASSERT_TRUE(top<...>()) checks rely on.
  template <class Screen>
  std::shared_ptr<Screen> top() {
    return std::dynamic_pointer_cast<Screen>(driver->topViewController());
  }
  // Unchecked casts: the root must be a TripListRootController whose first child is the fab-menu
  // frame, which holds the trip list's config and fab buttons.
  std::shared_ptr<TripListFabMenuController> frame() {
    auto root = std::static_pointer_cast<TripListRootController>(delegate->window()->rootViewController());
    return std::static_pointer_cast<TripListFabMenuController>(root->viewControllers().front());
  }
  // Null whenever the root's top screen is not the trip's tabs, for example before a trip row is
  // tapped.
  std::shared_ptr<ExpensesTabsController> tripScreen() {
    auto root = std::static_pointer_cast<TripListRootController>(delegate->window()->rootViewController());
    return std::dynamic_pointer_cast<ExpensesTabsController>(root->topViewController());
  }

  // Declared first, so it is built before delegate and destroyed after every other member.
  testsupport::ScopedTestEnvironment env;
  std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
  std::unique_ptr<uikit::Driver> driver;
  std::shared_ptr<analytics::ZIVScreenViewReporter> reporter;
  std::optional<analytics::ZIVExtensions::ScopeForTesting> screenScope;
  analytics::ZIVAnalytics::ListenerToken listener = 0;
  std::mutex mutex;
  std::vector<std::string> views;
};

using Views = std::vector<std::string>;

// Each check sees only the views since the previous reported(). The last check collects three
// views, one for each screen pushed in turn: settings, members, then the member editor.
TEST_F(ScreenViewsTest, EveryScreenTheUserSeesIsReportedWithTheScreenBefore) {
  // The list appeared before collection was on; it is reported once collection is.
  EXPECT_EQ(reported(), (Views{"TripListViewController after -"}));

  act([&] { return driver->tap(frame()->configButton); });
  EXPECT_EQ(reported(), (Views{"SettingsTableViewController after TripListViewController"}));
  act([&] { return driver->back(); });
  EXPECT_EQ(reported(), (Views{"TripListViewController after SettingsTableViewController"}));

  act([&] { return driver->tap(frame()->fabButton); });
  auto editor = top<TripDetailsViewController>();
  ASSERT_TRUE(editor);
  EXPECT_EQ(reported(), (Views{"TripDetailsViewController after TripListViewController"}));
  act([&] { return driver->tap(editor->cancelButton); });
  EXPECT_EQ(reported(), (Views{"TripListViewController after TripDetailsViewController"}));

  act([&] { return driver->tap(frame()->configButton); });
  auto settings = top<SettingsTableViewController>();
  ASSERT_TRUE(settings);
  act([&] {
    return driver->selectRow(settings->tableView(), uikit::IndexPath(0, SettingsTableViewController::kMembersRow));
  });
  auto members = top<CommonMembersViewController>();
  ASSERT_TRUE(members);
  act([&] { return driver->tap(members->addButton); });
  ASSERT_TRUE(top<MemberDetailsController>());
  EXPECT_EQ(reported(), (Views{"SettingsTableViewController after TripListViewController",
                               "CommonMembersViewController after SettingsTableViewController",
                               "MemberDetailsController after CommonMembersViewController"}));
}

// The trip is saved to the view context before any row is tapped, so the list has Rome at row 0.
TEST_F(ScreenViewsTest, ATripsTabsAlertsAndEditorsAndTheAboutScreenAreReported) {
  ASSERT_EQ(reported(), (Views{"TripListViewController after -"}));
  testsupport::TripBuilder rome(*delegate->viewContext(), "Rome", "EUR");
  TripMember* anna = rome.member("Anna");
  rome.expense({{anna, "30"}}, {{anna}})->setName("Lunch");
  ASSERT_TRUE(delegate->trySaveContext());
  driver->runUntilIdle();

  act([&] { return driver->selectRow(top<TripListViewController>()->tableView(), uikit::IndexPath(0, 0)); });
  auto tabs = tripScreen();
  ASSERT_TRUE(tabs);
  auto expenses = top<ExpensesViewController>();
  ASSERT_TRUE(expenses);
  EXPECT_EQ(reported(), (Views{"ExpensesViewController after TripListViewController"}));
  act([&] { return driver->tap(tabs->tabItem(1)); });
  ASSERT_TRUE(top<ReportsViewController>());
  EXPECT_EQ(reported(), (Views{"ReportsViewController after ExpensesViewController"}));
  act([&] { return driver->tap(tabs->tabItem(0)); });
  EXPECT_EQ(reported(), (Views{"ExpensesViewController after ReportsViewController"}));

  // A delete the store cannot save brings up an alert over the trip's list.
  {
    // The lock on the store file makes the swipe's delete fail to save, which raises the alert.
    // The lock is released at the end of the block, before the alert is answered.
    testsupport::StoreLock lock(foundation::AppHome::current().root() / "Documents" / "Tallify.sqlite");
    act([&] { return driver->swipeDelete(expenses->tableView(), uikit::IndexPath(0, 0)); });
  }
  auto alert = driver->alert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(reported(), (Views{"UIAlertController after ExpensesViewController"}));
  act([&] { return driver->tapAlertAction(alert->actions().front()->title()); });
  EXPECT_FALSE(driver->alert());
  EXPECT_EQ(reported(), (Views{"ExpensesViewController after UIAlertController"}));

  // The tabs' first child is the expense list's button controller; its fab opens the expense
  // editor over the list.
  auto expenseTab = std::dynamic_pointer_cast<ExpenseListButtonController>(tabs->viewControllers().front());
  ASSERT_TRUE(expenseTab);
  act([&] { return driver->tap(expenseTab->fabButton); });
  auto editor = top<ExpenseDetailsController>();
  ASSERT_TRUE(editor);
  EXPECT_EQ(reported(), (Views{"ExpenseDetailsController after ExpensesViewController"}));
  act([&] { return driver->tap(editor->cancelButton); });
  // Cancel returns to the same list instance that was shown before the editor opened.
  EXPECT_EQ(top<ExpensesViewController>(), expenses);
  EXPECT_EQ(reported(), (Views{"ExpensesViewController after ExpenseDetailsController"}));

  // Back leaves the trip for the list. No reported() call comes between this and About, so the
  // final check holds three views: the list, settings, then About.
  act([&] { return driver->back(); });
  act([&] { return driver->tap(frame()->configButton); });
  auto settings = top<SettingsTableViewController>();
  ASSERT_TRUE(settings);
  act([&] {
    return driver->selectRow(settings->tableView(), uikit::IndexPath(0, SettingsTableViewController::kAboutRow));
  });
  ASSERT_TRUE(top<AboutViewController>());
  EXPECT_EQ(reported(), (Views{"TripListViewController after ExpensesViewController",
                               "SettingsTableViewController after TripListViewController",
                               "AboutViewController after SettingsTableViewController"}));
}

}  // namespace
}  // namespace tallify
