#pragma once

// Store receipts made by the tests at run time (no receipt bytes are kept in the tree): a
// DER writer for attributes, SETs, INTEGERs of any width and strings with short or
// long-form lengths; a signer over a test authority's leaf (TestCertificates.h); a
// Receipt builder that takes the app facts and computes the device hash, so a case states
// only what it breaks; tampering helpers.

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestCertificates.h"

namespace testsupport {

using Bytes = std::vector<uint8_t>;

namespace der {

// A DER length; `longForm` writes even short lengths in the long form (0x81 nn).
inline Bytes length(size_t n, bool longForm = false) {
  if (n < 128 && !longForm) return {static_cast<uint8_t>(n)};
  Bytes digits;
  for (size_t rest = n; rest > 0 || digits.empty(); rest >>= 8) digits.insert(digits.begin(), static_cast<uint8_t>(rest));
  Bytes out{static_cast<uint8_t>(0x80 | digits.size())};
  out.insert(out.end(), digits.begin(), digits.end());
  return out;
}

inline Bytes tlv(uint8_t tag, const Bytes& content, bool longForm = false) {
  Bytes out{tag};
  Bytes len = length(content.size(), longForm);
  out.insert(out.end(), len.begin(), len.end());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

inline Bytes text(const std::string& value) { return Bytes(value.begin(), value.end()); }

// The minimal two's-complement INTEGER of `value`.
inline Bytes integer(int64_t value) {
  Bytes content;
  for (int shift = 56; shift >= 0; shift -= 8) content.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> shift));
  while (content.size() > 1 && ((content[0] == 0 && !(content[1] & 0x80)) || (content[0] == 0xFF && (content[1] & 0x80)))) {
    content.erase(content.begin());
  }
  return tlv(0x02, content);
}
// An INTEGER with exactly these content bytes (any width).
inline Bytes integerBytes(const Bytes& content) { return tlv(0x02, content); }
inline Bytes utf8(const std::string& value, bool longForm = false) { return tlv(0x0C, text(value), longForm); }
inline Bytes ia5(const std::string& value, bool longForm = false) { return tlv(0x16, text(value), longForm); }
inline Bytes octets(const Bytes& content, bool longForm = false) { return tlv(0x04, content, longForm); }

inline Bytes concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
inline Bytes sequence(const std::vector<Bytes>& parts, bool longForm = false) { return tlv(0x30, concat(parts), longForm); }
// A SET OF in the given order (receipts keep their own order).
inline Bytes set(const std::vector<Bytes>& parts, bool longForm = false) { return tlv(0x31, concat(parts), longForm); }

// ReceiptAttribute ::= SEQUENCE { type INTEGER, version INTEGER, value OCTET STRING }.
inline Bytes attribute(int64_t type, const Bytes& value, bool longForm = false) {
  return sequence({integer(type), integer(1), octets(value, longForm)}, longForm);
}

}  // namespace der

// One purchase record: its attributes in order. Helpers add the fields in their usual
// encodings; `raw` adds any value.
struct PurchaseRecord {
  std::vector<std::pair<int64_t, Bytes>> fields;

  PurchaseRecord& raw(int64_t type, Bytes value) {
    fields.emplace_back(type, std::move(value));
    return *this;
  }
  PurchaseRecord& productID(const std::string& v) { return raw(1702, der::utf8(v)); }
  PurchaseRecord& transactionID(const std::string& v) { return raw(1703, der::utf8(v)); }
  PurchaseRecord& purchaseDate(const std::string& v) { return raw(1704, der::ia5(v)); }
  PurchaseRecord& originalTransactionID(const std::string& v) { return raw(1705, der::utf8(v)); }
  PurchaseRecord& originalPurchaseDate(const std::string& v) { return raw(1706, der::ia5(v)); }
  PurchaseRecord& purchaseType(uint8_t v) { return raw(1707, der::integerBytes({v})); }
  PurchaseRecord& expirationDate(const std::string& v) { return raw(1708, der::ia5(v)); }
  PurchaseRecord& webOrderLineItemID(int64_t v) { return raw(1711, der::integer(v)); }
  PurchaseRecord& cancellationDate(const std::string& v) { return raw(1712, der::ia5(v)); }
  PurchaseRecord& freeTrial(uint8_t v) { return raw(1713, der::integerBytes({v})); }
  PurchaseRecord& introductoryOffer(uint8_t v) { return raw(1719, der::integerBytes({v})); }

  Bytes encode() const {
    std::vector<Bytes> attributes;
    for (const auto& [type, value] : fields) attributes.push_back(der::attribute(type, value));
    return der::set(attributes);
  }
};

// A receipt's content for an app: the bundle ID, version, opaque value and records, with
// the device hash computed from the vendor ID. Each member may be changed or dropped.
struct Receipt {
  std::array<uint8_t, 16> vendorID{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                   0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};
  // The app a receipt is made for by default.
  static constexpr const char* kBundleIdentifier = "com.example.tallify";
  static constexpr const char* kBundleVersion = "42";

  std::optional<Bytes> bundleValue = der::utf8(kBundleIdentifier);
  std::optional<Bytes> versionValue = der::utf8(kBundleVersion);
  std::optional<Bytes> opaqueValue = Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04};
  bool includeHash = true;
  std::optional<std::array<uint8_t, 16>> hashVendorID;  // another device's hash when set
  std::vector<PurchaseRecord> records{PurchaseRecord().productID("gold").transactionID("1000").originalTransactionID("1000")};
  std::vector<Bytes> extraAttributes;  // whole attributes added at the end

  static constexpr const char* kVendorUUID = "10213243-5465-7687-98A9-BACBDCEDFE0F";

  Bytes hash() const {
    Bytes input;
    const auto& vendor = hashVendorID ? *hashVendorID : vendorID;
    input.insert(input.end(), vendor.begin(), vendor.end());
    if (opaqueValue) input.insert(input.end(), opaqueValue->begin(), opaqueValue->end());
    if (bundleValue) input.insert(input.end(), bundleValue->begin(), bundleValue->end());
    Bytes digest(SHA_DIGEST_LENGTH);
    unsigned int size = 0;
    EVP_Digest(input.data(), input.size(), digest.data(), &size, EVP_sha1(), nullptr);
    return digest;
  }

  Bytes content() const {
    std::vector<Bytes> attributes;
    if (bundleValue) attributes.push_back(der::attribute(2, *bundleValue));
    if (versionValue) attributes.push_back(der::attribute(19, *versionValue));
    if (opaqueValue) attributes.push_back(der::attribute(4, *opaqueValue));
    if (includeHash) attributes.push_back(der::attribute(5, hash()));
    for (const auto& record : records) attributes.push_back(der::attribute(17, record.encode()));
    attributes.insert(attributes.end(), extraAttributes.begin(), extraAttributes.end());
    return der::set(attributes);
  }
};

struct CmsFree {
  void operator()(CMS_ContentInfo* cms) const { CMS_ContentInfo_free(cms); }
};

// A test authority with a leaf it signed, and the DER of a signed container of any content.
struct ReceiptSigner {
  Identity authority = makeIdentity("Tallify Receipt Test CA", nullptr, "");
  Identity leaf = makeIdentity("Tallify Receipt Signer", &authority, "DNS:receipts.example");

  // An expired leaf of the same authority.
  static Identity expiredLeaf(const Identity& authority) {
    return makeIdentity("Expired Receipt Signer", &authority, "DNS:receipts.example", -7200, -3600);
  }

  // The authority as PEM text (what a trust-anchor file holds).
  std::string authorityPEM() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, authority.cert.get());
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(size));
    BIO_free(bio);
    return pem;
  }

  Bytes sign(const Bytes& content) const { return signWith(content, leaf); }

  // `content` signed by `signer` (its certificate inside), attached, binary.
  static Bytes signWith(const Bytes& content, const Identity& signer) {
    BIO* data = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(
        CMS_sign(signer.cert.get(), signer.key.get(), nullptr, data, CMS_BINARY));
    BIO_free(data);
    if (!cms) throw std::runtime_error("CMS_sign");
    return toDer(cms.get());
  }

  // A signed-data container of `content` with no signer and no certificate at all, written
  // by hand (OpenSSL will not finish one).
  static Bytes withoutSigner(const Bytes& content) {
    const Bytes signedDataOid{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
    const Bytes dataOid{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
    Bytes encapsulated = der::sequence({dataOid, der::tlv(0xA0, der::octets(content))});
    Bytes signedData = der::sequence({der::integer(1), der::set({}), encapsulated, der::set({})});
    return der::sequence({signedDataOid, der::tlv(0xA0, signedData)});
  }

  static Bytes toDer(CMS_ContentInfo* cms) {
    unsigned char* out = nullptr;
    int size = i2d_CMS_ContentInfo(cms, &out);
    if (size <= 0) throw std::runtime_error("i2d_CMS_ContentInfo");
    Bytes bytes(out, out + size);
    OPENSSL_free(out);
    return bytes;
  }
};

// Tampering: the container with the first occurrence of `content` flipped at `offset`
// (a byte of the signed content changes, the signature stays).
inline Bytes flipContentByte(Bytes container, const Bytes& content, size_t offset) {
  auto found = std::search(container.begin(), container.end(), content.begin(), content.end());
  if (found == container.end()) throw std::runtime_error("content not in container");
  *(found + static_cast<std::ptrdiff_t>(offset)) ^= 0x01;
  return container;
}

inline Bytes truncated(const Bytes& bytes, size_t size) { return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)); }

}  // namespace testsupport
