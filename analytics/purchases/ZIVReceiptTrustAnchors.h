#pragma once

#include <filesystem>
#include <memory>
#include <span>

struct x509_store_st;

namespace analytics {

// The certificates a receipt's signer must chain to. Immutable once made; shared
// between threads (verification only reads it).
class ZIVReceiptTrustAnchors {
 public:
  // Every PEM certificate in `pem`; nullptr when there is none.
  static std::shared_ptr<const ZIVReceiptTrustAnchors> fromPEM(std::span<const uint8_t> pem);
  // fromPEM of the file's bytes; nullptr when it cannot be read or holds no certificate.
  static std::shared_ptr<const ZIVReceiptTrustAnchors> fromFile(const std::filesystem::path& path);

  ~ZIVReceiptTrustAnchors();
  ZIVReceiptTrustAnchors(const ZIVReceiptTrustAnchors&) = delete;
  ZIVReceiptTrustAnchors& operator=(const ZIVReceiptTrustAnchors&) = delete;

  // The OpenSSL store holding the anchors, set up for receipts (any purpose, no time
  // check). Owned by this object.
  x509_store_st* store() const { return store_; }

 private:
  explicit ZIVReceiptTrustAnchors(x509_store_st* store) : store_(store) {}
  x509_store_st* store_;
};

}  // namespace analytics
