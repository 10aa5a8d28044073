#include "platform/security/Digest.h"

#include <openssl/evp.h>

namespace security {

std::optional<MD5Digest> md5(std::span<const uint8_t> bytes) {
  MD5Digest digest{};
  unsigned int length = 0;
  // A null data pointer is fine for zero bytes, but give OpenSSL a valid one anyway.
  static const uint8_t kEmpty = 0;
  const uint8_t* data = bytes.empty() ? &kEmpty : bytes.data();
  if (EVP_Digest(data, bytes.size(), digest.data(), &length, EVP_md5(), nullptr) != 1 ||
      length != kMD5DigestLength) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace security
