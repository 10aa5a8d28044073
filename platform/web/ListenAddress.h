#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace web {

// An address the server may listen on, as parsed from what the user gave.
struct ListenAddress {
  // The numeric address to bind ("localhost" binds 127.0.0.1).
  std::string bindAddress;
  // 127.0.0.0/8, ::1 or localhost: reachable from this machine only.
  bool loopback = false;
  // 0.0.0.0 or ::: every interface, so any Host name may reach it.
  bool wildcard = false;
};

// Parses `text`: a numeric IPv4 address (four dotted decimals), a numeric IPv6 address,
// or the word "localhost" (in any case). Host names are never resolved: a name that looks
// local may resolve anywhere, so anything else answers nothing with `*error` (when given)
// saying what was wrong.
[[nodiscard]] std::optional<ListenAddress> parseListenAddress(std::string_view text, std::string* error = nullptr);

// Whether `address` parses as a loopback address (127.0.0.0/8, ::1, "localhost").
[[nodiscard]] bool isLoopbackAddress(const std::string& address);

// This machine's loopback address in the family of the numeric address `address`: "::1"
// for an IPv6 address, else "127.0.0.1".
[[nodiscard]] std::string loopbackAddressFor(const std::string& address);

}  // namespace web
