/*
 * These tests launch the application inside a scoped test environment and check the order of the
 * launch steps, the window and its controllers, the bar appearance, the delegate installed as the
 * screens' services, a store change reaching the list, navigation to settings and members, links
 * reaching interceptors, and the command-line parser. The fixture makes the new delegate the
 * shared one before each test. TearDown clears the interceptors, the shared delegate and the
 * RAVApp and Appirater static state, so counts and recorders never carry into the next test. The
 * CommandLine tests need no fixture.
 */
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/Storyboards.h"
#include "model/Trip.h"
#include "platform/console/Console.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/base/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/hostframework/RAVApp.h"
#include "platform/material/Color.h"
#include "platform/ratingprompt/Appirater.h"
#include "platform/uikit/Driver.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/trips/AppServices.h"
#include "screens/trips/CommonMembersViewController.h"
#include "screens/trips/SettingsTableViewController.h"
#include "screens/trips/TripListFabMenuController.h"
#include "screens/trips/TripListRootController.h"
#include "screens/trips/TripListViewController.h"
#include "tests/support/TestEnvironment.h"

namespace tallify {
namespace {

// The application launched as main() launches it, in a fresh app home.
class AppLaunchTest : public ::testing::Test {
 protected:
  testsupport::ScopedTestEnvironment env;
  // Members are built in declaration order, so env exists before clock and application are copied
  // out of it.
  std::shared_ptr<foundation::ManualClock> clock = env.clock;
  std::shared_ptr<uikit::UIApplication> application = env.application;
  // A fresh delegate per test; it becomes the shared one only in SetUp.
  std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();

  void SetUp() override { AppDelegate::setShared(delegate); }
  void TearDown() override {
    // Without this, a Recorder registered by the link test would still receive links in later
    // tests.
    uikit::UIApplication::removeAllDelegateInterceptors();
    AppDelegate::setShared(nullptr);
    hostframework::RAVApp::reset();
    // Appirater keeps its calls and counts across launches; the expected launchCount of 1 and
    // useCount of 2 rely on this reset.
    ratingprompt::Appirater::reset();
  }

  // Any value under kFirstRunKey counts, so this is a yes or no check on whether the launch has
  // seeded the home.
  bool firstRunWritten() { return foundation::UserDefaults::standard().objectForKey(AppDelegate::kFirstRunKey).has_value(); }
};

TEST_F(AppLaunchTest, TheLaunchRunsItsStepsInOrder) {
  std::vector<std::string> log;
  auto yesNo = [](bool b) { return b ? "yes" : "no"; };
  // Each step leaves a line, with what the earlier steps must have done by then.
  hostframework::RAVApp::registerComponent("recorder", [&](const hostframework::RAVApp&) {
    // This runs while RAVApp configures components. The expected "rating calls 4, seeded no" shows
    // that the four Appirater setters have run and seeding has not yet happened.
    log.push_back("configure: rating calls " + std::to_string(ratingprompt::Appirater::calls().size()) +
                  ", seeded " + yesNo(firstRunWritten()));
  });
  // The real scenes are registered first and the trip list scene is registered after them, so the
  // recording factory below is the one the launch builds.
  Storyboards::registerAll();
  uikit::UIStoryboard::registerScene(Storyboards::kMain, Storyboards::kTripListScene, [&] {
    // If the bar tint is already the theme colour here, the appearance was set up before the list
    // was built.
    const bool barColour = uikit::UIAppearance::shared().navigationBar.barTintColor == material::Color::theme;
    log.push_back(std::string("TripListController: seeded ") + yesNo(firstRunWritten()) + ", appearance " +
                  yesNo(barColour) + ", window " + yesNo(delegate->window() != nullptr));
    // The factory returns a real list controller, so the later casts still find one.
    return std::make_shared<TripListViewController>();
  });

  ASSERT_TRUE(application->launch({}));
  log.push_back(std::string("launched: rating told ") +
                yesNo(ratingprompt::Appirater::calls().back() == "appLaunched:1"));

  // The expected order is: configure before seeding; the list built after seeding and appearance
  // but before the delegate holds a window; then the launch is told to Appirater.
  EXPECT_EQ(log, (std::vector<std::string>{"configure: rating calls 4, seeded no",
                                           "TripListController: seeded yes, appearance yes, window no",
                                           "launched: rating told yes"}));
  // appLaunched comes last, after all four setters, and carries 1.
  EXPECT_EQ(ratingprompt::Appirater::calls(),
            (std::vector<std::string>{"setAppId:com.tallify.app", "setDaysUntilPrompt:2", "setUsesUntilPrompt:5",
                                      "setTimeBeforeReminding:5", "appLaunched:1"}));
  EXPECT_EQ(ratingprompt::Appirater::launchCount(), 1);

  // The window: key and visible, root -> frame -> trip list over the view context.
  auto window = delegate->window();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->frame, uikit::Rect::make(0, 0, 375, 667));
  // Each cast is asserted, so a wrong controller type stops the test before it is dereferenced.
  auto root = std::dynamic_pointer_cast<TripListRootController>(window->rootViewController());
  ASSERT_TRUE(root);
  auto frame = std::dynamic_pointer_cast<TripListFabMenuController>(root->viewControllers().front());
  ASSERT_TRUE(frame);
  auto list = std::dynamic_pointer_cast<TripListViewController>(frame->rootViewController());
  ASSERT_TRUE(list);
  // The list must share the container's view context, not use a context of its own.
  EXPECT_EQ(list->managedObjectContext, delegate->persistentContainer()->viewContext());

  // The appearance of the bars.
  const auto& appearance = uikit::UIAppearance::shared();
  EXPECT_EQ(appearance.navigationBar.tintColor, uikit::UIColor::whiteColor());
  EXPECT_EQ(appearance.navigationBarWhenContainedIn.at("NavigationController").barTintColor,
            uikit::UIColor::whiteColor());
  EXPECT_EQ(appearance.navigationBarWhenContainedIn.at("UIDocumentPickerViewController").tintColor,
            uikit::UIColor::blueColor());
  EXPECT_EQ(appearance.toolbar.barTintColor, uikit::UIColor::white(0.97, 0));
}

TEST_F(AppLaunchTest, TheLaunchInstallsTheDelegateAsTheScreensServices) {
  // An empty install is done first, so the check below shows that the launch replaces it with the
  // delegate.
  AppServices::install({});
  ASSERT_TRUE(application->launch({}));
  auto services = AppServices::shared();
  // The pointers are compared through the AppServices base, since that is what shared() hands out.
  ASSERT_EQ(services.get(), static_cast<AppServices*>(delegate.get()));
  EXPECT_EQ(services->viewContext(), delegate->persistentContainer()->viewContext());
  // An undo manager on the view context is part of what the launch sets up.
  EXPECT_NE(services->viewContext()->undoManager(), nullptr);

  // Held weakly: once the application lets its delegate go, the screens find none.
  AppDelegate::setShared(nullptr);
  // Every strong reference the test holds (services and delegate) is dropped, so only a weak hold
  // could still reach the delegate; shared() must then return null.
  services.reset();
  delegate.reset();
  EXPECT_EQ(AppServices::shared(), nullptr);
}

TEST_F(AppLaunchTest, TheLaunchedAppFollowsTheStoreAndOpensSettings) {
  ASSERT_TRUE(application->launch({}));
  uikit::Driver driver(delegate->window());
  auto root = std::static_pointer_cast<TripListRootController>(delegate->window()->rootViewController());
  auto frame = std::static_pointer_cast<TripListFabMenuController>(root->viewControllers().front());
  auto list = std::static_pointer_cast<TripListViewController>(frame->rootViewController());
  // A fresh home starts with no trips.
  EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0u);

  // A change made during an event shows when the event ends.
  auto trip = Trip::initWithContext(delegate->persistentContainer()->viewContext().get());
  trip->setName("Alps");
  trip->setModificationDate(clock->now());
  // The inserted trip shows only once the event ends, so the row count goes from 0 to 1 across
  // finishEvent.
  application->finishEvent();
  EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 1u);

  // The settings button leads to the settings; their members row to the members list of
  // the other storyboard; back returns.
  ASSERT_TRUE(driver.tap(frame->configButton));
  auto settings = std::dynamic_pointer_cast<SettingsTableViewController>(root->topViewController());
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->sceneIdentifier(), Storyboards::kSettingsScene);
  ASSERT_TRUE(driver.selectRow(settings->tableView(), uikit::IndexPath(0, SettingsTableViewController::kMembersRow)));
  auto members = std::dynamic_pointer_cast<CommonMembersViewController>(root->topViewController());
  ASSERT_TRUE(members);
  EXPECT_EQ(members->managedObjectContext, delegate->persistentContainer()->viewContext());
  // Two backs: members to settings, then settings to the frame.
  ASSERT_TRUE(driver.back());
  ASSERT_TRUE(driver.back());
  EXPECT_EQ(root->topViewController(), frame);

  // Back in the foreground: one more use; terminating saves.
  application->enterForeground();
  // The count is 2: one use for the launch and one for the foreground.
  EXPECT_EQ(ratingprompt::Appirater::useCount(), 2);
  // The trip added above is still unsaved here; terminate must save it.
  EXPECT_TRUE(delegate->persistentContainer()->viewContext()->hasChanges());
  application->terminate();
  EXPECT_FALSE(delegate->persistentContainer()->viewContext()->hasChanges());
}

// An --open-url reaches whatever watches the application's links (the analytics library's
// interceptor is one) the way main() hands it over: a custom-scheme address with the
// launch, an https address as a web-browsing activity continued after it.
TEST_F(AppLaunchTest, OpenURLLinksReachTheLinkInterceptors) {
  // This interceptor stands in for any link watcher; it records each URL and activity it is
  // handed, in order.
  struct Recorder : uikit::UIApplicationDelegate {
    std::vector<std::string> seen;
    bool openURL(const std::string& url, const OpenURLOptions&) override {
      seen.push_back("open " + url);
      return true;
    }
    bool continueUserActivity(const uikit::NSUserActivity& activity, const RestorationHandler&) override {
      seen.push_back(activity.activityType + " " + activity.webpageURL.value_or("(none)"));
      return true;
    }
  };
  auto recorder = std::make_shared<Recorder>();
  uikit::UIApplication::registerDelegateInterceptor(recorder);
  std::string error;
  // The custom-scheme URL goes into the launch options, and the https one becomes a web-browsing
  // user activity.
  auto custom = CommandLine::parse({"--open-url", "tallify://trip/1"}, {}, &error);
  auto web = CommandLine::parse({"--open-url", "https://tallify.app/t/1"}, {}, &error);
  ASSERT_TRUE(custom && web);
  ASSERT_TRUE(application->launch(custom->launchOptions()));
  ASSERT_TRUE(web->userActivity());
  (void)application->deliverUserActivity(*web->userActivity());
  EXPECT_EQ(recorder->seen, (std::vector<std::string>{"open tallify://trip/1", std::string(uikit::NSUserActivityTypeBrowsingWeb) +
                                                                                   " https://tallify.app/t/1"}));
}

TEST(CommandLineTest, FlagsAndEnvironment) {
  struct Case {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::optional<std::string> home;
    int port;
    std::string listen;
    bool listenGiven;
    bool help;
  };
  // Nothing given means port 8080 and 127.0.0.1. A flag beats TALLIFY_PORT (9090 over 8181).
  // --port=0 is accepted. listenGiven is true only when --listen appears.
  const Case cases[] = {
      {{}, {}, std::nullopt, 8080, "127.0.0.1", false, false},
      {{"--home", "/data/t", "--port", "9000"}, {}, "/data/t", 9000, "127.0.0.1", false, false},
      {{"--port=0", "--listen", "0.0.0.0"}, {}, std::nullopt, 0, "0.0.0.0", true, false},
      {{}, {{"TALLIFY_PORT", "8181"}}, std::nullopt, 8181, "127.0.0.1", false, false},
      {{"--port", "9090"}, {{"TALLIFY_PORT", "8181"}}, std::nullopt, 9090, "127.0.0.1", false, false},
      {{"--help"}, {}, std::nullopt, 8080, "127.0.0.1", false, true},
      {{"--listen=localhost"}, {}, std::nullopt, 8080, "localhost", true, false},
      {{"--listen", "::1"}, {}, std::nullopt, 8080, "::1", true, false},
  };
  for (const Case& c : cases) {
    std::string error;
    auto line = CommandLine::parse(c.arguments, c.environment, &error);
    ASSERT_TRUE(line) << error;
    // The expected home is turned into an optional path so both sides compare as the same type.
    EXPECT_EQ(line->home, c.home ? std::optional<std::filesystem::path>(*c.home) : std::nullopt);
    EXPECT_EQ(line->port, c.port);
    EXPECT_EQ(line->listenAddress, c.listen);
    EXPECT_EQ(line->listenAddressGiven, c.listenGiven);
    EXPECT_EQ(line->help, c.help);
  }
  const std::vector<std::vector<std::string>> refused = {
      {"--verbose"}, {"--port"}, {"--port", "70000"}, {"--port", "-1"}, {"--port", "80a"}, {"--home", ""},
      {"--home="}, {"--listen", ""}, {"--help=yes"}, {"extra"},
  };
  for (const auto& arguments : refused) {
    std::string error;
    EXPECT_FALSE(CommandLine::parse(arguments, {}, &error)) << arguments.front();
    // Every refusal must also explain itself.
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  // An unparsable port from the environment is refused, and the error names the variable.
  EXPECT_FALSE(CommandLine::parse({}, {{"TALLIFY_PORT", "http"}}, &error));
  EXPECT_NE(error.find("TALLIFY_PORT"), std::string::npos);
}

TEST(CommandLineTest, OpenURLAndLibraryLaunchArguments) {
  std::string error;
  // Single-dash arguments belong to the libraries and are skipped.
  auto line = CommandLine::parse({"-ZEDEzodurureDebugEnabled", "--open-url", "tallify://trip/7", "-noX"}, {}, &error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(line->openURL, "tallify://trip/7");
  EXPECT_EQ(line->launchOptions(),
            (uikit::UIApplicationDelegate::LaunchOptions{{uikit::UIApplicationLaunchOptionsURLKey, "tallify://trip/7"}}));
  EXPECT_FALSE(line->userActivity());

  // The scheme check ignores case: HTTPS is taken as a web activity and adds no launch options.
  line = CommandLine::parse({"--open-url=HTTPS://example.org/t?gclid=1"}, {}, &error);
  ASSERT_TRUE(line) << error;
  EXPECT_TRUE(line->launchOptions().empty());
  ASSERT_TRUE(line->userActivity());
  EXPECT_EQ(line->userActivity()->activityType, uikit::NSUserActivityTypeBrowsingWeb);
  EXPECT_EQ(line->userActivity()->webpageURL, "HTTPS://example.org/t?gclid=1");

  // Refused: an empty value, no scheme, plain http, file and javascript schemes, whitespace or a
  // newline in the URL, a scheme starting with a digit, and a scheme with nothing after it.
  for (const char* bad : {"", "example.org", "http://example.org", "file:///etc/passwd", "javascript:alert(1)",
                          "tallify://a b", "tallify://a\nb", "1abc://x", "tallify:"}) {
    EXPECT_FALSE(CommandLine::parse({"--open-url", bad}, {}, &error)) << bad;
  }
  EXPECT_FALSE(CommandLine::parse({"--open-url"}, {}, &error));
}

TEST(CommandLineTest, AListenAddressMustBeNumericOrLocalhost) {
  // A name is never looked up: one that starts like a loopback address may resolve anywhere.
  for (const char* name : {"127.evil.example", "localhost.evil.example", "example.org"}) {
    std::string error;
    EXPECT_FALSE(CommandLine::parse({"--listen", name}, {}, &error)) << name;
    // The whole message is pinned, so a change to its wording fails here.
    EXPECT_EQ(error, std::string("--listen: \"") + name +
                         "\" is not a numeric address: give an IPv4 or IPv6 address (such as 127.0.0.1) or "
                         "localhost; host names are not looked up");
  }
}

// The usage says what is true of the token and of the stop: loopback asks for the token as
// every other address does, and a closed terminal stops the program as the other signals do.
TEST(CommandLineTest, TheUsageSaysEveryAddressAsksForTheTokenAndWhatStopsIt) {
  const std::string usage = CommandLine::usage();
  for (const char* said : {"Every address it listens on, loopback too, asks for the access token",
                           "Ctrl-C, SIGTERM or closing its terminal (SIGHUP) stops it;\n"
                           "what is not saved yet is saved first"}) {
    EXPECT_NE(usage.find(said), std::string::npos) << said << "\n" << usage;
  }
  // The usage must no longer contain this phrase.
  EXPECT_EQ(usage.find("makes the server ask"), std::string::npos) << usage;
}

}  // namespace
}  // namespace tallify
