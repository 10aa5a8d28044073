/*
 * Shared setup for the purchase tests. MonitoredTest installs a fresh RecordingMonitor as the
 * shared ZIVMonitor before each test, removes it afterwards, and lets tests ask whether a log code
 * was recorded. factsFor and fileOf supply receipt checks with app facts that match the test
 * receipt and with a reader of fixed bytes.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "analytics/config/ZIVMonitor.h"
#include "analytics/purchases/ZIVReceiptReader.h"
#include "tests/analytics/config/ConfigTestSupport.h"
#include "tests/support/ReceiptFixtures.h"

namespace analytics::testing {

// Installs a recording monitor for each test.
class MonitoredTest : public ::testing::Test {
 protected:
  void SetUp() override {
    monitor_ = RecordingMonitor::create();
    ZIVMonitor::setShared(monitor_);
  }
  void TearDown() override { ZIVMonitor::setShared(nullptr); }

  bool logged(int64_t code) const {
    auto codes = monitor_->codes();
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  }
  bool logged(const ZIVLogCode& line) const { return logged(line.code); }

  std::shared_ptr<RecordingMonitor> monitor_;
};

// The facts a test receipt is made for: its vendor ID, bundle ID and version, trusting the
// signer's authority.
inline ZIVReceiptAppFacts factsFor(const testsupport::ReceiptSigner& signer) {
  ZIVReceiptAppFacts facts;
  facts.vendorID = uuidBytes(testsupport::Receipt::kVendorUUID);
  facts.bundleIdentifier = testsupport::Receipt::kBundleIdentifier;
  facts.bundleVersion = testsupport::Receipt::kBundleVersion;
  std::string pem = signer.authorityPEM();
  // fromPEM takes bytes, so the PEM text is viewed as a byte span.
  facts.trustAnchors = ZIVReceiptTrustAnchors::fromPEM(std::span(reinterpret_cast<const uint8_t*>(pem.data()), pem.size()));
  return facts;
}

inline ZIVReceiptFileReader fileOf(std::vector<uint8_t> bytes) {
  // The lambda owns its copy of the bytes, so the reader stays usable after the caller's vector is
  // gone.
  return [bytes = std::move(bytes)] { return ZIVReceiptFile::ofBytes(bytes); };
}

}  // namespace analytics::testing
