/*
 * Tests Appirater, a static rating prompt. Its launch and use counts, first use date and rated
 * state are kept in UserDefaults under a temporary app home, and its time comes from a
 * ManualClock, so days pass through advance. reset clears the configuration and the list of
 * recorded calls between steps, but the stored counts survive it. The fixture installs the clock
 * and a shared UIApplication before the first reset, and undoes each setting, including the main
 * bundle, afterwards.
 */
#include "platform/ratingprompt/Appirater.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <string>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/base/Clock.h"
#include "platform/uikit/UIApplication.h"
#include "tests/support/TemporaryAppHome.h"

namespace ratingprompt {
namespace {

class AppiraterTest : public ::testing::Test {
 protected:
  testsupport::ScopedTemporaryAppHome home;
  std::shared_ptr<foundation::ManualClock> clock = std::make_shared<foundation::ManualClock>();

  void SetUp() override {
    foundation::Clock::setCurrent(clock);
    uikit::UIApplication::setShared(std::make_shared<uikit::UIApplication>());
    Appirater::reset();
  }
  void TearDown() override {
    Appirater::reset();
    uikit::UIApplication::setShared(nullptr);
    foundation::Bundle::setMain(std::nullopt);
    foundation::Clock::setCurrent(nullptr);
  }
  // One day in seconds, the unit that clock->advance takes.
  static constexpr double kDay = 24 * 60 * 60;
};

TEST_F(AppiraterTest, CountsLaunchesAndUsesAndRecordsEveryCall) {
  Appirater::setDaysUntilPrompt(2.0);
  Appirater::setUsesUntilPrompt(5);
  Appirater::setTimeBeforeReminding(5.0);
  const auto started = clock->now();
  // A launch counts one launch and one use; each foreground counts a use whatever its argument, so
  // 1 + 2 = 3 uses.
  Appirater::appLaunched(true);
  clock->advance(kDay);
  Appirater::appEnteredForeground(true);
  Appirater::appEnteredForeground(false);
  EXPECT_EQ(Appirater::launchCount(), 1);
  EXPECT_EQ(Appirater::useCount(), 3);
  EXPECT_EQ(Appirater::firstUseDate(), started);
  // Each call is recorded as name:argument, with 2.0 printed as 2 and a bool as 1 or 0.
  EXPECT_EQ(Appirater::calls(),
            (std::vector<std::string>{"setDaysUntilPrompt:2", "setUsesUntilPrompt:5", "setTimeBeforeReminding:5",
                                      "appLaunched:1", "appEnteredForeground:1", "appEnteredForeground:0"}));

  // The counts live in the user defaults: a new configuration (a new launch) keeps them.
  Appirater::reset();
  Appirater::appLaunched(true);
  EXPECT_EQ(Appirater::launchCount(), 2);
  EXPECT_EQ(Appirater::useCount(), 4);
}

TEST_F(AppiraterTest, APromptIsDueAfterEnoughDaysAndUsesUnlessRatedOrPutOff) {
  Appirater::setDaysUntilPrompt(2.0);
  Appirater::setUsesUntilPrompt(5);
  Appirater::setTimeBeforeReminding(5.0);
  // Five uses on day 0: enough uses, but too few days.
  for (int i = 0; i < 5; ++i) Appirater::appEnteredForeground(true);
  EXPECT_FALSE(Appirater::ratingConditionsHaveBeenMet()) << "too early";
  clock->advance(2 * kDay);
  EXPECT_TRUE(Appirater::ratingConditionsHaveBeenMet());
  // Reminding later restarts the wait from now, so 4 days later the 5-day wait has not passed.
  Appirater::userChoseRemindLater();
  clock->advance(4 * kDay);
  EXPECT_FALSE(Appirater::ratingConditionsHaveBeenMet()) << "reminded less than 5 days ago";
  clock->advance(1 * kDay);
  EXPECT_TRUE(Appirater::ratingConditionsHaveBeenMet());
  EXPECT_FALSE(Appirater::rateApp()) << "no review address configured";
  // Even a rateApp call that returns false leaves the conditions no longer met.
  EXPECT_FALSE(Appirater::ratingConditionsHaveBeenMet()) << "rated";
}

TEST_F(AppiraterTest, RateAppOpensTheConfiguredReviewAddressOnly) {
  // A javascript: address is refused and the review address stays empty.
  Appirater::setReviewURL("javascript:alert(1)");
  EXPECT_EQ(Appirater::reviewURL(), "");
  EXPECT_FALSE(Appirater::rateApp());
  Appirater::setReviewURL("https://review.example/tallify");
  EXPECT_TRUE(Appirater::rateApp());
  // The address is opened through the shared UIApplication.
  EXPECT_EQ(uikit::UIApplication::shared()->openedURLs(), (std::vector<std::string>{"https://review.example/tallify"}));
  EXPECT_TRUE(Appirater::hasRatedCurrentVersion());
}

TEST_F(AppiraterTest, ANewVersionStartsAfresh) {
  Appirater::appLaunched(true);
  EXPECT_FALSE(Appirater::rateApp()) << "no review address configured";
  // An Info.plist giving short version 2.0 is written into the home and made the main bundle.
  std::ofstream(home.root() / "Info.plist")
      << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key>"
         "<string>2.0</string></dict></plist>";
  foundation::Bundle::setMain(foundation::Bundle(home.root().string()));
  Appirater::appLaunched(true);
  // A launch under the new version restarts the counts and the rated state.
  EXPECT_EQ(Appirater::launchCount(), 1);
  EXPECT_FALSE(Appirater::hasRatedCurrentVersion());
}

// A count read back from damaged preferences (the largest integer, or a real far beyond
// it, which reads as the largest integer) stays at the largest value: a start must not
// turn it negative.
TEST_F(AppiraterTest, ACountAtTheLargestValueStaysThere) {
  constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* key;
    foundation::PlistValue damaged;
  };
  const Case cases[] = {
      {Appirater::kLaunchCountKey, foundation::PlistValue(kLargest)},
      {Appirater::kLaunchCountKey, foundation::PlistValue(1e300)},
      {Appirater::kUseCountKey, foundation::PlistValue(kLargest)},
      {Appirater::kUseCountKey, foundation::PlistValue(1e300)},
  };
  auto& defaults = foundation::UserDefaults::standard();
  // The first launch ties the stored counts to this version, so later launches do not start
  // afresh.
  Appirater::appLaunched(true);  // the counts now belong to this version
  for (const auto& c : cases) {
    // asReal is set only for the 1e300 value.
    SCOPED_TRACE(std::string(c.key) + " stored as " + (c.damaged.asReal() ? "1e300" : "INT64_MAX"));
    // Both counts go back to 3 for each case, so the undamaged one reads 4 after the launch.
    defaults.setInteger(3, Appirater::kLaunchCountKey);
    defaults.setInteger(3, Appirater::kUseCountKey);
    ASSERT_TRUE(defaults.setObject(c.damaged, c.key));
    Appirater::appLaunched(true);
    const bool launches = std::string(c.key) == Appirater::kLaunchCountKey;
    EXPECT_EQ(Appirater::launchCount(), launches ? kLargest : 4);
    EXPECT_EQ(Appirater::useCount(), launches ? 4 : kLargest);
  }
}

}  // namespace
}  // namespace ratingprompt
