#pragma once

// The store receipt reader: whether the receipt belongs to this device and this
// application (authenticity), whether the running build is the one first obtained
// (original application version), and the receipt's purchase records.
//
// The evaluations are pure functions over given facts and a file reader (for tests, the
// fuzz target and the benchmark); ZIVReceiptFlags computes each flag once from the
// process's facts. Every failure logs at level 5 through the process's monitor and ends
// in NO; nothing is raised.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analytics/purchases/ZIVInAppPurchaseItem.h"
#include "analytics/purchases/ZIVReceiptTrustAnchors.h"

namespace analytics {

// Receipt files longer than this are not read.
inline constexpr uint64_t kMaxReceiptFileLength = 16ull * 1024 * 1024;

// What reading the receipt file gave.
struct ZIVReceiptFile {
  enum class State { Missing, TooLarge, Read };
  State state = State::Missing;
  uint64_t length = 0;        // the file's length (also when too large)
  std::vector<uint8_t> bytes;  // State::Read only

  static ZIVReceiptFile ofBytes(std::vector<uint8_t> bytes) {
    uint64_t length = bytes.size();
    return {State::Read, length, std::move(bytes)};
  }
};

// Reads the file at `path` (links followed) as foundation::readSettingsFile reads, never
// waiting on it: Missing when there is no path or no readable regular file (a FIFO, a
// device or a folder counts as missing), TooLarge (nothing kept) above
// kMaxReceiptFileLength, also for a file that grows beyond it as it is read.
ZIVReceiptFile readReceiptFile(const std::optional<std::filesystem::path>& path);
using ZIVReceiptFileReader = std::function<ZIVReceiptFile()>;

// The facts of the running application the receipt is judged against.
struct ZIVReceiptAppFacts {
  bool simulator = false;
  bool sandbox = false;
  std::optional<std::array<uint8_t, 16>> vendorID;  // the platform's, as 16 raw bytes
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> bundleVersion;  // CFBundleVersion
  std::shared_ptr<const ZIVReceiptTrustAnchors> trustAnchors;  // null: none loaded

  // The process's facts: the environment's simulator and sandbox answers, its vendor ID,
  // the main bundle's identifier and version, and the anchors of the resource
  // "ReceiptTrustAnchors.pem".
  static ZIVReceiptAppFacts current();
};

// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" as 16 bytes; nothing for any other text.
std::optional<std::array<uint8_t, 16>> uuidBytes(const std::string& text);

// Whether the receipt is authentic for these facts. NO with the first failing test: a
// simulator (kZIVParsedDataOnSimulator), a sandbox receipt (kZIVParsedDataSandbox), no file (kZIVParsedDataNil), an empty one (kZIVParsedDataEmpty), one
// too large (kZIVReceiptFileTooLarge), not a signed container (kZIVReceiptNotSignedContainer), no trust anchors (kZIVNoReceiptTrustAnchors), a signature
// that does not verify under them (kZIVReceiptSignatureNotValid), no vendor ID (kZIVDeviceIDDataNil), a bundle-ID attribute that
// is malformed (39019-39021) or names another bundle (kZIVBDataDoesNotMatch), no purchase record (kZIVIDataMissing),
// no opaque value, bundle ID or hash (39015-39017), a hash other than SHA-1(vendor ID,
// opaque value, bundle-ID attribute) (kZIVHDataDoesNotMatch). `read` is called at most once, never on a
// simulator or with a sandbox receipt.
bool evaluateReceiptAuthenticity(const ZIVReceiptAppFacts& facts, const ZIVReceiptFileReader& read);

// Whether the receipt's original application version equals the bundle's version. YES on
// a simulator or with a sandbox receipt without reading; NO with no file (kZIVVersionDataNil), an empty
// one (kZIVVersionDataEmpty), one too large (kZIVReceiptFileTooLarge), not a container (kZIVReceiptNotSignedContainer), a missing or short value
// (kZIVVDataTooShort), a value that is not one UTF8String (kZIVVDataByte0, kZIVVDataByte1). The signature is not
// checked: the flag only annotates the first-open event.
bool evaluateOriginalApplicationVersion(const ZIVReceiptAppFacts& facts, const ZIVReceiptFileReader& read);

// The purchase records of the receipt `bytes` that have a product ID, in receipt order,
// whether or not the signature verifies; empty for empty bytes or anything that is not a
// receipt container (kZIVReceiptNotSignedContainer).
std::vector<ZIVInAppPurchaseItem> parseReceiptPurchaseItems(std::span<const uint8_t> bytes);

// The two flags, each computed at most once per object under std::call_once on the first
// caller's thread (later callers wait, then read). Thread-safe.
class ZIVReceiptFlags {
 public:
  ZIVReceiptFlags(std::function<ZIVReceiptAppFacts()> facts, ZIVReceiptFileReader read)
      : facts_(std::move(facts)), read_(std::move(read)) {}

  // The process's flags over ZIVReceiptAppFacts::current() and the receipt file the
  // environment names.
  static ZIVReceiptFlags& shared();

  bool isReceiptAuthentic();
  bool isOriginalApplicationVersion();

 private:
  std::function<ZIVReceiptAppFacts()> facts_;
  ZIVReceiptFileReader read_;
  std::once_flag authenticOnce_;
  std::once_flag versionOnce_;
  bool authentic_ = false;
  bool originalVersion_ = false;
};

// The process's flags: ZIVReceiptFlags::shared()'s.
bool isReceiptAuthentic();
bool isOriginalApplicationVersion();

}  // namespace analytics
