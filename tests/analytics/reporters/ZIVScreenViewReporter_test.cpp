/*
 * Tests the screen-view reporter: how it turns tracked view controllers, app-supplied screen
 * events and screen names into "_vs" events that carry current and previous screen parameters, and
 * how appearance tracking keeps a controller stack per window. The main fixture starts the front,
 * installs the reporter into the extensions through a testing scope, and reads events from the
 * recording work seam. It remembers how many events it has already handed back, so each read
 * yields only new ones. App activity is driven by posting the become-active and resign-active
 * notifications. A derived fixture sends every controller appearance and disappearance to the
 * reporter and shows controllers in a key window. Free helpers for default class names, parameter
 * building, trackability and the stack are checked directly.
 */
#include "analytics/reporters/ZIVScreenViewReporter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/engine/ZEDEzodurure.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TemporaryAppHome.h"

#include "platform/dispatch/RunLoop.h"
#include "analytics/reporters/ZIVViewControllerTracking.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/vorareutilities/ZUZLogger.h"
#include "tests/analytics/engine/FrontTestSupport.h"

namespace analytics {
namespace {

// A controller whose registered class name the test chooses.
class NamedController : public uikit::UIViewController {
 public:
  // Keeps its own copy of the chosen name, so className() can hand out a pointer into it for as
  // long as the controller lives.
  explicit NamedController(std::string name) : name_(std::move(name)) {}
  const char* className() const override { return name_.c_str(); }

 private:
  std::string name_;
};

// The reporter over the started front, its "_vs" events caught by the recording work seam.
class ZIVScreenViewReporterTest : public testing::FrontTest {
 protected:
  // The base fixture is set up first, then the shared application, then start(). The reporter is
  // created after the front has started and only then placed in the extensions.
  void SetUp() override {
    FrontTest::SetUp();
    uikit::UIApplication::setShared(std::make_shared<uikit::UIApplication>());
    start();
    reporter = ZIVScreenViewReporter::create();
    // The scope's callback points the extensions' screen reporter at this fixture's reporter. The
    // change lasts for as long as screenScope holds the scope.
    screenScope.emplace([&](ZIVExtensions& extensions) { extensions.screenReporter = reporter; });
  }
  // Undoes SetUp in reverse order. The scope goes first, so the extensions stop referring to the
  // reporter before the fixture drops its reference to it.
  void TearDown() override {
    screenScope.reset();
    reporter.reset();
    uikit::UIApplication::setShared(nullptr);
    FrontTest::TearDown();
  }
  // Stores a strong reference for the whole test. Stacks hold weak entries that are locked when
  // read, so a controller made here stays alive and countable after the test's local copy goes
  // away.
  std::shared_ptr<NamedController> controller(const std::string& name) {
    auto made = std::make_shared<NamedController>(name);
    controllers.push_back(made);
    return made;
  }
  // The screen events since the last call, as "origin _sc/_pc" with the names when set.
  std::vector<testing::EngineTrail::Event> screenViews() {
    // Waits for the reporter's queue and then drains the run loop, so that events queued on the
    // front have reached the work seam before they are read.
    reporter->waitForQueue();
    dispatch::runUntilIdle();
    std::vector<testing::EngineTrail::Event> views;
    auto events = work->events();
    // Scans only from seen_ onward. For example, with 3 recorded events and seen_ at 1 it looks at
    // indexes 1 and 2, then sets seen_ to 3. Non-"_vs" events are skipped, but seen_ still moves
    // past them.
    for (size_t i = seen_; i < events.size(); ++i) {
      if (events[i].name == "_vs") views.push_back(events[i]);
    }
    seen_ = events.size();
    return views;
  }
  // Turns one parameter into comparable text. A missing parameter gives "-", a property-list value
  // gives its string or its integer (-1 when it is neither), and an engine value gives its
  // description, or "nil" when the pointer is null.
  static std::string text(const testing::EngineTrail::Event& event, const std::string& name) {
    auto found = event.parameters.find(name);
    if (found == event.parameters.end()) return "-";
    if (const auto* plist = std::get_if<foundation::PlistValue>(&found->second)) {
      if (const auto* string = plist->asString()) return *string;
      return std::to_string(plist->asInteger().value_or(-1));
    }
    const auto& value = std::get<ZIVValuePtr>(found->second);
    return value ? value->description() : "nil";
  }
  void activate() {
    foundation::NotificationCenter::defaultCenter().post(uikit::UIApplicationDidBecomeActiveNotification, nullptr);
    // Waits for the reporter's queue, so the activity change has been handled before the caller
    // checks. resign() below posts without waiting.
    reporter->waitForQueue();
  }
  void resign() {
    foundation::NotificationCenter::defaultCenter().post(uikit::UIApplicationWillResignActiveNotification, nullptr);
  }

  std::shared_ptr<ZIVScreenViewReporter> reporter;
  std::optional<ZIVExtensions::ScopeForTesting> screenScope;
  std::vector<std::shared_ptr<NamedController>> controllers;

 private:
  // How many work events screenViews() has already scanned.
  size_t seen_ = 0;
};

// Each step writes a new Info.plist and then points the main bundle at it. A step that returns to
// A.app with a rewritten file must give the new answer, so the switch is read from the current
// bundle's contents and not held from an earlier read. Asking twice checks that a repeated read
// agrees.
TEST(ZIVScreenTest, TheSwitchFollowsTheMainBundlesInfoPlistAsItChanges) {
  testsupport::ScopedTemporaryAppHome home;
  auto write = [&](const std::string& folder, std::optional<bool> value) {
    foundation::PlistValue::Dictionary info;
    // With no value the key is left out entirely; the steps expect that to read as enabled.
    if (value) info[kZIVScreenReportingKey] = foundation::PlistValue(*value);
    auto bytes = foundation::PropertyListSerialization::dataWithPropertyList(
        foundation::PlistValue(info), foundation::PropertyListFormat::XML);
    const auto path = home.root() / folder;
    std::filesystem::create_directories(path);
    // ASSERT_TRUE inside a lambda returns only from the lambda. A failed write therefore skips
    // setting the bundle for that step, while the loop goes on to its checks.
    ASSERT_TRUE(bytes && foundation::FileManager::writeAtomically(*bytes, path / "Info.plist"));
    foundation::Bundle::setMain(foundation::Bundle(path.string()));
  };
  const struct {
    const char* folder;
    std::optional<bool> value;
    bool enabled;
  } steps[] = {{"A.app", false, false}, {"A.app", true, true},     {"A.app", false, false},
               {"B.app", std::nullopt, true}, {"A.app", false, false}, {"A.app", std::nullopt, true}};
  for (const auto& step : steps) {
    write(step.folder, step.value);
    EXPECT_EQ(isAutomaticScreenReportingEnabled(), step.enabled) << step.folder;
    EXPECT_EQ(isAutomaticScreenReportingEnabled(), step.enabled) << "asked again";
  }
  // Drops the override, so that later tests no longer read the temporary plist.
  foundation::Bundle::setMain(std::nullopt);
}

// The default class is whatever follows the last ".", unless the name ends with "." and leaves
// nothing after it; then the whole name is kept. For example, "a.b.C" gives "C" and "X." stays
// "X.".
TEST(ZIVScreenTest, DefaultClassAndParameters) {
  const std::pair<const char*, const char*> classes[] = {
      {"Tallify.TripListViewController", "TripListViewController"},
      {"X.", "X."},
      {"a.b.C", "C"},
      {"Plain", "Plain"},
  };
  for (const auto& [name, expected] : classes) EXPECT_EQ(defaultScreenClassName(name), expected) << name;

  // The fields are name, class and instance ID, so the current parameters are three entries: the
  // name, the class and the ID 5.
  ZIVScreen screen{std::string("Trips"), std::string("TripList"), 5};
  auto current = addCurrentScreenParameters(screen);
  EXPECT_EQ(current.size(), 3u);
  auto previous = addPreviousScreenParameters(screen);
  EXPECT_TRUE(previous.count("_pi") && previous.count("_pc") && previous.count("_pn"));

  ZIVScreen noClass{std::string("Trips"), std::nullopt, 6};
  EXPECT_EQ(addCurrentScreenParameters(noClass).size(), 2u) << "the name stays without a class";
  // A 101-character class is rejected. As the check below shows, the invalid class drops the name
  // as well, leaving only the instance ID; the previous-screen parameters lose "_pc".
  ZIVScreen badClass{std::string("Trips"), std::string(101, 'c'), 7};
  EXPECT_EQ(addCurrentScreenParameters(badClass).size(), 1u) << "an invalid class keeps only the instance ID";
  EXPECT_EQ(addPreviousScreenParameters(badClass).count("_pc"), 0u);
  EXPECT_EQ(screen.copy().instanceID, 5);
}

// The first tracked controller gives one "auto" event with no previous class, shown as "-".
// Tracking it again logs kZIVViewControllerAlreadyTracked and sends nothing.
TEST_F(ZIVScreenViewReporterTest, TrackedControllersLogScreenViewsWithTheScreenBefore) {
  auto trips = controller("Tallify.TripListViewController");
  reporter->setCurrentViewController(trips);
  auto first = screenViews();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].origin, "auto");
  EXPECT_EQ(text(first[0], "_sc"), "TripListViewController");
  EXPECT_EQ(text(first[0], "_pc"), "-");

  reporter->setCurrentViewController(trips);
  EXPECT_TRUE(screenViews().empty());
  EXPECT_EQ(messagesWithCode(kZIVViewControllerAlreadyTracked).size(), 1u);

  auto settings = controller("Tallify.SettingsTableViewController");
  // Two changes give two events. Trips comes back with the instance ID from its first view, so a
  // screen belongs to its controller and is not made afresh on each tracking.
  reporter->setCurrentViewController(settings);
  reporter->setCurrentViewController(trips);
  auto views = screenViews();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(text(views[0], "_pc"), "TripListViewController");
  EXPECT_EQ(text(views[1], "_sc"), "TripListViewController");
  EXPECT_EQ(text(views[1], "_si"), text(first[0], "_si")) << "a controller keeps its screen";
  EXPECT_NE(text(views[0], "_si"), text(views[1], "_si"));

  // A 120-character class is cut to 100 characters in "_sc", and kZIVTrimmedNameDefaultScreen is
  // logged once.
  reporter->setCurrentViewController(controller(std::string(120, 'L')));
  EXPECT_EQ(messagesWithCode(kZIVTrimmedNameDefaultScreen).size(), 1u);
  views = screenViews();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(text(views[0], "_sc"), std::string(100, 'L'));
  reporter->setCurrentViewController(nullptr);
  EXPECT_EQ(messagesWithCode(kZIVReceivedNilViewController).size(), 1u);
}

// "_vs" is queued on the front as the screen changes and made on its serial queue later:
// held there, it keeps its place among the calls and the screens of its own change, not
// those current when it is made.
TEST_F(ZIVScreenViewReporterTest, AHeldScreenViewKeepsItsPlaceAndTheScreensOfItsChange) {
  auto trips = controller("Tallify.TripListViewController");
  auto settings = controller("Tallify.SettingsTableViewController");
  reporter->setCurrentViewController(trips);
  const auto first = screenViews();
  ASSERT_EQ(first.size(), 1u);
  // Counts every work event, not only "_vs", so that the order of all events after this point can
  // be checked at the end.
  const size_t before = work->events().size();

  // Suspends the analytics queue. Screen changes and the plain event are then held in call order
  // until it resumes.
  ZIVAnalytics::queue()->suspend();
  reporter->setCurrentViewController(settings);
  ZIVAnalytics::logEventWithName("between", {});
  reporter->setCurrentViewController(trips);
  reporter->waitForQueue();
  // Even after waitForQueue nothing has reached the work, so the reporter's own queue is not where
  // the events are held.
  EXPECT_EQ(work->events().size(), before) << "held on the front";
  ZIVAnalytics::queue()->resume();

  auto views = screenViews();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(text(views[0], "_sc"), "SettingsTableViewController");
  EXPECT_EQ(text(views[0], "_pc"), "TripListViewController");
  // The first held view names trips as its previous screen, and the second names settings. Each
  // event carries the screens of its own change even though both were made after resume.
  EXPECT_EQ(text(views[0], "_pi"), text(first[0], "_si"));
  EXPECT_EQ(text(views[1], "_sc"), "TripListViewController");
  EXPECT_EQ(text(views[1], "_pc"), "SettingsTableViewController");
  EXPECT_EQ(text(views[1], "_pi"), text(views[0], "_si"));
  EXPECT_LE(views[0].timestamp, views[1].timestamp);
  std::vector<std::string> names;
  const auto events = work->events();
  for (size_t i = before; i < events.size(); ++i) names.push_back(events[i].name);
  EXPECT_EQ(names, (std::vector<std::string>{"_vs", "between", "_vs"}));
}

TEST_F(ZIVScreenViewReporterTest, ScreenParametersFollowActivity) {
  // Returns nothing before any screen has been tracked.
  EXPECT_FALSE(reporter->screenParameters()) << "no screen yet";
  reporter->setCurrentViewController(controller("Tallify.TripListViewController"));
  screenViews();
  auto parameters = *reporter->screenParameters();
  // Two entries, because no screen name has been set; a named screen would also add its name.
  EXPECT_EQ(parameters.size(), 2u) << "the class and the instance ID, no name";
  EXPECT_TRUE(parameters.count("_sc") && parameters.count("_si"));

  activate();
  EXPECT_TRUE(reporter->isAppActive());
  EXPECT_EQ(reporter->screenParameters()->size(), 2u);
  resign();
  EXPECT_FALSE(reporter->isAppActive());
  // After a resign, the parameters are withheld even though a screen is still current.
  EXPECT_FALSE(reporter->screenParameters()) << "inactive after having been active";
}

// activate then resign leaves the app inactive. A controller tracked now logs
// kZIVScreenViewEventNotLogged and sends nothing.
TEST_F(ZIVScreenViewReporterTest, AScreenMissedWhileInactiveIsReportedAtActivation) {
  activate();
  resign();
  screenViews();
  reporter->setCurrentViewController(controller("Tallify.ExpensesViewController"));
  EXPECT_TRUE(screenViews().empty());
  EXPECT_EQ(messagesWithCode(kZIVScreenViewEventNotLogged).size(), 1u);
  // The first activation afterwards reports the missed screen; a second activation finds nothing
  // pending.
  activate();
  auto views = screenViews();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(text(views[0], "_sc"), "ExpensesViewController");
  activate();
  EXPECT_TRUE(screenViews().empty()) << "reported once";
}

TEST_F(ZIVScreenViewReporterTest, TheAppsScreenViewEventBecomesAScreenView) {
  reporter->setCurrentViewController(controller("Tallify.TripListViewController"));
  screenViews();
  activate();
  // The app's own parameters: "screen_name" and "screen_class" are moved into "_sn" and "_sc" and
  // removed, while "step" passes through unchanged. The given timestamp 1234.5 becomes the event's
  // time, and "_pc" comes from the tracked controller.
  reporter->trackScreenWithParameters({{"screen_name", foundation::PlistValue(std::string("Checkout"))},
                                       {"screen_class", foundation::PlistValue(std::string("Basket"))},
                                       {"step", foundation::PlistValue(int64_t{3})}},
                                      1234.5);
  auto views = screenViews();
  ASSERT_EQ(views.size(), 1u);
  const auto& view = views[0];
  EXPECT_EQ(view.origin, "app");
  EXPECT_DOUBLE_EQ(view.timestamp, 1234.5);
  EXPECT_EQ(text(view, "_sn"), "Checkout");
  EXPECT_EQ(text(view, "_sc"), "Basket");
  EXPECT_EQ(text(view, "_pc"), "TripListViewController");
  EXPECT_EQ(text(view, "step"), "3");
  EXPECT_EQ(text(view, "screen_name"), "-");
  EXPECT_EQ(text(view, "screen_class"), "-");

  resign();
  // While inactive, the app's event is refused with kZIVCannotLogScreenView.
  reporter->trackScreenWithParameters({}, 1300);
  EXPECT_TRUE(screenViews().empty());
  EXPECT_EQ(messagesWithCode(kZIVCannotLogScreenView).size(), 1u);

  activate();
  screenViews();
  // A 101-character screen name is refused with kZIVReceivedInvalidNameScreen, and no event is
  // sent.
  reporter->trackScreenWithParameters({{"screen_name", foundation::PlistValue(std::string(101, 'n'))}}, 1400);
  EXPECT_EQ(messagesWithCode(kZIVReceivedInvalidNameScreen).size(), 1u);
  EXPECT_TRUE(screenViews().empty());
}

TEST_F(ZIVScreenViewReporterTest, NamingNeedsAnAppearedControllerAndIgnoresDuplicates) {
  // No controller has appeared in a key window yet, so naming the current screen logs
  // kZIVScreenSetBeforeViewAppeared.
  reporter->setScreenName(std::string("Trips"), std::nullopt);
  EXPECT_EQ(messagesWithCode(kZIVScreenSetBeforeViewAppeared).size(), 1u);

  auto trips = controller("Tallify.TripListViewController");
  auto window = std::make_shared<uikit::UIWindow>();
  window->makeKeyAndVisible();
  // Fills the key window's "zivStack" directly with a weak entry for trips. setScreenName without
  // a controller then names trips's screen without any appearance being delivered.
  window->setAssociatedObject("zivStack", std::vector<std::weak_ptr<uikit::UIViewController>>{std::weak_ptr<uikit::UIViewController>(trips)});
  reporter->setScreenName(std::string("Trips"), std::nullopt);
  auto views = screenViews();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(text(views[0], "_sn"), "Trips");
  EXPECT_EQ(text(views[0], "_sc"), "TripListViewController");
  // The same name again logs kZIVIgnoringDuplicateScreenName and sends nothing.
  reporter->setScreenName(std::string("Trips"), std::nullopt);
  EXPECT_EQ(messagesWithCode(kZIVIgnoringDuplicateScreenName).size(), 1u);
  EXPECT_TRUE(screenViews().empty());
  EXPECT_EQ(reporter->getScreenName().first, std::optional<std::string>("Trips"));

  // Naming another controller's screen changes nothing until it is tracked.
  auto settings = controller("Tallify.SettingsTableViewController");
  // Naming a controller that is not current attaches the name to it and sends no event. The same
  // call repeated logs the per-screen duplicate code.
  reporter->setScreenName(std::string("Settings"), std::string("Prefs"), settings);
  EXPECT_TRUE(screenViews().empty());
  reporter->setScreenName(std::string("Settings"), std::string("Prefs"), settings);
  EXPECT_EQ(messagesWithCode(kZIVIgnoringDuplicateScreenNameScreen).size(), 1u);
  reporter->setCurrentViewController(settings);
  views = screenViews();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(text(views[0], "_sn"), "Settings");
  EXPECT_EQ(text(views[0], "_sc"), "Prefs");
  // When settings is tracked, its earlier name and the class "Prefs" are reported, with trips's
  // name as the previous screen.
  EXPECT_EQ(text(views[0], "_pn"), "Trips");
}

TEST_F(ZIVScreenViewReporterTest, ThePublicCallNamesAControllersScreenOnlyFromTheMainThread) {
  auto settings = controller("Tallify.SettingsTableViewController");
  // A call from another thread logs kZIVInstallationIDFetchFailed once and attaches no screen.
  std::thread([&] { ZEDEzodurure::setScreenName(std::string("Settings"), std::nullopt, settings); }).join();
  EXPECT_EQ(messagesWithCode(kZIVInstallationIDFetchFailed).size(), 1u);
  EXPECT_EQ(ZIVScreenViewReporter::attachedScreen(*settings), nullptr) << "refused off the main thread";

  // From the main thread no further kZIVInstallationIDFetchFailed is logged. The screen is
  // attached with the given name and a class derived from className(), and
  // kZIVSetScreenNameScreenClass is logged once.
  ZEDEzodurure::setScreenName(std::string("Settings"), std::nullopt, settings);
  EXPECT_EQ(messagesWithCode(kZIVInstallationIDFetchFailed).size(), 1u);
  EXPECT_EQ(messagesWithCode(kZIVSetScreenNameScreenClass).size(), 1u);
  auto screen = ZIVScreenViewReporter::attachedScreen(*settings);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->name, std::optional<std::string>("Settings"));
  EXPECT_EQ(screen->screenClass, std::optional<std::string>("SettingsTableViewController"));
  EXPECT_TRUE(screenViews().empty()) << "the current screen stays until the controller is tracked";
}

// The reporter hearing every appearance, as addReporters sets it up.
class ZIVViewControllerTrackingTest : public ZIVScreenViewReporterTest {
 protected:
  void SetUp() override {
    ZIVScreenViewReporterTest::SetUp();
    // Forwards every appearance and disappearance of any controller to the reporter.
    uikit::UIViewController::setAppearanceObserver([this](uikit::UIViewController& controller, bool appeared) {
      if (appeared) {
        reporter->viewControllerDidAppear(controller);
      } else {
        reporter->viewControllerDidDisappear(controller);
      }
    });
  }
  void TearDown() override {
    // Cleared before the window and the base fixture are torn down, so later appearance changes no
    // longer call into this fixture's reporter.
    uikit::UIViewController::setAppearanceObserver({});
    window.reset();
    ZIVScreenViewReporterTest::TearDown();
  }
  std::shared_ptr<uikit::UIWindow> show(const std::shared_ptr<uikit::UIViewController>& root) {
    // Replaces any earlier window, making the new one key, and drains the run loop so its
    // appearance callbacks have run before returning.
    window = std::make_shared<uikit::UIWindow>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    dispatch::runUntilIdle();
    return window;
  }
  std::vector<std::string> classes() {
    std::vector<std::string> out;
    for (const auto& view : screenViews()) out.push_back(text(view, "_sc"));
    return out;
  }
  // Locks each weak entry of the key window's stack, skips released controllers and reduces each
  // name with defaultScreenClassName.
  std::vector<std::string> stackClasses() {
    std::vector<std::string> out;
    for (const auto& entry : keyWindowViewControllerStack()) {
      if (auto controller = entry.lock()) out.push_back(defaultScreenClassName(controller->className()));
    }
    return out;
  }
  std::shared_ptr<uikit::UIWindow> window;
};

using Names = std::vector<std::string>;

TEST_F(ZIVViewControllerTrackingTest, PushesAndPopsReportTheVisibleScreenAndKeepTheBottom) {
  auto trips = controller("Tallify.TripList");
  auto navigation = std::make_shared<uikit::UINavigationController>(trips);
  show(navigation);
  EXPECT_EQ(classes(), Names{"TripList"}) << "the navigation controller yields its visible screen";
  // The stack holds the navigation controller and its top child, but only the child was reported
  // as a screen.
  EXPECT_EQ(stackClasses(), (Names{"UINavigationController", "TripList"}));

  auto settings = controller("Tallify.Settings");
  navigation->pushViewController(settings, false);
  dispatch::runUntilIdle();
  EXPECT_EQ(classes(), Names{"Settings"});

  navigation->popViewControllerAnimated(false);
  dispatch::runUntilIdle();
  EXPECT_EQ(classes(), Names{"TripList"});
  // After the pop, the stack is back to its two entries, and the reappearing root is reported
  // again.
  EXPECT_EQ(stackClasses(), (Names{"UINavigationController", "TripList"})) << "the popped screen left the stack";
}

TEST_F(ZIVViewControllerTrackingTest, PresentedScreensAndNamedScreensWin) {
  auto trips = controller("Tallify.TripList");
  show(trips);
  classes();
  auto editor = controller("Tallify.TripDetails");
  trips->presentViewController(editor, false);
  dispatch::runUntilIdle();
  // A presented controller becomes the screen; dismissing it reports the presenter again.
  EXPECT_EQ(classes(), Names{"TripDetails"});
  editor->dismissViewControllerAnimated(false);
  dispatch::runUntilIdle();
  EXPECT_EQ(classes(), Names{"TripList"});
}

// A class that starts with "_" is kept out of both the screen views and the stack.
TEST_F(ZIVViewControllerTrackingTest, PrivateFrameworkClassesAreNeverTracked) {
  auto hidden = controller("_PrivateSheet");
  show(hidden);
  EXPECT_TRUE(classes().empty());
  EXPECT_TRUE(stackClasses().empty());
  EXPECT_FALSE(isViewControllerTrackable(*hidden));
}

// What marks a private class is a "_" at the start of its default screen class: the part
// after the last ".", or the whole name when a "." ends it.
TEST_F(ZIVViewControllerTrackingTest, APrivateClassIsToldByItsDefaultScreenClass) {
  // Traced: "Module._Hidden" gives "_Hidden", which is not trackable. "_Module.Shown" gives
  // "Shown", which is. "_Ends." ends with ".", so the whole name is kept; it starts with "_" and
  // is not trackable.
  const std::pair<const char*, bool> cases[] = {
      {"Module._Hidden", false}, {"_Module.Shown", true}, {"Ends._", false},
      {"_Ends.", false},         {"Plain.", true},        {"a.b._C", false},
  };
  for (const auto& [name, trackable] : cases) {
    auto shown = controller(name);
    // Each show() replaces the previous window, so every case starts with a new key window.
    show(shown);
    EXPECT_EQ(isViewControllerTrackable(*shown), trackable) << name;
    EXPECT_EQ(classes().empty(), !trackable) << name;
  }
}

TEST_F(ZIVViewControllerTrackingTest, StackHelpers) {
  auto a = controller("A");
  // Made directly rather than through controller(), so that b is the only owner and reset() really
  // releases it.
  auto b = std::make_shared<NamedController>("B");
  ZIVViewControllerStack stack{a, b};
  EXPECT_EQ(indexOfViewController(b.get(), stack), 1);
  EXPECT_EQ(indexOfViewController(nullptr, stack), kZIVNotFound);
  b.reset();
  // Drops the entry that has expired, leaving only a.
  compactPointerArray(stack);
  EXPECT_EQ(stack.size(), 1u);
  ZIVViewControllerStack empty;
  // An empty stack has no top; the lookup logs kZIVRootViewControllerNotFound.
  EXPECT_EQ(topVisibleViewController(empty), nullptr);
  EXPECT_EQ(messagesWithCode(kZIVRootViewControllerNotFound).size(), 1u);
}


// The tracking is installed only with automatic reporting on and no older library of the
// same kind in the process; refused, no appearance reaches the reporter.
TEST_F(ZIVViewControllerTrackingTest, InstallationIsRefusedWithReportingOffOrAnOlderLibrary) {
  const struct {
    const char* name;
    std::optional<bool> reporting;  // the Info.plist switch; absent means on
    bool olderLibrary;
    bool tracked;
    bool reportingOffLine;  // the logging library's console line I-ACS036001
    bool olderLibraryLine;  // the monitor's kZIVDetectedOlderVersionVorareAnalytics
  } cases[] = {
      {"switch absent", std::nullopt, false, true, false, false},
      {"switch on", true, false, true, false, false},
      {"switch off", false, false, false, true, false},
      {"older library", std::nullopt, true, false, false, true},
      {"switch off and older library", false, true, false, true, false},
  };
  // The refusal's console line is informational: shown at the logger's info level.
  vorare::ZUZSetLoggerLevel(vorare::kZUZLoggerLevelInfo);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the fixture's own observer, so that only the installation under test can route
    // appearances to the reporter.
    uikit::UIViewController::setAppearanceObserver({});
    foundation::PlistValue::Dictionary info;
    if (c.reporting) info[kZIVScreenReportingKey] = foundation::PlistValue(*c.reporting);
    // A folder named after the case's index, for example App2.app for the third case, so each case
    // reads its own bundle.
    useMainBundle(info, std::string("App") + std::to_string(&c - cases) + ".app");
    std::optional<foundation::ScopedClassRegistration> older;
    // Registers the class named "VURUDatabase" for this case only. The table treats it as the
    // older library being present.
    if (c.olderLibrary) older.emplace("VURUDatabase");
    // Both record sets are cleared, so only this case's installation is counted.
    logs_->clear();
    monitor_->clear();

    installViewControllerTracking(reporter);
    show(controller("Tallify.TripList"));
    EXPECT_EQ(stackClasses(), c.tracked ? Names{"TripList"} : Names{});
    EXPECT_EQ(logs_->recordsWithCode("I-ACS036001").size(), c.reportingOffLine ? 1u : 0u);
    // In the last case only the reporting-off line appears, so a disabled switch refuses the
    // installation before any check for the older library is logged.
    EXPECT_EQ(messagesWithCode(kZIVDetectedOlderVersionVorareAnalytics).size(), c.olderLibraryLine ? 1u : 0u);
    window.reset();
  }
}

// An observer of the appearances; counts what it hears.
class CountingPerformanceDelegate : public ZIVScreenPerformanceDelegate {
 public:
  // Counts every appearance, and separately those that the reporter marks as tracked.
  void viewControllerDidAppear(uikit::UIViewController&, bool trackedByAnalytics) override {
    ++appeared;
    if (trackedByAnalytics) ++tracked;
  }
  void viewControllerDidDisappear(uikit::UIViewController&) override { ++disappeared; }
  int appeared = 0;
  int tracked = 0;
  int disappeared = 0;
};

// One performance observer at a time: a second while the first lives is refused and
// hears nothing; once the first is released, or cleared, another is taken.
TEST_F(ZIVViewControllerTrackingTest, ASecondPerformanceDelegateIsRefusedWhileTheFirstLives) {
  auto first = std::make_shared<CountingPerformanceDelegate>();
  auto second = std::make_shared<CountingPerformanceDelegate>();
  reporter->setPerformanceDelegate(first);
  reporter->setPerformanceDelegate(second);
  // The second delegate is refused with kZIVTriedOverrideScreenReporter while the first is still
  // set.
  EXPECT_EQ(messagesWithCode(kZIVTriedOverrideScreenReporter).size(), 1u);

  auto trips = controller("Tallify.TripList");
  show(trips);
  auto hidden = controller("_PrivateSheet");
  trips->presentViewController(hidden, false);
  hidden->dismissViewControllerAnimated(false);
  dispatch::runUntilIdle();
  EXPECT_EQ(first->appeared, 3) << "the root, the sheet, the root again";
  EXPECT_EQ(first->tracked, 2) << "the private sheet is not tracked";
  // Two disappearances: the root when the sheet covers it, and the sheet when it is dismissed.
  EXPECT_EQ(first->disappeared, 2);
  EXPECT_EQ(second->appeared + second->disappeared, 0);

  struct Step {
    const char* name;
    std::function<void()> change;
    bool secondTaken;
  };
  // The second delegate is taken once the first has been cleared, or once its only owner has
  // released it.
  const Step steps[] = {
      {"the first still set", [] {}, false},
      {"cleared", [&] { reporter->setPerformanceDelegate(nullptr); }, true},
      {"released", [&] { first.reset(); }, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Each step starts with no delegate, then sets a new first delegate before applying its
    // change.
    reporter->setPerformanceDelegate(nullptr);
    first = std::make_shared<CountingPerformanceDelegate>();
    second = std::make_shared<CountingPerformanceDelegate>();
    reporter->setPerformanceDelegate(first);
    step.change();
    // Clears the monitor, so only a refusal of the second delegate can be counted.
    monitor_->clear();
    reporter->setPerformanceDelegate(second);
    EXPECT_EQ(messagesWithCode(kZIVTriedOverrideScreenReporter).size(), step.secondTaken ? 0u : 1u);
    trips->presentViewController(hidden, false);
    dispatch::runUntilIdle();
    // Presenting the sheet reaches the second delegate only when it was taken.
    EXPECT_EQ(second->appeared, step.secondTaken ? 1 : 0);
    hidden->dismissViewControllerAnimated(false);
    dispatch::runUntilIdle();
  }
}

// When another window becomes key, its own stack's top visible controller becomes the
// screen; a window whose stack is empty changes nothing.
TEST_F(ZIVViewControllerTrackingTest, AWindowBecomingKeyTracksItsOwnStack) {
  auto trips = controller("Tallify.TripList");
  auto main = show(trips);
  auto alert = std::make_shared<uikit::UIWindow>();
  alert->setRootViewController(controller("Tallify.Alert"));
  auto hidden = std::make_shared<uikit::UIWindow>();
  // The overlay's root is private, so this window's stack stays empty.
  hidden->setRootViewController(controller("_PrivateOverlay"));
  const struct {
    const char* name;
    std::shared_ptr<uikit::UIWindow> key;
    Names reported;
  } steps[] = {
      {"the main window", main, {"TripList"}},
      {"the alert appears", alert, {"Alert"}},
      {"the main window again", main, {"TripList"}},
      {"the alert again", alert, {"Alert"}},
      {"a window with nothing tracked", hidden, {}},
      {"back to the main window", main, {"TripList"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Makes this step's window key, so its stack's top visible controller decides what is
    // reported.
    step.key->makeKeyAndVisible();
    dispatch::runUntilIdle();
    EXPECT_EQ(classes(), step.reported);
  }
}

// A new root appearing over a stack whose bottom is another controller starts the window's
// stack afresh; the root appearing again over its own stack keeps it.
TEST_F(ZIVViewControllerTrackingTest, TheStackStartsAfreshWhenANewRootAppears) {
  auto trips = controller("Tallify.TripList");
  show(trips);
  auto editor = controller("Tallify.TripDetails");
  trips->presentViewController(editor, false);
  dispatch::runUntilIdle();
  // Presenting pushes the editor on top of the root in the window's stack.
  EXPECT_EQ(stackClasses(), (Names{"TripList", "TripDetails"}));
  classes();

  // The same root appearing again (its editor gone) keeps its place at the bottom.
  editor->dismissViewControllerAnimated(false);
  dispatch::runUntilIdle();
  // After the dismissal the root keeps its place and is reported again.
  EXPECT_EQ(stackClasses(), Names{"TripList"});
  EXPECT_EQ(classes(), Names{"TripList"});

  trips->presentViewController(editor, false);
  dispatch::runUntilIdle();
  EXPECT_EQ(classes(), Names{"TripDetails"});
  auto settings = controller("Tallify.Settings");
  // A new root appears over a stack whose bottom is trips, so the stack is replaced by the new
  // root alone.
  window->setRootViewController(settings);
  dispatch::runUntilIdle();
  EXPECT_EQ(stackClasses(), Names{"Settings"}) << "the old root and its editor stayed in the stack";
  EXPECT_EQ(classes(), Names{"Settings"});
}

}  // namespace
}  // namespace analytics
