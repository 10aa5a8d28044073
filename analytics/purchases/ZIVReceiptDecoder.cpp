/*
 * Decodes a signed receipt in stages. ZIVReceiptContainer::decode parses the CMS wrapper and
 * exposes its embedded content, and verify checks the signature against the given trust anchors.
 * decodeReceiptAttributeSet parses a DER SET of (type, version, value) sequences into
 * ZIVReceiptAttributes. purchaseItemsFromAttributes decodes each purchase-record attribute as
 * another such set and maps its fields into a ZIVInAppPurchaseItem. The returned views point into
 * buffers owned by OpenSSL objects, so each view is valid only while its container or attribute
 * set lives. OpenSSL's error queue is cleared after failing calls so later calls start clean.
 */
#include "analytics/purchases/ZIVReceiptDecoder.h"

#include <openssl/asn1.h>
#include <openssl/asn1t.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/safestack.h>

#include <algorithm>
#include <limits>

#include "analytics/config/ZIVDigest.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"

// The receipt's attribute SET as OpenSSL ASN.1 templates. The macros expand to C-style
// casts and aggregate initialisers that the warnings of this build would otherwise flag.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wcast-qual"

extern "C" {

// The layout the templates below fill; the decoder allocates each field, and freeAttributes frees
// them together with the whole set.
typedef struct TallifyReceiptAttribute_st {
  ASN1_INTEGER* type;
  ASN1_INTEGER* version;
  ASN1_OCTET_STRING* value;
} TALLIFY_RECEIPT_ATTRIBUTE;

DECLARE_ASN1_ITEM(TALLIFY_RECEIPT_ATTRIBUTE)
DECLARE_ASN1_ITEM(TALLIFY_RECEIPT_ATTRIBUTES)

}  // extern "C"

// The fields are decoded in this order, each with its universal tag; a member of any other type
// makes the whole decode fail.
ASN1_SEQUENCE(TALLIFY_RECEIPT_ATTRIBUTE) = {
    ASN1_SIMPLE(TALLIFY_RECEIPT_ATTRIBUTE, type, ASN1_INTEGER),
    ASN1_SIMPLE(TALLIFY_RECEIPT_ATTRIBUTE, version, ASN1_INTEGER),
    ASN1_SIMPLE(TALLIFY_RECEIPT_ATTRIBUTE, value, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(TALLIFY_RECEIPT_ATTRIBUTE)

DEFINE_STACK_OF(TALLIFY_RECEIPT_ATTRIBUTE)
typedef STACK_OF(TALLIFY_RECEIPT_ATTRIBUTE) TALLIFY_RECEIPT_ATTRIBUTES;

// The top-level item is a SET OF the sequence above; the decoder yields a stack in the order the
// elements were encoded.
ASN1_ITEM_TEMPLATE(TALLIFY_RECEIPT_ATTRIBUTES) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SET_OF, 0, TALLIFY_RECEIPT_ATTRIBUTES, TALLIFY_RECEIPT_ATTRIBUTE)
ASN1_ITEM_TEMPLATE_END(TALLIFY_RECEIPT_ATTRIBUTES)

namespace {

// Advances *cursor past the bytes consumed; returns null on malformed input.
TALLIFY_RECEIPT_ATTRIBUTES* d2iAttributes(const unsigned char** cursor, long length) {
  return reinterpret_cast<TALLIFY_RECEIPT_ATTRIBUTES*>(
      ASN1_item_d2i(nullptr, cursor, length, ASN1_ITEM_rptr(TALLIFY_RECEIPT_ATTRIBUTES)));
}

void freeAttributes(TALLIFY_RECEIPT_ATTRIBUTES* attributes) {
  ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(attributes), ASN1_ITEM_rptr(TALLIFY_RECEIPT_ATTRIBUTES));
}

}  // namespace

#pragma GCC diagnostic pop

namespace analytics {

namespace {

// Returns nothing when the type is absent or its value is empty, when the value is not a single
// primitive of `tag` that fills it exactly (this case is logged), or when the content is empty.
std::optional<std::string> stringField(const ZIVReceiptAttributes& record, int64_t type, int tag) {
  const auto* value = record.first(type);
  if (!value) return std::nullopt;
  auto content = derContentOfTag(*value, tag);
  if (!content) {
    monitor().logWithLevel(kZIVPurchaseRecordFieldUnexpected, type);
    return std::nullopt;
  }
  if (content->empty()) return std::nullopt;  // an empty text is no value
  return textOf(*content);
}

// The one content byte of an INTEGER field; nothing (8/kZIVPurchaseRecordFieldUnexpected) for any other form.
std::optional<uint8_t> byteField(const ZIVReceiptAttributes& record, int64_t type) {
  const auto* value = record.first(type);
  if (!value) return std::nullopt;
  auto content = derContentOfTag(*value, kDerTagInteger);
  if (!content || content->size() != 1) {
    monitor().logWithLevel(kZIVPurchaseRecordFieldUnexpected, type);
    return std::nullopt;
  }
  // Returns the raw byte: the content 01 gives 1, while an integer that needs two content bytes,
  // such as 00 80, is refused.
  return (*content)[0];
}

bool flagField(const ZIVReceiptAttributes& record, int64_t type, const ZIVLogCode& code) {
  auto byte = byteField(record, type);
  if (!byte) return false;
  // Only 0 and 1 are valid flags; any other byte is logged with its value and read as false.
  if (*byte > 1) {
    monitor().logWithLevel(code, static_cast<int64_t>(*byte));
    return false;
  }
  return *byte == 1;
}

ZIVInAppPurchaseItem itemOf(const ZIVReceiptAttributes& record) {
  namespace type = receipt_attribute;
  ZIVInAppPurchaseItem item;
  item.productID = stringField(record, type::kProductID, kDerTagUTF8String);
  item.transactionID = stringField(record, type::kTransactionID, kDerTagUTF8String);
  item.originalTransactionID = stringField(record, type::kOriginalTransactionID, kDerTagUTF8String);
  item.subscriptionExpirationDateIA5String =
      stringField(record, type::kSubscriptionExpirationDate, kDerTagIA5String);
  item.freeTrial = flagField(record, type::kFreeTrial, kZIVSubdataFTUnexpectedValue);
  item.introductoryOffer = flagField(record, type::kIntroductoryOffer, kZIVSubdataIOUnexpectedValue);
  // A purchase type that does not decode leaves the field empty.
  if (auto byte = byteField(record, type::kPurchaseType)) item.purchaseType = *byte;
  if (const auto* value = record.first(type::kWebOrderLineItemID)) {
    auto content = derContentOfTag(*value, kDerTagInteger);
    if (!content) {
      monitor().logWithLevel(kZIVPurchaseRecordFieldUnexpected, type::kWebOrderLineItemID);
    } else if (uint64_t number = static_cast<uint64_t>(ziv_64LeastSignificantBits(*content)); number != 0) {
      item.webOrderLineItemID = number;
    }
  }
  item.purchaseDateIA5String = stringField(record, type::kPurchaseDate, kDerTagIA5String);
  item.originalPurchaseDateIA5String = stringField(record, type::kOriginalPurchaseDate, kDerTagIA5String);
  item.cancellationDateIA5String = stringField(record, type::kCancellationDate, kDerTagIA5String);
  return item;
}

}  // namespace

std::string textOf(std::span<const uint8_t> content) {
  return std::string(reinterpret_cast<const char*>(content.data()), content.size());
}

const ZIVReceiptBytes* ZIVReceiptAttributes::first(int64_t type) const {
  for (const auto& attribute : attributes_) {
    // Stops at the first attribute of the given type even when its value is empty, so a later
    // non-empty duplicate is never seen.
    if (attribute.type == type) return attribute.value.empty() ? nullptr : &attribute.value;
  }
  return nullptr;
}

std::optional<ZIVReceiptAttributes> decodeReceiptAttributeSet(std::span<const uint8_t> bytes) {
  // The size limit keeps the cast to OpenSSL's long length from overflowing.
  if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<long>::max())) return std::nullopt;
  const unsigned char* cursor = bytes.data();
  TALLIFY_RECEIPT_ATTRIBUTES* decoded = d2iAttributes(&cursor, static_cast<long>(bytes.size()));
  if (!decoded) {
    ERR_clear_error();
    return std::nullopt;
  }
  ZIVReceiptAttributes::Storage storage(decoded,
                                        [](void* set) { freeAttributes(static_cast<TALLIFY_RECEIPT_ATTRIBUTES*>(set)); });
  // Trailing bytes after the SET reject the whole input; on this return, storage frees the decoded
  // set.
  if (cursor != bytes.data() + bytes.size()) {
    ERR_clear_error();
    return std::nullopt;
  }
  // One vector for the SET; each value is a view of the OCTET STRING the decoder holds.
  std::vector<ZIVReceiptAttribute> attributes;
  int count = sk_TALLIFY_RECEIPT_ATTRIBUTE_num(decoded);
  attributes.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const TALLIFY_RECEIPT_ATTRIBUTE* attribute = sk_TALLIFY_RECEIPT_ATTRIBUTE_value(decoded, i);
    int64_t type = 0;
    // A type that does not fit in int64 is stored as -1.
    const bool fits = ASN1_INTEGER_get_int64(&type, attribute->type) == 1;
    attributes.push_back({fits ? type : -1, ZIVReceiptBytes(ASN1_STRING_get0_data(attribute->value),
                                                            static_cast<size_t>(ASN1_STRING_length(attribute->value)))});
  }
  ERR_clear_error();
  return ZIVReceiptAttributes(std::move(attributes), std::move(storage));
}

std::optional<std::span<const uint8_t>> derContentOfTag(std::span<const uint8_t> value, int tag) {
  if (value.empty() || value.size() > static_cast<size_t>(std::numeric_limits<long>::max())) return std::nullopt;
  const unsigned char* cursor = value.data();
  long length = 0;
  int foundTag = 0;
  int foundClass = 0;
  int flags = ASN1_get_object(&cursor, &length, &foundTag, &foundClass, static_cast<long>(value.size()));
  if (flags != 0) {  // an error (0x80), a constructed or an indefinite-length object
    ERR_clear_error();
    return std::nullopt;
  }
  // Only a universal-class object with the requested tag is accepted.
  if (foundClass != V_ASN1_UNIVERSAL || foundTag != tag) return std::nullopt;
  size_t offset = static_cast<size_t>(cursor - value.data());
  // The object must fill the value exactly, so trailing bytes after it reject the field.
  if (length < 0 || offset + static_cast<size_t>(length) != value.size()) return std::nullopt;
  return value.subspan(offset);
}

struct ZIVReceiptContainer::Handle {
  CMS_ContentInfo* cms = nullptr;
  ~Handle() { CMS_ContentInfo_free(cms); }
};

ZIVReceiptContainer::ZIVReceiptContainer(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ZIVReceiptContainer::ZIVReceiptContainer(ZIVReceiptContainer&&) noexcept = default;
ZIVReceiptContainer& ZIVReceiptContainer::operator=(ZIVReceiptContainer&&) noexcept = default;
ZIVReceiptContainer::~ZIVReceiptContainer() = default;

std::optional<ZIVReceiptContainer> ZIVReceiptContainer::decode(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<long>::max())) return std::nullopt;
  auto handle = std::make_unique<Handle>();
  const unsigned char* cursor = bytes.data();
  handle->cms = d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(bytes.size()));
  // The input is rejected if bytes follow the CMS structure, or if it is anything other than
  // signed data wrapping plain data.
  bool whole = handle->cms && cursor == bytes.data() + bytes.size();
  if (!whole || OBJ_obj2nid(CMS_get0_type(handle->cms)) != NID_pkcs7_signed ||
      OBJ_obj2nid(CMS_get0_eContentType(handle->cms)) != NID_pkcs7_data) {
    ERR_clear_error();
    return std::nullopt;
  }
  ASN1_OCTET_STRING** content = CMS_get0_content(handle->cms);
  if (!content || !*content) {  // detached content
    ERR_clear_error();
    return std::nullopt;
  }
  const unsigned char* data = ASN1_STRING_get0_data(*content);
  std::span<const uint8_t> view(data, static_cast<size_t>(ASN1_STRING_length(*content)));
  ZIVReceiptContainer container(std::move(handle));
  // The view points into the CMS object the container now owns, so it stays valid as long as the
  // container does.
  container.content_ = view;
  return container;
}

bool ZIVReceiptContainer::verify(const ZIVReceiptTrustAnchors& anchors, std::string* reason) const {
  ERR_clear_error();
  // With no certificate list and no detached data, signer certificates come from the CMS structure
  // and the embedded content is verified; CMS_BINARY disables text translation of the content.
  if (CMS_verify(handle_->cms, nullptr, anchors.store(), nullptr, nullptr, CMS_BINARY) == 1) {
    ERR_clear_error();
    return true;
  }
  // Only the earliest queued error is reported; an empty queue gives "unknown".
  unsigned long code = ERR_get_error();
  if (reason) {
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    *reason = code ? text : "unknown";
  }
  ERR_clear_error();
  return false;
}

std::vector<ZIVInAppPurchaseItem> purchaseItemsFromAttributes(const ZIVReceiptAttributes& attributes) {
  std::vector<ZIVInAppPurchaseItem> items;
  // The count includes empty purchase-record attributes, so the reservation can exceed the final
  // size.
  items.reserve(static_cast<size_t>(std::count_if(attributes.all().begin(), attributes.all().end(), [](const auto& a) {
    return a.type == receipt_attribute::kPurchaseRecord;
  })));
  for (const auto& attribute : attributes.all()) {
    // Records that fail to decode are logged and skipped; records without a product ID are dropped
    // without a log.
    if (attribute.type != receipt_attribute::kPurchaseRecord || attribute.value.empty()) continue;
    auto record = decodeReceiptAttributeSet(attribute.value);
    if (!record) {
      monitor().logWithLevel(kZIVPurchaseRecordCannotRead);
      continue;
    }
    auto item = itemOf(*record);
    if (item.productID) items.push_back(std::move(item));
  }
  return items;
}

}  // namespace analytics
