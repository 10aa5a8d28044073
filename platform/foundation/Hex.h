#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace foundation {

// The letters a hexadecimal text uses for the digits 10 to 15.
enum class HexCase { Lower, Upper };

// Two hexadecimal digits per byte, the high half first, without separators: {0x0F, 0xA0}
// gives "0fa0" (Lower) or "0FA0" (Upper). The empty span gives "".
std::string hexEncode(std::span<const uint8_t> bytes, HexCase letterCase);

// hexEncode(bytes, letterCase) appended to `out`, for texts that mix the digits with other
// characters (percent escapes, grouped identifiers).
void appendHex(std::string& out, std::span<const uint8_t> bytes, HexCase letterCase);

// The value 0..15 of one hexadecimal digit in either case; -1 for any other character.
int hexDigitValue(char c);

}  // namespace foundation
