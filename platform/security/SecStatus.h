#pragma once

#include <cstdint>

namespace security {

// Result codes of the security calls, with the platform's numbering so that callers can
// compare against the values they know.
using OSStatus = int32_t;

inline constexpr OSStatus errSecSuccess = 0;
// A bad argument (an empty query, an item without a value).
inline constexpr OSStatus errSecParam = -50;
// The store could not be read or written.
inline constexpr OSStatus errSecIO = -36;
// No randomness could be had.
inline constexpr OSStatus errSecAllocate = -108;
// An item with the same service and account exists already.
inline constexpr OSStatus errSecDuplicateItem = -25299;
// No item matches the query.
inline constexpr OSStatus errSecItemNotFound = -25300;
// The store cannot be used now (another program held its lock the whole wait): nothing was
// read or changed, and whether an item exists is not known. A later call may succeed.
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;

}  // namespace security
