/*
 * Tests ZUZAppDelegateSwizzler against a main bundle pointed at a fresh temporary folder whose
 * Info.plist each test writes. isAppDelegateProxyEnabled reads a switch from that plist, and
 * registerAppDelegateInterceptor adds to UIApplication's interceptors only while that switch
 * allows it. SetUp and TearDown both clear the interceptors and the main bundle, so no test sees
 * another's state.
 */
#include "platform/vorareutilities/ZUZAppDelegateSwizzler.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/UIApplication.h"

namespace vorare {
namespace {

using foundation::PlistValue;

class ZUZAppDelegateSwizzlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so pattern holds the created folder's path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "tallify-bundle-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    foundation::Bundle::setMain(foundation::Bundle(folder_.string()));
    uikit::UIApplication::removeAllDelegateInterceptors();
  }
  void TearDown() override {
    uikit::UIApplication::removeAllDelegateInterceptors();
    foundation::Bundle::setMain(std::nullopt);
    std::filesystem::remove_all(folder_);
  }
  // A value of std::nullopt leaves the switch key out, so the default applies.
  void writeInfo(std::optional<PlistValue> value) {
    PlistValue::Dictionary info{{"CFBundleName", PlistValue("Tallify")}};
    if (value) info.emplace(ZUZAppDelegateSwizzler::kProxyEnabledInfoPlistKey, *value);
    auto bytes = foundation::PropertyListSerialization::dataWithPropertyList(
        PlistValue(info), foundation::PropertyListFormat::XML);
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(foundation::FileManager::writeAtomically(*bytes, folder_ / "Info.plist"));
  }

  std::filesystem::path folder_;
};

TEST_F(ZUZAppDelegateSwizzlerTest, TheInfoPlistSwitchDecides) {
  struct Case {
    std::optional<PlistValue> value;
    bool enabled;
  };
  // Booleans and numbers decide by truth, so 0 and 0.0 disable and 1 enables; an absent key or a
  // string such as "NO" gives the enabled default.
  const Case cases[] = {
      {std::nullopt, true},           {PlistValue(true), true}, {PlistValue(false), false},
      {PlistValue(0), false},         {PlistValue(1), true},    {PlistValue(0.0), false},
      {PlistValue("NO"), true},  // not a Boolean: the default
  };
  for (const auto& c : cases) {
    writeInfo(c.value);
    EXPECT_EQ(ZUZAppDelegateSwizzler::isAppDelegateProxyEnabled(), c.enabled)
        << (c.value ? c.value->description() : "absent");
  }
}

// While disabled, registration returns an empty string and adds nothing; once enabled it returns a
// non-empty string, while nullptr still returns empty and is not added.
TEST_F(ZUZAppDelegateSwizzlerTest, RegistersWithTheApplicationOnlyWhileEnabled) {
  auto interceptor = std::make_shared<uikit::UIApplicationDelegate>();
  writeInfo(PlistValue(false));
  EXPECT_EQ(ZUZAppDelegateSwizzler::registerAppDelegateInterceptor(interceptor), "");
  EXPECT_TRUE(uikit::UIApplication::delegateInterceptors().empty());

  writeInfo(std::nullopt);
  ZUZAppDelegateSwizzler::proxyOriginalDelegate();
  EXPECT_FALSE(ZUZAppDelegateSwizzler::registerAppDelegateInterceptor(interceptor).empty());
  EXPECT_EQ(ZUZAppDelegateSwizzler::registerAppDelegateInterceptor(nullptr), "");
  auto interceptors = uikit::UIApplication::delegateInterceptors();
  ASSERT_EQ(interceptors.size(), 1u);
  EXPECT_EQ(interceptors[0], interceptor);
}

}  // namespace
}  // namespace vorare
