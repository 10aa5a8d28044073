#pragma once

#include <string>

namespace security {

// A new random (version 4) UUID as the platform writes it: 36 characters, upper-case
// hexadecimal digits in groups of 8-4-4-4-12 joined by "-"
// ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"). Its 122 random bits come from
// RandomSource::current(). The empty string when the source failed.
std::string randomUUIDString();

}  // namespace security
