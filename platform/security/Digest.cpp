#include "platform/security/Digest.h"

#include <openssl/evp.h>

namespace security {

namespace {

template <size_t N>
std::optional<std::array<uint8_t, N>> digestOf(std::span<const uint8_t> bytes, const EVP_MD* algorithm) {
  std::array<uint8_t, N> digest{};
  unsigned int length = 0;
  // A null data pointer is fine for zero bytes, but give OpenSSL a valid one anyway.
  static const uint8_t kEmpty = 0;
  const uint8_t* data = bytes.empty() ? &kEmpty : bytes.data();
  if (algorithm == nullptr || EVP_Digest(data, bytes.size(), digest.data(), &length, algorithm, nullptr) != 1 ||
      length != N) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace

std::optional<MD5Digest> md5(std::span<const uint8_t> bytes) { return digestOf<kMD5DigestLength>(bytes, EVP_md5()); }

std::optional<SHA1Digest> sha1(std::span<const uint8_t> bytes) {
  return digestOf<kSHA1DigestLength>(bytes, EVP_sha1());
}

std::optional<SHA256Digest> sha256(std::span<const uint8_t> bytes) {
  return digestOf<kSHA256DigestLength>(bytes, EVP_sha256());
}

}  // namespace security
