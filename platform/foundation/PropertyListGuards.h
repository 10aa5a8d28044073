#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace foundation {

// Guards run before libplist sees outside bytes. Its parsers recurse once per nesting
// level and expand shared binary objects into copies, so a deep or self-sharing input
// would overflow the stack or exhaust memory; both are refused here instead. Used by
// PropertyListSerialization; no other caller needs them.

inline constexpr std::string_view kBinaryPlistMagic = "bplist00";

// False when XML elements nest deeper than `limit`, and for anything this scan cannot
// follow exactly (unterminated constructs, a DOCTYPE with an internal subset): such input
// is not a property list the parser would accept either.
bool xmlNestingWithin(std::string_view text, int limit);

// Checks a binary plist's object table: the trailer and offsets in range, no reference
// cycles, no dictionary key holding a NUL character, nesting within `depthLimit` and at
// most `nodeLimit` values once shared objects are expanded. Fills `why` on failure.
bool binaryStructureSafe(std::span<const uint8_t> data, int depthLimit, uint64_t nodeLimit, std::string* why);

}  // namespace foundation
