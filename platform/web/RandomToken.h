#pragma once

#include <string>

namespace web {

// 32 random bytes from the system's secure source as 64 lower-case hex digits; "" when
// the source fails.
std::string randomToken();

}  // namespace web
