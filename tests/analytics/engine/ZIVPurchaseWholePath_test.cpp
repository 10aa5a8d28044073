// A purchase from the payment queue to the upload queue, with the process's own receipt
// reader: a receipt signed under the app's trust anchors, on a device that is no
// simulator, names the event "_iap", moves its lifetime value and marks it "validated".
// The reader's flags are computed once per process, so the path runs in a child process of
// its own.

#include <gtest/gtest.h>

#include <fstream>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/engine/ZIVExtensions.h"
#include "analytics/engine/ZIVReceiptFacts.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "tests/analytics/engine/UploadTestSupport.h"
#include "tests/support/ChildTest.h"
#include "tests/support/ReceiptFixtures.h"
#include "tests/support/ScriptedProductStore.h"

namespace analytics::testing {
namespace {

using foundation::PlistValue;

// The child test runs only when this variable is set. The parent test sets it to 1.
constexpr const char* kPurchasePathChild = "TALLIFY_TEST_PURCHASE_PATH_CHILD";

// Creates the parent directories first. The temporary stream closes at the end of the statement,
// so the file is complete before the next step reads it.
void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The receipt facts as the loaded library has them.
class PurchaseWholePathTest : public UploadEngineTest {
 protected:
  // The receipt reader is added to the extensions only while the scope lives. TearDown ends the
  // scope before the base teardown, in the reverse order of SetUp.
  void SetUp() override {
    UploadEngineTest::SetUp();
    receipt.emplace([](ZIVExtensions& extensions) { addReceiptReader(extensions); });
  }
  void TearDown() override {
    receipt.reset();
    UploadEngineTest::TearDown();
  }
  std::optional<ZIVExtensions::ScopeForTesting> receipt;
};

TEST_F(PurchaseWholePathTest, ChildBuysUnderASignedReceipt) {
  if (!std::getenv(kPurchasePathChild)) GTEST_SKIP() << "runs as a child of APurchaseUnderASignedReceiptIsValidated";
  const testsupport::ReceiptSigner signer;
  testsupport::Receipt receipt;
  receipt.records = {testsupport::PurchaseRecord()
                         .productID("path.gold")
                         .transactionID("7000")
                         .originalTransactionID("7000")
                         .purchaseDate("2024-01-02T03:04:05Z")
                         .purchaseType(1)};
  // The device model and install source describe a store install on a device that is not a
  // simulator, one of the conditions for marking the purchase "validated".
  writeAppEnvironment({{"DeviceModel", PlistValue("Phone15,2")},
                       {"InstallSource", PlistValue("AppStore")},
                       {"IdentifierForVendor", PlistValue(testsupport::Receipt::kVendorUUID)}});
  // The shipped Info.plist switches the receipt off; this one has no such key.
  auto bundle = useMainBundle({{"CFBundleIdentifier", PlistValue(testsupport::Receipt::kBundleIdentifier)},
                               {"CFBundleVersion", PlistValue(testsupport::Receipt::kBundleVersion)}});
  // The signer's authority is written as the bundle's trust anchor, so the receipt signed below
  // verifies against it.
  writeBytes(bundle / "ReceiptTrustAnchors.pem", signer.authorityPEM());
  const testsupport::Bytes signedReceipt = signer.sign(receipt.content());
  writeBytes(home_->root() / "StoreKit" / "receipt", std::string(signedReceipt.begin(), signedReceipt.end()));

  testsupport::ScopedProductStore store;
  // The price "0.99" EUR shows up below as 990000, which is 0.99 × 1,000,000.
  store->add(testsupport::ScriptedProductStore::product("path.gold", "0.99", "EUR", "Gold"));
  startEngine();
  auto transaction = std::make_shared<storekit::SKPaymentTransaction>();
  transaction->transactionState = storekit::SKPaymentTransactionState::Purchased;
  transaction->transactionIdentifier = "7000";
  transaction->transactionDate = foundation::Date::fromMicrosecondsSince1970(1704164645'700000);  // 03:04:05.7
  transaction->payment = {"path.gold", 1};
  // The same transaction is delivered twice, and the second delivery must be reported as a
  // duplicate, not stored again.
  for (int delivery = 0; delivery < 2; ++delivery) {
    storekit::SKPaymentQueue::defaultQueue()->deliverUpdatedTransactions({transaction});
    dispatch::runUntilIdle();
  }

  std::vector<StoredEvent> purchases;
  for (const auto& event : stored()) {
    // The prefix match also catches any other event name starting with "_iap", so the count of one
    // rules out a second, renamed purchase.
    if (event.name().starts_with("_iap")) purchases.push_back(event);
  }
  ASSERT_EQ(purchases.size(), 1u);
  const StoredEvent& purchase = purchases[0];
  EXPECT_EQ(purchase.name(), "_iap");
  std::string parameters;
  for (const auto& [name, value] : *purchase.event->parameters()) {
    // Internal parameters starting with "_" are skipped. The expected string below lists the
    // remaining ones in name order.
    if (!name.starts_with("_")) parameters += name + "=" + (value ? value->description() : "(nil)") + " ";
  }
  EXPECT_EQ(parameters, "currency=EUR price=990000 product_id=path.gold product_name=Gold quantity=1 value=990000 ");
  EXPECT_EQ(linesWithCode(kZIVPurchaseDuplicateNotReported), 1u);  // the second delivery
  auto total = onWorker([&] { return engine->database()->userAttributeWithName("_ltv_EUR", nullptr); });
  ASSERT_TRUE(total && total->value());
  // The lifetime total equals the single purchase's 990000, so the duplicate delivery did not add
  // to it.
  EXPECT_EQ(total->value()->int64Value(), 990000);

  bundleAll();
  bool found = false;
  for (const auto& queuedBundle : queued()) {
    const auto events = queuedBundle.messages(2);
    for (const auto* event : events) {
      if (event->string(2) != "_iap") continue;
      found = true;
      EXPECT_EQ(wire::eventParameter(*event, "validated"), 1);
    }
  }
  // Fails if no bundle carried the "_iap" event, even when the stored checks above passed.
  EXPECT_TRUE(found) << "the purchase was not bundled";
}

TEST(PurchaseWholePathParentTest, APurchaseUnderASignedReceiptIsValidated) {
  // Runs the child test in its own process with the variable set, allowing up to 300 seconds. An
  // exit code of 0 means the child passed.
  auto exitCode = testsupport::runTestInChild("PurchaseWholePathTest.ChildBuysUnderASignedReceipt",
                                              {std::string(kPurchasePathChild) + "=1"}, std::chrono::seconds(300));
  EXPECT_EQ(exitCode, 0) << "rerun with " << kPurchasePathChild
                         << "=1 --gtest_filter=PurchaseWholePathTest.ChildBuysUnderASignedReceipt for its failures";
}

}  // namespace
}  // namespace analytics::testing
