/*
 * Tests how the measurement service base URL in the main bundle's service info plist is checked,
 * trimmed and turned into a host and an upload address. It also tests when the test CA file named
 * by an environment variable is accepted. Each row rewrites the plist through useBase before
 * calling the free functions. TearDown unsets the variable, so a test that stops early does not
 * leak it into the next one.
 */
#include "analytics/config/ZIVMeasurementService.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "analytics/config/ZIVLogCodes.h"
#include "tests/analytics/config/ConfigTestSupport.h"

namespace analytics {
namespace {

class ZIVMeasurementServiceTest : public testing::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    bundle_ = useMainBundle({});
  }
  void TearDown() override {
    ::unsetenv(kMeasurementTestCAFileVariable);
    ConfigTest::TearDown();
  }
  void useBase(const std::string& base) { writePlist(bundle_ / "VorareService-Info.plist", {{kMeasurementServiceURLKey, base}}); }

  std::filesystem::path bundle_;
};

TEST_F(ZIVMeasurementServiceTest, TheBaseGivesTheHostAndTheUploadAddress) {
  struct Row {
    const char* base;
    std::optional<std::string> trimmed;
    std::optional<std::string> host;
  };
  const Row rows[] = {
      {"https://measure.example/", "https://measure.example", "measure.example"},
      {"https://Measure.Example:8443/v1//", "https://Measure.Example:8443/v1", "measure.example"},
      {"https://user@127.0.0.1:4443", "https://user@127.0.0.1:4443", "127.0.0.1"},
      {"https://[::1]:4443/", "https://[::1]:4443", "[::1]"},
      {"http://measure.example", std::nullopt, std::nullopt},
      {"https://host/path?x=1", std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    useBase(row.base);
    auto base = measurementServiceBaseURL();
    EXPECT_EQ(base, row.trimmed) << row.base;
    EXPECT_EQ(base ? measurementServiceHost(*base) : std::nullopt, row.host) << row.base;
    EXPECT_EQ(measurementServiceUploadURL(), row.trimmed ? std::optional(*row.trimmed + "/a") : std::nullopt)
        << row.base;
    EXPECT_TRUE(hasMeasurementServiceURLKey());
  }
  // A plist without the URL key reports the key as missing and gives no upload address.
  writePlist(bundle_ / "VorareService-Info.plist", {{"VORARE_APP_ID", "app"}});
  EXPECT_FALSE(hasMeasurementServiceURLKey());
  EXPECT_EQ(measurementServiceUploadURL(), std::nullopt);
}

TEST_F(ZIVMeasurementServiceTest, TheTestAuthorityIsTrustedOnlyForALoopbackService) {
  struct Row {
    const char* base;
    bool trusted;
  };
  const Row rows[] = {{"https://127.0.0.1:4443", true},
                      {"https://[::1]:4443", true},
                      {"https://localhost:4443", false},
                      {"https://127.0.0.1.example", false},
                      {"https://measure.example", false}};
  ::setenv(kMeasurementTestCAFileVariable, "/tmp/ca.pem", 1);
  for (const auto& row : rows) {
    useBase(row.base);
    monitor_->clear();
    auto options = measurementServiceTestOptions();
    EXPECT_EQ(options.has_value(), row.trusted) << row.base;
    if (options) {
      EXPECT_EQ(options->caFile, "/tmp/ca.pem");
    }
    EXPECT_EQ(monitor_->codes(), row.trusted ? std::vector<int64_t>{} : std::vector<int64_t>{kZIVTestCAUsedOnlyLoopback.code}) << row.base;
  }
  ::unsetenv(kMeasurementTestCAFileVariable);
  // Without the variable, even a loopback base gets no options and logs nothing.
  useBase("https://127.0.0.1:4443");
  monitor_->clear();
  EXPECT_EQ(measurementServiceTestOptions(), std::nullopt);
  EXPECT_TRUE(monitor_->codes().empty());
}

}  // namespace
}  // namespace analytics
