#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace foundation {

// One argument of stringWithFormat: a text or an integer.
using FormatArg = std::variant<std::string, int64_t>;

// Where a text argument of stringWithFormat was put: the byte range of the filled text
// that holds it, padding not included.
struct FormatPlacement {
  size_t argument = 0;  // its index in the arguments, from 0
  size_t location = 0;
  size_t length = 0;
  friend bool operator==(const FormatPlacement&, const FormatPlacement&) = default;
};

// Fills a format in the platform's manner (stringWithFormat:). Conversions:
//   %@        a text argument (an integer argument prints in decimal);
//   %d %i     a signed integer; %u an unsigned one (a negative argument prints as the
//             64-bit unsigned value); %x %X in hexadecimal; length modifiers h hh l ll
//             q z t j are accepted and ignored, since every integer argument is 64 bits;
//   %%        a percent sign;
//   %N$...    the N-th argument (from 1) instead of the next one, as translations that
//             reorder their arguments use ("%2$@ paid %1$@").
// Flags '-' '0' '+' ' ' and a width are honoured ("%03d" -> "007"). A conversion whose
// argument is missing, of the wrong kind, or that is not in the list above prints
// nothing and still takes its argument. A '%' ending the format prints nothing.
// With `placements`, it is filled with where each text argument printed by %@ was put, in
// the order of the format (an argument the format names twice is placed twice).
std::string stringWithFormat(std::string_view format, const std::vector<FormatArg>& args,
                             std::vector<FormatPlacement>* placements = nullptr);

}  // namespace foundation
