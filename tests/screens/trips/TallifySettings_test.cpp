/*
 * Checks the camera-roll photo setting. When nothing is stored it reads as on, the first read
 * writes that default into the defaults store, and a stored false turns it off; the test also pins
 * two icon file names.
 */
#include "screens/trips/TallifySettings.h"

#include <gtest/gtest.h>

#include "platform/foundation/UserDefaults.h"
#include "screens/trips/Constants.h"
#include "tests/support/TestEnvironment.h"

namespace tallify {
namespace {

TEST(TallifySettingsTest, PhotosToCameraRollDefaultsToOn) {
  testsupport::ScopedTestEnvironment env;
  foundation::UserDefaults& defaults = foundation::UserDefaults::standard();
  EXPECT_TRUE(TallifySettings::photosToCameraRollEnabled());
  // The key exists after the first read, so the default is written to the store and not only
  // returned.
  auto stored = defaults.objectForKey("photosToCameraRoll");
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(defaults.boolForKey("photosToCameraRoll"));
  defaults.setBool(false, "photosToCameraRoll");
  EXPECT_FALSE(TallifySettings::photosToCameraRollEnabled());
  EXPECT_EQ(Constants::iconGroup, "icon_group2.png");
  EXPECT_EQ(Constants::iconUser, "icon_user.png");
}

}  // namespace
}  // namespace tallify
