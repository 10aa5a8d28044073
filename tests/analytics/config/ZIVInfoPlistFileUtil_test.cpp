/*
 * Tests that the service info plist is looked up in the main bundle before the library bundle, and
 * that a missing, truncated or non-dictionary file gives nullopt instead of an error. The fixture
 * points both bundles at fresh directories under the test's app home. Each test writes the plist
 * into the bundle it needs before calling the static lookups.
 */
#include "analytics/config/ZIVInfoPlistFileUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Bundle.h"
#include "tests/analytics/config/ConfigTestSupport.h"

namespace analytics {
namespace {

// A main and a library bundle in the test's app home (the fixture restores both).
class ZIVInfoPlistFileUtilTest : public testing::ConfigTest {
 protected:
  // Both directories start empty and are installed as the main and library bundles, so every
  // lookup returns nullopt until a test writes a plist.
  void SetUp() override {
    ConfigTest::SetUp();
    mainDir_ = home_->root() / "main";
    libraryDir_ = home_->root() / "library";
    std::filesystem::create_directories(mainDir_);
    std::filesystem::create_directories(libraryDir_);
    foundation::Bundle::setMain(foundation::Bundle(mainDir_.string()));
    foundation::Bundle::setLibrary(foundation::Bundle(libraryDir_.string()));
  }
  static void writeServiceInfo(const std::filesystem::path& dir, const foundation::PlistValue::Dictionary& contents) {
    writePlist(dir / "VorareService-Info.plist", contents);
  }

  std::filesystem::path mainDir_;
  std::filesystem::path libraryDir_;
};

TEST_F(ZIVInfoPlistFileUtilTest, MainBundleWinsOverTheLibraryBundle) {
  writeServiceInfo(libraryDir_, {{"VORARE_APP_ID", "library"}});
  auto fromLibrary = ZIVInfoPlistFileUtil::dictionaryFromVorareServiceInfoPlist();
  ASSERT_TRUE(fromLibrary);
  EXPECT_EQ(fromLibrary->at("VORARE_APP_ID"), foundation::PlistValue("library"));

  // Writing into the main bundle after the library one shows that the main copy wins even when
  // both exist, and that the reported path is the main file's.
  writeServiceInfo(mainDir_, {{"VORARE_APP_ID", "main"}});
  EXPECT_EQ(ZIVInfoPlistFileUtil::vorareServiceInfoPlistPath(), (mainDir_ / "VorareService-Info.plist").string());
  EXPECT_EQ(ZIVInfoPlistFileUtil::dictionaryFromVorareServiceInfoPlist()->at("VORARE_APP_ID"),
            foundation::PlistValue("main"));
}

TEST_F(ZIVInfoPlistFileUtilTest, MissingOrMalformedFileGivesNothing) {
  EXPECT_EQ(ZIVInfoPlistFileUtil::vorareServiceInfoPlistPath(), std::nullopt);
  EXPECT_EQ(ZIVInfoPlistFileUtil::dictionaryFromVorareServiceInfoPlist(), std::nullopt);
  // The unterminated document fails to parse. The next write truncates the file and stores a
  // well-formed plist whose root is an array, and that is still rejected because the root is not a
  // dictionary.
  std::ofstream(mainDir_ / "VorareService-Info.plist") << "<plist><dict><key>x</key>";
  EXPECT_EQ(ZIVInfoPlistFileUtil::dictionaryFromVorareServiceInfoPlist(), std::nullopt);
  std::ofstream(mainDir_ / "VorareService-Info.plist", std::ios::trunc)
      << "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>";
  EXPECT_EQ(ZIVInfoPlistFileUtil::dictionaryFromVorareServiceInfoPlist(), std::nullopt);
}

}  // namespace
}  // namespace analytics
