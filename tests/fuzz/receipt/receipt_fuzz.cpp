// libFuzzer target: the input is the app's store receipt file. It is judged for
// authenticity (container, signature under the anchors the seed writer made, the device
// hash), read for the original application version and for its purchase records. Every
// record kept has a product ID and no zero web order line item ID. A crash, leak, hang or
// sanitizer report is a failure.
//
// The trust anchors come from the PEM file named by TALLIFY_RECEIPT_FUZZ_ANCHORS (the
// runner's "receipts" mode sets it); without it the signature check runs against an empty
// anchor set and every input stops there.

#include <openssl/err.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "analytics/purchases/ZIVReceiptReader.h"
#include "tests/fuzz/config/QuietMonitor.h"
#include "tests/fuzz/proto/FuzzSupport.h"
#include "tests/support/ReceiptFixtures.h"

namespace {

using namespace analytics;

// The environment variable naming the PEM file of the anchors the seeds were signed under.
constexpr const char* kReceiptFuzzAnchorsVariable = "TALLIFY_RECEIPT_FUZZ_ANCHORS";

ZIVReceiptAppFacts& fuzzFacts() {
  static ZIVReceiptAppFacts facts;
  return facts;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::quietConsole();
  ZIVMonitor::setShared(std::make_shared<fuzz_support::QuietMonitor>());
  ZIVReceiptAppFacts& facts = fuzzFacts();
  // The app the fixtures make receipts for, so a seed passes every check.
  facts.vendorID = testsupport::Receipt().vendorID;
  facts.bundleIdentifier = testsupport::Receipt::kBundleIdentifier;
  facts.bundleVersion = testsupport::Receipt::kBundleVersion;
  if (const char* anchors = std::getenv(kReceiptFuzzAnchorsVariable)) {
    facts.trustAnchors = ZIVReceiptTrustAnchors::fromFile(anchors);
    if (!facts.trustAnchors) std::abort();  // a runner that names a file must give a usable one
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  int reads = 0;
  const ZIVReceiptFileReader read = [&] {
    ++reads;
    return ZIVReceiptFile::ofBytes(bytes);
  };
  (void)evaluateReceiptAuthenticity(fuzzFacts(), read);
  (void)evaluateOriginalApplicationVersion(fuzzFacts(), read);
  if (reads != 2) std::abort();  // each evaluation reads the file exactly once
  for (const ZIVInAppPurchaseItem& item : parseReceiptPurchaseItems(std::span<const uint8_t>(bytes))) {
    if (!item.productID) std::abort();
    if (item.webOrderLineItemID && *item.webOrderLineItemID == 0) std::abort();
  }
  ERR_clear_error();  // OpenSSL's queue of the refused inputs is not carried to the next one
  return 0;
}
