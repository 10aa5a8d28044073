/*
 * Tests ADClient's shared-client slot and its capability queries. The base class answers false to
 * every respondsTo query and never calls a handler. BooleanOnlyClient overrides only the
 * installation-attribution pair and answers true at once.
 */
#include "platform/iad/ADClient.h"

#include <gtest/gtest.h>

namespace iad {
namespace {

// A client that offers only the Boolean answer, as the newest platforms do.
class BooleanOnlyClient : public ADClient {
 public:
  bool respondsToDetermineAppInstallationAttribution() const override { return true; }
  // The handler runs synchronously with true, so a caller's answer is set before the method
  // returns.
  void determineAppInstallationAttribution(InstallationAttributionHandler handler) override { handler(true); }
};

TEST(ADClientTest, NoClientIsInstalledUntilOneIsAndRemovingItLeavesNone) {
  // The slot starts empty, and setting nullptr empties it again.
  EXPECT_EQ(ADClient::sharedClient(), nullptr) << "this platform has no attribution service";
  auto client = std::make_shared<BooleanOnlyClient>();
  ADClient::setSharedClient(client);
  EXPECT_EQ(ADClient::sharedClient(), client);
  ADClient::setSharedClient(nullptr);
  EXPECT_EQ(ADClient::sharedClient(), nullptr);
}

TEST(ADClientTest, TheBaseOffersNoCapabilityAndNeverCallsAHandler) {
  ADClient base;
  EXPECT_FALSE(base.respondsToRequestAttributionDetails());
  EXPECT_FALSE(base.respondsToLookupAdConversionDetails());
  EXPECT_FALSE(base.respondsToDetermineAppInstallationAttribution());
  int calls = 0;
  // The base drops each handler, so calls stays at zero.
  base.requestAttributionDetails([&](auto, auto) { ++calls; });
  base.lookupAdConversionDetails([&](auto, auto) { ++calls; });
  base.determineAppInstallationAttribution([&](bool) { ++calls; });
  EXPECT_EQ(calls, 0);

  BooleanOnlyClient booleanOnly;
  EXPECT_FALSE(booleanOnly.respondsToRequestAttributionDetails());
  EXPECT_TRUE(booleanOnly.respondsToDetermineAppInstallationAttribution());
  std::optional<bool> answer;
  booleanOnly.determineAppInstallationAttribution([&](bool attributed) { answer = attributed; });
  EXPECT_EQ(answer, true);
}

}  // namespace
}  // namespace iad
