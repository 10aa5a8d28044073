/*
 * Tests Bundle: finding resources in the main bundle, refusing missing names and names that climb
 * out of the resource folder, swapping the main bundle by hand or through TALLIFY_RESOURCES, and
 * reading the Info dictionary, which is empty for a bundle with no folder.
 */
#include "platform/foundation/Bundle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace foundation {
namespace {

TEST(BundleTest, FindsTheApplicationsResources) {
  auto path = Bundle::main().pathForResource("currencies", "xml");
  ASSERT_TRUE(path);
  EXPECT_TRUE(std::filesystem::is_regular_file(*path));
  EXPECT_EQ(std::filesystem::path(*path).filename(), "currencies.xml");
  EXPECT_TRUE(Bundle::main().pathForResource("Localizable", "strings"));
  EXPECT_TRUE(Bundle::main().pathForResource("Localizable.strings", ""));
}

TEST(BundleTest, MissingOrEscapingNamesGiveNothing) {
  Bundle bundle = Bundle::main();
  // Each pair either names no file there or would reach outside the resource folder through .. in
  // the name or in the type; both give nothing.
  for (auto [name, type] : {std::pair{"currencies", "json"}, {"nothing", "xml"}, {"", "xml"},
                            {"../resources/currencies", "xml"}, {"..", ""}, {"currencies", "xml/.."}}) {
    EXPECT_FALSE(bundle.pathForResource(name, type)) << name << " . " << type;
  }
}

TEST(BundleTest, MainCanBeReplacedAndComesFromTheEnvironment) {
  auto dir = std::filesystem::temp_directory_path() / ("bundle_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "Info.plist") << "<plist/>"; }

  // setMain replaces the bundle the whole process shares as main, so the application's
  // currencies.xml is no longer found.
  Bundle::setMain(Bundle(dir.string()));
  EXPECT_EQ(Bundle::main().pathForResource("Info", "plist"), (dir / "Info.plist").string());
  EXPECT_FALSE(Bundle::main().pathForResource("currencies", "xml"));

  ::setenv("TALLIFY_RESOURCES", dir.string().c_str(), 1);
  // nullopt drops the replacement, so main is built again from the environment: the folder in
  // TALLIFY_RESOURCES while it is set, the usual resources once it is unset.
  Bundle::setMain(std::nullopt);
  EXPECT_EQ(Bundle::main().resourcePath(), dir.string());
  ::unsetenv("TALLIFY_RESOURCES");
  Bundle::setMain(std::nullopt);
  EXPECT_TRUE(Bundle::main().pathForResource("currencies", "xml"));

  std::filesystem::remove_all(dir);
}

TEST(BundleTest, ReadsTheInfoDictionary) {
  Bundle app = Bundle::main();
  EXPECT_EQ(app.bundleIdentifier(), "com.tallify.app");
  auto version = app.objectForInfoDictionaryKey("CFBundleShortVersionString");
  ASSERT_TRUE(version);
  EXPECT_TRUE(version->asString());
  EXPECT_FALSE(app.objectForInfoDictionaryKey("NoSuchKey"));
  EXPECT_TRUE(Bundle("/nonexistent").infoDictionary().empty());
}

}  // namespace
}  // namespace foundation
