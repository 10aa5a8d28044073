/*
 * Sorts what the user gave as a listen address. "localhost" in any case binds 127.0.0.1. A numeric
 * IPv4 or IPv6 address is kept as given, with loopback and wildcard flags. Anything else fails
 * with a message. The other two helpers build on that parse.
 */
#include "platform/web/ListenAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>

namespace web {

std::optional<ListenAddress> parseListenAddress(std::string_view text, std::string* error) {
  std::string address(text);
  std::string lower = address;
  // The lower-case copy is used only to compare with "localhost"; the numeric forms keep the text
  // as given.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "localhost") return ListenAddress{"127.0.0.1", true, false};

  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    const uint32_t host = ntohl(v4.s_addr);
    return ListenAddress{address, (host >> 24) == 127, host == INADDR_ANY};
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    return ListenAddress{address, IN6_IS_ADDR_LOOPBACK(&v6) != 0, IN6_IS_ADDR_UNSPECIFIED(&v6) != 0};
  }
  if (error) {
    *error = "\"" + address +
             "\" is not a numeric address: give an IPv4 or IPv6 address (such as 127.0.0.1) or localhost; "
             "host names are not looked up";
  }
  return std::nullopt;
}

bool isLoopbackAddress(const std::string& address) {
  auto parsed = parseListenAddress(address);
  return parsed && parsed->loopback;
}

std::string loopbackAddressFor(const std::string& address) {
  return address.find(':') != std::string::npos ? "::1" : "127.0.0.1";
}

}  // namespace web
