/*
 * Fills 32 bytes from SecRandomCopyBytes and hex-encodes them in lower case, returning an empty
 * string when the source reports failure.
 */
#include "platform/web/RandomToken.h"

#include <array>
#include <cstdint>

#include "platform/foundation/Hex.h"
#include "platform/security/RandomSource.h"

namespace web {

std::string randomToken() {
  std::array<uint8_t, 32> bytes{};
  if (security::SecRandomCopyBytes(bytes.size(), bytes.data()) != security::errSecSuccess) return "";
  return foundation::hexEncode(bytes, foundation::HexCase::Lower);
}

}  // namespace web
