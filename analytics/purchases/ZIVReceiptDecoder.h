#pragma once

// The store receipt as the signed container it is: a DER CMS ContentInfo of signed data
// whose attached content is a SET OF ReceiptAttribute ::= SEQUENCE { type INTEGER,
// version INTEGER, value OCTET STRING }. Decoded with OpenSSL; nothing here reads files
// or looks at the process.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analytics/purchases/ZIVInAppPurchaseItem.h"
#include "analytics/purchases/ZIVReceiptTrustAnchors.h"

namespace analytics {

// Attribute types of the receipt and of a purchase record.
namespace receipt_attribute {
inline constexpr int64_t kBundleIdentifier = 2;
inline constexpr int64_t kOpaqueValue = 4;
inline constexpr int64_t kReceiptHash = 5;
inline constexpr int64_t kPurchaseRecord = 17;
inline constexpr int64_t kOriginalApplicationVersion = 19;
inline constexpr int64_t kProductID = 1702;
inline constexpr int64_t kTransactionID = 1703;
inline constexpr int64_t kPurchaseDate = 1704;
inline constexpr int64_t kOriginalTransactionID = 1705;
inline constexpr int64_t kOriginalPurchaseDate = 1706;
inline constexpr int64_t kPurchaseType = 1707;
inline constexpr int64_t kSubscriptionExpirationDate = 1708;
inline constexpr int64_t kWebOrderLineItemID = 1711;
inline constexpr int64_t kCancellationDate = 1712;
inline constexpr int64_t kFreeTrial = 1713;
inline constexpr int64_t kIntroductoryOffer = 1719;
}  // namespace receipt_attribute

// Universal tags of the inner values.
inline constexpr int kDerTagInteger = 0x02;
inline constexpr int kDerTagUTF8String = 0x0C;
inline constexpr int kDerTagIA5String = 0x16;

// Bytes of a decoded receipt, viewed where the decoder keeps them.
using ZIVReceiptBytes = std::span<const uint8_t>;

// One attribute: its type (-1 when the INTEGER does not fit 64 bits) and the content of its
// OCTET STRING (itself a DER object), valid while the ZIVReceiptAttributes holding it lives.
struct ZIVReceiptAttribute {
  int64_t type = -1;
  ZIVReceiptBytes value;
};

// The attributes of one SET, in encoding order. Move-only: it owns the decoded SET whose
// bytes the attributes view, so that reading a receipt copies no attribute.
class ZIVReceiptAttributes {
 public:
  using Storage = std::unique_ptr<void, void (*)(void*)>;
  ZIVReceiptAttributes(std::vector<ZIVReceiptAttribute> attributes, Storage storage)
      : attributes_(std::move(attributes)), storage_(std::move(storage)) {}
  // The value of the first attribute of `type`; nothing when there is none or it is empty.
  const ZIVReceiptBytes* first(int64_t type) const;
  const std::vector<ZIVReceiptAttribute>& all() const { return attributes_; }

 private:
  std::vector<ZIVReceiptAttribute> attributes_;
  Storage storage_;
};

// `bytes` decoded as a DER SET OF ReceiptAttribute filling them exactly; nothing when they
// are anything else.
std::optional<ZIVReceiptAttributes> decodeReceiptAttributeSet(std::span<const uint8_t> bytes);

// The content of `value` when it is exactly one primitive universal DER object of `tag`;
// nothing otherwise.
std::optional<std::span<const uint8_t>> derContentOfTag(std::span<const uint8_t> value, int tag);

// The bytes of `content` as text, unchecked.
std::string textOf(std::span<const uint8_t> content);

// A decoded container. Move-only; owns the OpenSSL structure.
class ZIVReceiptContainer {
 public:
  // `bytes` as a CMS ContentInfo of signed data with attached content of type data,
  // filling them exactly; nothing otherwise.
  static std::optional<ZIVReceiptContainer> decode(std::span<const uint8_t> bytes);

  // The attached content (the receipt's attribute SET).
  std::span<const uint8_t> content() const { return content_; }
  // Whether a signer's signature over the content verifies, its certificate chaining (with
  // the container's own certificates as intermediates) to one of `anchors`. Any key usage
  // is accepted and validity periods are not checked: a receipt is signed once and kept
  // for years. On failure `reason` gets OpenSSL's first error text.
  [[nodiscard]] bool verify(const ZIVReceiptTrustAnchors& anchors, std::string* reason) const;

  ZIVReceiptContainer(ZIVReceiptContainer&&) noexcept;
  ZIVReceiptContainer& operator=(ZIVReceiptContainer&&) noexcept;
  ~ZIVReceiptContainer();

 private:
  struct Handle;
  explicit ZIVReceiptContainer(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
  std::span<const uint8_t> content_;
};

// Every purchase record (type 17) of `attributes` that has a product ID, in order. A
// record that is not a SET of attributes is skipped (5/kZIVPurchaseRecordCannotRead); a field whose value has
// another form than its type's stays unset (8/kZIVPurchaseRecordFieldUnexpected); free-trial and introductory-offer
// bytes other than 0 and 1 read NO (5/kZIVSubdataFTUnexpectedValue, 5/kZIVSubdataIOUnexpectedValue).
std::vector<ZIVInAppPurchaseItem> purchaseItemsFromAttributes(const ZIVReceiptAttributes& attributes);

}  // namespace analytics
