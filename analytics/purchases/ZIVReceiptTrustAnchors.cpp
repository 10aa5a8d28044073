/*
 * Builds an OpenSSL X509 store from the PEM certificates in a buffer or a file and sets it up for
 * receipt checks. The store is handed out behind a shared pointer to const, and the destructor
 * frees it when the last holder lets go.
 */
#include "analytics/purchases/ZIVReceiptTrustAnchors.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace analytics {

std::shared_ptr<const ZIVReceiptTrustAnchors> ZIVReceiptTrustAnchors::fromPEM(std::span<const uint8_t> pem) {
  // BIO_new_mem_buf takes an int length, so buffers longer than the int maximum are refused rather
  // than cut short.
  if (pem.empty() || pem.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return nullptr;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return nullptr;
  X509_STORE* store = X509_STORE_new();
  int count = 0;
  // If X509_STORE_new fails, the loop is skipped and the null store is caught after the BIO is
  // freed.
  while (store) {
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    if (!cert) break;
    // The store takes its own reference to an added certificate, so the local one is freed on each
    // pass; failed adds are not counted.
    if (X509_STORE_add_cert(store, cert) == 1) ++count;
    X509_free(cert);
  }
  BIO_free(bio);
  ERR_clear_error();  // the read that ends the loop leaves "no start line"
  if (!store) return nullptr;
  if (count == 0) {
    X509_STORE_free(store);
    return nullptr;
  }
  X509_STORE_set_purpose(store, X509_PURPOSE_ANY);
  X509_STORE_set_flags(store, X509_V_FLAG_NO_CHECK_TIME);
  return std::shared_ptr<const ZIVReceiptTrustAnchors>(new ZIVReceiptTrustAnchors(store));
}

std::shared_ptr<const ZIVReceiptTrustAnchors> ZIVReceiptTrustAnchors::fromFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return nullptr;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return fromPEM(bytes);
}

ZIVReceiptTrustAnchors::~ZIVReceiptTrustAnchors() { X509_STORE_free(store_); }

}  // namespace analytics
