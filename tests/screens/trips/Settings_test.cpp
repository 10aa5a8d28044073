/*
 * Tests the settings list and the screens it pushes: the photos flag kept in UserDefaults, the
 * default currency picked in CurrenciesViewController, choices whose write to the preferences
 * fails, and the About screen. SetUp registers the settings scenes and their push segues on the
 * main storyboard, over the trip editor's store and scenes. The About test points the main bundle
 * at an Info.plist written into the test home, and it sets the rating prompt's review URL. These
 * are process-wide, so TearDown restores both before the base teardown.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ratingprompt/Appirater.h"
#include "screens/trips/AboutViewController.h"
#include "screens/trips/PhotosToCameraRollSettingsViewController.h"
#include "screens/trips/SettingsTableViewController.h"
#include "screens/trips/TallifySettings.h"
#include "tests/screens/trips/TripEditorTestSupport.h"
#include "tests/support/FileSizeLimit.h"

namespace tallify::testing {
namespace {

using uikit::IndexPath;

// The settings list pushed on a navigation controller, over the trip editor's store and
// scenes (EUR, USD, JPY and GBP; EUR the default until a test says otherwise).
class SettingsTest : public TripEditorTest {
 protected:
  std::shared_ptr<SettingsTableViewController> settings;
  std::shared_ptr<material::NavigationController> navigation;

  void SetUp() override {
    TripEditorTest::SetUp();
    using uikit::UIStoryboard;
    using Kind = uikit::UIStoryboardSegueKind;
    const char* main = "MainStoryboard";
    UIStoryboard::registerScene(main, "Settings", [] { return std::make_shared<SettingsTableViewController>(); });
    UIStoryboard::registerScene(main, "PhotosToCameraRollSetting",
                                [] { return std::make_shared<PhotosToCameraRollSettingsViewController>(); });
    UIStoryboard::registerScene(main, "About", [] { return std::make_shared<AboutViewController>(); });
    // The default-currency row pushes the existing "Currencies" picker rather than a scene of its
    // own.
    UIStoryboard::registerSegue(main, "Settings", "setDefaultCurrency", Kind::Push, "Currencies");
    UIStoryboard::registerSegue(main, "Settings", "setPhotosToCameraRollSetting", Kind::Push,
                                "PhotosToCameraRollSetting");
    UIStoryboard::registerSegue(main, "Settings", "about", Kind::Push, "About");
  }

  // The main bundle and the Appirater state are global, so they are reset here to keep them from
  // reaching later tests.
  void TearDown() override {
    foundation::Bundle::setMain(std::nullopt);
    ratingprompt::Appirater::reset();
    TripEditorTest::TearDown();
  }

  void openSettings() {
    settings = std::dynamic_pointer_cast<SettingsTableViewController>(
        uikit::UIStoryboard::storyboardWithName("MainStoryboard")->instantiateViewControllerWithIdentifier("Settings"));
    ASSERT_TRUE(settings);
    navigation = std::make_shared<material::NavigationController>(settings);
    home->presentViewController(navigation, false);
    driver->layout();
  }

  // Every settings row is in section 0.
  uikit::Driver::Result tapSetting(size_t row) { return driver->selectRow(settings->tableView(), IndexPath(0, row)); }

  // The key is checked with objectForKey first, so an absent key gives nullopt and not a stored
  // false.
  static std::optional<bool> storedPhotosFlag() {
    auto& defaults = foundation::UserDefaults::standard();
    if (!defaults.objectForKey(TallifySettings::kPhotosToCameraRollKey)) return std::nullopt;
    return defaults.boolForKey(TallifySettings::kPhotosToCameraRollKey);
  }
};

TEST_F(SettingsTest, ThePhotosSettingStartsOnAndASwitchIsStoredAtOnce) {
  // Nothing is stored before the screen opens.
  ASSERT_FALSE(storedPhotosFlag());
  openSettings();
  EXPECT_EQ(settings->navigationItem()->titleLabel()->text, "Tallify");
  EXPECT_EQ(settings->navigationItem()->detailLabel()->text, "SETTINGS_TITLE");
  EXPECT_EQ(settings->photosToCameraRollSettingLabel->text, "COMMON_ON");
  // Opening the screen writes the default of true.
  EXPECT_EQ(storedPhotosFlag(), true) << "a fresh install stores the default";

  ASSERT_TRUE(tapSetting(SettingsTableViewController::kPhotosRow));
  auto photos = top<PhotosToCameraRollSettingsViewController>();
  ASSERT_TRUE(photos);
  EXPECT_TRUE(photos->photosToCameraRollSwitch->isOn());
  // The switch writes the flag as soon as it is toggled, with no Done.
  ASSERT_TRUE(driver->toggleSwitch(photos->photosToCameraRollSwitch));
  EXPECT_EQ(storedPhotosFlag(), false);
  EXPECT_FALSE(TallifySettings::photosToCameraRollEnabled());
  ASSERT_TRUE(driver->back());
  EXPECT_EQ(settings->photosToCameraRollSettingLabel->text, "COMMON_OFF");
}

TEST_F(SettingsTest, APickedCurrencyBecomesTheDefaultThatNewTripsTake) {
  // A default code the store has no currency for: nothing shown, nothing ticked.
  ASSERT_TRUE(foundation::UserDefaults::standard().setString("CHF", Currency::kDefaultCurrencyKey));
  openSettings();
  EXPECT_EQ(settings->defaultCurrencyLabel->text, "");
  ASSERT_TRUE(tapSetting(SettingsTableViewController::kDefaultCurrencyRow));
  auto picker = top<CurrenciesViewController>();
  ASSERT_TRUE(picker);
  EXPECT_FALSE(picker->isAllowMultipleSelection);
  EXPECT_TRUE(picker->selectedCurrencies.empty());

  // EUR, GBP, JPY, USD: the pick stores the code, relabels and pops.
  ASSERT_TRUE(driver->selectRow(picker->tableView(), IndexPath(0, 2)));
  EXPECT_EQ(top<SettingsTableViewController>(), settings);
  EXPECT_EQ(foundation::UserDefaults::standard().stringForKey(Currency::kDefaultCurrencyKey), "JPY");
  EXPECT_EQ(settings->defaultCurrencyLabel->text, "JPY");

  // The same pick again stores it again.
  ASSERT_TRUE(foundation::UserDefaults::standard().setString("CHF", Currency::kDefaultCurrencyKey));
  ASSERT_TRUE(tapSetting(SettingsTableViewController::kDefaultCurrencyRow));
  picker = top<CurrenciesViewController>();
  ASSERT_TRUE(picker);
  ASSERT_EQ(picker->selectedCurrencies.size(), 1u);
  EXPECT_EQ(picker->selectedCurrencies.front().get(), jpy);
  ASSERT_TRUE(driver->selectRow(picker->tableView(), IndexPath(0, 2)));
  EXPECT_EQ(foundation::UserDefaults::standard().stringForKey(Currency::kDefaultCurrencyKey), "JPY");

  // With settings dismissed, open(nullptr) starts a new trip, which must take the default of JPY.
  home->dismissViewControllerAnimated(false);
  open(nullptr);
  ASSERT_TRUE(editor->trip);
  EXPECT_EQ(editor->trip->mainCurrency(), jpy);
}

// A choice whose write to the preferences fails (here at the file-size limit) applies all
// the same, and the screen that shows it says at once that it is not saved, and why, with
// nothing to cancel.
TEST_F(SettingsTest, AChoiceThatCannotBeWrittenAppliesAndIsSaidNotSaved) {
  // Each row pairs a way of making a choice with checks that the choice took effect.
  const struct {
    const char* name;
    std::function<void()> choose;
    std::function<void()> expectApplied;
  } rows[] = {
      {"the default currency",
       [&] {
         ASSERT_TRUE(tapSetting(SettingsTableViewController::kDefaultCurrencyRow));
         auto picker = top<CurrenciesViewController>();
         ASSERT_TRUE(picker);
         ASSERT_TRUE(driver->selectRow(picker->tableView(), IndexPath(0, 2)));
       },
       [&] {
         EXPECT_EQ(navigation->topViewController(), settings) << "the picker closed";
         EXPECT_EQ(settings->defaultCurrencyLabel->text, "JPY");
         EXPECT_EQ(Currency::defaultCurrency(context.get()).get(), jpy);
       }},
      {"the photos switch",
       [&] {
         ASSERT_TRUE(tapSetting(SettingsTableViewController::kPhotosRow));
         auto photos = top<PhotosToCameraRollSettingsViewController>();
         ASSERT_TRUE(photos);
         ASSERT_TRUE(driver->toggleSwitch(photos->photosToCameraRollSwitch));
       },
       [&] {
         auto photos = std::dynamic_pointer_cast<PhotosToCameraRollSettingsViewController>(navigation->topViewController());
         ASSERT_TRUE(photos);
         EXPECT_FALSE(photos->photosToCameraRollSwitch->isOn());
         EXPECT_EQ(settings->photosToCameraRollSettingLabel->text, "COMMON_OFF");
         EXPECT_FALSE(TallifySettings::photosToCameraRollEnabled());
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Settings are reopened for each row because the previous row dismissed them.
    openSettings();
    {
      // The zero limit lasts only for this block and makes the preferences write fail; set() must
      // succeed, or the failure would not be tested.
      testsupport::ScopedFileSizeLimit limit(0);
      ASSERT_TRUE(limit.set());
      row.choose();
    }
    // The choice already shows on screen beneath the alert.
    row.expectApplied();  // under the alert
    auto alert = driver->alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "COMMON_SAVE_FAILED_TITLE");
    EXPECT_EQ(alert->message(), "SETTINGS_SAVE_FAILED_FILE_SIZE_LIMIT");
    // The alert has a single OK action and nothing to cancel.
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_TRUE(driver->tapAlertAction("COMMON_OK"));
    home->dismissViewControllerAnimated(false);
  }
}

TEST_F(SettingsTest, AboutOpensTheConfiguredPagesAndSaysWhenThereIsNoReviewPage) {
  // The bundle's Info.plist supplies the two web addresses that the About rows open.
  const auto bundle = env.home.root() / "bundle";
  std::filesystem::create_directories(bundle);
  std::ofstream(bundle / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>TallifyWebsiteURL</key><string>https://product.example/</string>
<key>TallifyMakerURL</key><string>https://maker.example/</string>
</dict></plist>)";
  foundation::Bundle::setMain(foundation::Bundle(bundle.string()));
  openSettings();
  ASSERT_TRUE(tapSetting(SettingsTableViewController::kAboutRow));
  auto about = top<AboutViewController>();
  ASSERT_TRUE(about);
  auto table = about->tableView();
  // Two sections of three rows each; only the second has a header.
  ASSERT_EQ(table->numberOfSections(), 2u);
  EXPECT_EQ(table->numberOfRowsInSection(0), 3u);
  EXPECT_EQ(table->numberOfRowsInSection(1), 3u);
  EXPECT_FALSE(about->titleForHeaderInSection(*table, 0));
  EXPECT_EQ(about->titleForHeaderInSection(*table, 1), "ABOUT_SPECIAL_THANKS");
  EXPECT_EQ(about->progTitleLabel->text, "FULL_TITLE");
  EXPECT_EQ(about->navigationItem()->detailLabel()->text, "ABOUT_TITLE");

  ASSERT_TRUE(driver->selectRow(table, IndexPath(0, 0)));
  ASSERT_TRUE(driver->selectRow(table, IndexPath(0, 1)));
  // The special-thanks rows open nothing, so only the two configured addresses are recorded.
  for (size_t row = 0; row < 3; ++row) ASSERT_TRUE(driver->selectRow(table, IndexPath(1, row)));
  EXPECT_EQ(driver->openedURLs(), (std::vector<std::string>{"https://product.example/", "https://maker.example/"}));
  EXPECT_EQ(top<AboutViewController>(), about) << "the app stays where it was";
  EXPECT_FALSE(driver->alert());

  // With no review URL set, the rate row shows an alert and opens nothing, so the count stays at
  // 2.
  ASSERT_TRUE(driver->selectRow(table, IndexPath(0, 2)));
  ASSERT_TRUE(driver->alert());
  EXPECT_EQ(driver->alert()->message().value_or(""), "ABOUT_RATE_UNAVAILABLE");
  ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  EXPECT_EQ(driver->openedURLs().size(), 2u);

  // Once a review URL is set, the same row opens it with no alert and stays selected.
  ratingprompt::Appirater::setReviewURL("https://reviews.example/tallify");
  ASSERT_TRUE(driver->selectRow(table, IndexPath(0, 2)));
  EXPECT_FALSE(driver->alert());
  EXPECT_EQ(driver->openedURLs().back(), "https://reviews.example/tallify");
  ASSERT_TRUE(table->indexPathForSelectedRow());
  EXPECT_EQ(*table->indexPathForSelectedRow(), IndexPath(0, 2)) << "the tapped row stays selected";
}

}  // namespace
}  // namespace tallify::testing
