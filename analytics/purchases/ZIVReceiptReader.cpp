/*
 * Judges the store receipt for the running app. Each check reads the file through the given reader
 * and turns it into a ZIVReceiptContainer with containerOf. It then decodes the attribute SET from
 * the container's content and logs one code through the shared monitor for the first test that
 * fails. Authenticity verifies the signature against the facts' trust anchors and recomputes the
 * receipt hash from the vendor ID, while the original-version check only compares one attribute
 * with CFBundleVersion. ZIVReceiptFlags runs each evaluation once per object under std::call_once,
 * feeding it ZIVReceiptAppFacts::current() and readReceiptFile of the environment's receipt path.
 */
#include "analytics/purchases/ZIVReceiptReader.h"

#include <algorithm>

#include "analytics/config/ZIVAEU.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/purchases/ZIVReceiptDecoder.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Hex.h"
#include "platform/foundation/SettingsFile.h"
#include "platform/security/Digest.h"
#include "platform/vorareutilities/AppEnvironment.h"

namespace analytics {

namespace {

void warn(const ZIVLogCode& code) { ZIVMonitor::shared()->logWithLevel(code); }
void warn(const ZIVLogCode& code, ZIVLogContext context) {
  ZIVMonitor::shared()->logWithLevel(code, std::move(context));
}

// The decoded content of a file read, or nothing after logging why (39029/kZIVReceiptFileTooLarge and the
// given missing/empty codes).
struct FileCodes {
  ZIVLogCode missing;;
  ZIVLogCode empty;;
};

// Only a Read state with bytes reaches the decoder. Missing and empty use the caller's codes so
// the two evaluations can tell their logs apart, while TooLarge (with the file length as context)
// and a failed decode log shared codes.
std::optional<ZIVReceiptContainer> containerOf(const ZIVReceiptFile& file, const FileCodes& codes) {
  switch (file.state) {
    case ZIVReceiptFile::State::Missing:
      warn(codes.missing);
      return std::nullopt;
    case ZIVReceiptFile::State::TooLarge:
      warn(kZIVReceiptFileTooLarge, static_cast<int64_t>(file.length));
      return std::nullopt;
    case ZIVReceiptFile::State::Read:
      break;
  }
  // A zero-length file still reports State::Read, so emptiness is tested apart from Missing.
  if (file.bytes.empty()) {
    warn(codes.empty);
    return std::nullopt;
  }
  auto container = ZIVReceiptContainer::decode(file.bytes);
  if (!container) warn(kZIVReceiptNotSignedContainer);
  return container;
}

// The bundle-ID attribute checked against the running bundle (39019-39022); true when it
// names this bundle.
bool bundleIdentifierMatches(ZIVReceiptBytes value, const std::optional<std::string>& expected) {
  // At least three bytes are needed: a tag, a length and one byte of text, so the two-byte value
  // 0C 00 is rejected here as too short.
  if (value.size() <= 2) {
    warn(kZIVBDataTooShort, static_cast<int64_t>(value.size()));
    return false;
  }
  // The tag byte is checked on its own first, so a wrong type logs that byte rather than the
  // generic decode failure.
  if (value[0] != kDerTagUTF8String) {
    warn(kZIVBDataByte0, static_cast<int64_t>(value[0]));
    return false;
  }
  auto text = derContentOfTag(value, kDerTagUTF8String);
  if (!text) {
    // Logs the declared length byte beside the count of bytes actually present after tag and
    // length; for example 0C 05 followed by 3 bytes logs 5 and 3.
    ZIVMonitor::shared()->logWithLevel(kZIVBDataByte1, static_cast<int64_t>(value[1]),
                                       static_cast<int64_t>(value.size() - 2));
    return false;
  }
  // An absent bundle identifier for the running app counts as a mismatch.
  if (!expected || textOf(*text) != *expected) {
    warn(kZIVBDataDoesNotMatch);
    return false;
  }
  return true;
}

}  // namespace

ZIVReceiptFile readReceiptFile(const std::optional<std::filesystem::path>& path) {
  // No path gives the default ZIVReceiptFile, whose state is Missing.
  if (!path) return {};
  foundation::SettingsFile file = foundation::readSettingsFile(*path, kMaxReceiptFileLength);
  switch (file.outcome) {
    case foundation::SettingsFile::Outcome::Read:
      return ZIVReceiptFile::ofBytes(std::move(file.bytes));
    case foundation::SettingsFile::Outcome::TooLarge:
      return {ZIVReceiptFile::State::TooLarge, file.length, {}};
    // Every other outcome of the settings read is treated as a missing file.
    default:
      return {};
  }
}

std::optional<std::array<uint8_t, 16>> uuidBytes(const std::string& text) {
  // Only the 36-character dashed form is accepted: dashes must sit at indices 8, 13, 18 and 23,
  // and every other pair of characters becomes one byte.
  if (text.size() != 36) return std::nullopt;
  std::array<uint8_t, 16> bytes{};
  size_t out = 0;
  for (size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int high = foundation::hexDigitValue(text[i]);
    int low = foundation::hexDigitValue(text[i + 1]);
    if (high < 0 || low < 0 || out >= bytes.size()) return std::nullopt;
    // Two hex digits make one byte, high digit first: "7F" gives 7*16+15 = 127.
    bytes[out++] = static_cast<uint8_t>(high * 16 + low);
    i += 2;
  }
  if (out != bytes.size()) return std::nullopt;
  return bytes;
}

ZIVReceiptAppFacts ZIVReceiptAppFacts::current() {
  ZIVReceiptAppFacts facts;
  facts.simulator = ZIVAEU::isNOD();
  facts.sandbox = ZIVAEU::isASRS();
  // The vendor ID stays unset when the platform has none or its text is not a UUID; authenticity
  // then fails with kZIVDeviceIDDataNil.
  if (auto vendor = vorare::AppEnvironment::current().identifierForVendor()) facts.vendorID = uuidBytes(*vendor);
  auto bundle = foundation::Bundle::main();
  facts.bundleIdentifier = bundle.bundleIdentifier();
  // CFBundleVersion is kept only when the Info.plist value is a string.
  if (auto version = bundle.objectForInfoDictionaryKey("CFBundleVersion")) {
    if (const auto* text = version->asString()) facts.bundleVersion = *text;
  }
  // Without the bundled PEM, or with one holding no certificate, trustAnchors stays null and
  // authenticity fails with kZIVNoReceiptTrustAnchors.
  if (auto path = bundle.pathForResource("ReceiptTrustAnchors", "pem")) {
    facts.trustAnchors = ZIVReceiptTrustAnchors::fromFile(*path);
  }
  return facts;
}

bool evaluateReceiptAuthenticity(const ZIVReceiptAppFacts& facts, const ZIVReceiptFileReader& read) {
  // Simulator and sandbox are tested before `read` is called, so neither case touches the file.
  if (facts.simulator) {
    warn(kZIVParsedDataOnSimulator);
    return false;
  }
  if (facts.sandbox) {
    warn(kZIVParsedDataSandbox);
    return false;
  }
  auto container = containerOf(read(), {kZIVParsedDataNil, kZIVParsedDataEmpty});
  if (!container) return false;
  // Anchors are checked only after the file decodes, so a missing or broken receipt is reported
  // ahead of a missing anchor set.
  if (!facts.trustAnchors) {
    warn(kZIVNoReceiptTrustAnchors);
    return false;
  }
  std::string reason;
  if (!container->verify(*facts.trustAnchors, &reason)) {
    warn(kZIVReceiptSignatureNotValid, reason);
    return false;
  }
  // The vendor ID is required only once the signature verifies, since it feeds the hash below.
  if (!facts.vendorID) {
    warn(kZIVDeviceIDDataNil);
    return false;
  }
  // Content that is not an attribute SET leaves all four lookups empty, which surfaces as
  // kZIVIDataMissing.
  auto attributes = decodeReceiptAttributeSet(container->content());
  const ZIVReceiptBytes* opaque = attributes ? attributes->first(receipt_attribute::kOpaqueValue) : nullptr;
  const ZIVReceiptBytes* bundle = attributes ? attributes->first(receipt_attribute::kBundleIdentifier) : nullptr;
  const ZIVReceiptBytes* hash = attributes ? attributes->first(receipt_attribute::kReceiptHash) : nullptr;
  bool purchase = attributes && attributes->first(receipt_attribute::kPurchaseRecord) != nullptr;
  // A present bundle attribute is validated before the missing-attribute checks, so a malformed or
  // foreign bundle ID is reported even when other attributes are absent.
  if (bundle && !bundleIdentifierMatches(*bundle, facts.bundleIdentifier)) return false;
  if (!purchase) {
    warn(kZIVIDataMissing);
    return false;
  }
  if (!opaque) {
    warn(kZIVODataMissing);
    return false;
  }
  if (!bundle) {
    warn(kZIVBDataMissing);
    return false;
  }
  if (!hash) {
    warn(kZIVHDataMissing);
    return false;
  }
  // The hash input is the 16 vendor bytes, then the opaque value, then the bundle attribute's
  // whole DER value including its tag and length bytes, not just its text.
  std::vector<uint8_t> input(facts.vendorID->begin(), facts.vendorID->end());
  input.insert(input.end(), opaque->begin(), opaque->end());
  input.insert(input.end(), bundle->begin(), bundle->end());
  auto digest = security::sha1(input);
  // A failed digest counts as a mismatch, and a stored hash whose length differs from the digest's
  // fails before any byte is compared.
  if (!digest || hash->size() != digest->size() || !std::equal(digest->begin(), digest->end(), hash->begin())) {
    warn(kZIVHDataDoesNotMatch);
    return false;
  }
  return true;
}

bool evaluateOriginalApplicationVersion(const ZIVReceiptAppFacts& facts, const ZIVReceiptFileReader& read) {
  // Simulator and sandbox answer YES without reading, unlike authenticity, which answers NO there.
  if (facts.simulator || facts.sandbox) return true;
  auto container = containerOf(read(), {kZIVVersionDataNil, kZIVVersionDataEmpty});
  if (!container) return false;
  auto attributes = decodeReceiptAttributeSet(container->content());
  const ZIVReceiptBytes* value = attributes ? attributes->first(receipt_attribute::kOriginalApplicationVersion) : nullptr;
  // A missing attribute is logged as too short, with size 0.
  if (!value || value->size() <= 2) {
    warn(kZIVVDataTooShort, static_cast<int64_t>(value ? value->size() : 0));
    return false;
  }
  if ((*value)[0] != kDerTagUTF8String) {
    warn(kZIVVDataByte0, static_cast<int64_t>((*value)[0]));
    return false;
  }
  auto text = derContentOfTag(*value, kDerTagUTF8String);
  if (!text) {
    ZIVMonitor::shared()->logWithLevel(kZIVVDataByte1, static_cast<int64_t>((*value)[1]),
                                       static_cast<int64_t>(value->size() - 2));
    return false;
  }
  // A mismatch, or an app without CFBundleVersion, returns NO without logging.
  return facts.bundleVersion && textOf(*text) == *facts.bundleVersion;
}

std::vector<ZIVInAppPurchaseItem> parseReceiptPurchaseItems(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return {};
  auto container = ZIVReceiptContainer::decode(bytes);
  if (!container) {
    warn(kZIVReceiptNotSignedContainer);
    return {};
  }
  auto attributes = decodeReceiptAttributeSet(container->content());
  // Unlike the evaluations, content that does not decode as an attribute SET returns empty without
  // logging.
  if (!attributes) return {};
  return purchaseItemsFromAttributes(*attributes);
}

ZIVReceiptFlags& ZIVReceiptFlags::shared() {
  // A function-local static, built on first use. The reader lambda reads the environment's receipt
  // path anew on each call, so the two flags each read the file on their own.
  static ZIVReceiptFlags flags(&ZIVReceiptAppFacts::current, [] { return readReceiptFile(ZIVAEU::appStoreRURL()); });
  return flags;
}

bool ZIVReceiptFlags::isReceiptAuthentic() {
  // call_once makes later callers wait for the first evaluation and then read authentic_ as it
  // wrote it; the facts are gathered fresh for each flag.
  std::call_once(authenticOnce_, [this] { authentic_ = evaluateReceiptAuthenticity(facts_(), read_); });
  return authentic_;
}

bool ZIVReceiptFlags::isOriginalApplicationVersion() {
  std::call_once(versionOnce_, [this] { originalVersion_ = evaluateOriginalApplicationVersion(facts_(), read_); });
  return originalVersion_;
}

bool isReceiptAuthentic() { return ZIVReceiptFlags::shared().isReceiptAuthentic(); }
bool isOriginalApplicationVersion() { return ZIVReceiptFlags::shared().isOriginalApplicationVersion(); }

}  // namespace analytics
