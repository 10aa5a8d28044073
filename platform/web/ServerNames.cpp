/*
 * Builds the list of names a server may be addressed by. machineNames reads one address family's
 * interface addresses and the host name from the system. serverHostNames joins those with `extra`
 * and the names fixed by the kind of listen address, then rewrites each into one spelling and
 * keeps the first of any duplicates, in order.
 */
#include "platform/web/ServerNames.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>

namespace web {
namespace {

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// `address` as inet_ntop writes it, so that "2001:DB8:0::1" and "2001:db8::1" are one name.
std::string canonical(const std::string& address) {
  char text[INET6_ADDRSTRLEN] = {};
  in_addr v4{};
  in6_addr v6{};
  // Text that parses as neither family, such as a host name, is only lower-cased.
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1 && inet_ntop(AF_INET, &v4, text, sizeof text)) return text;
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1 && inet_ntop(AF_INET6, &v6, text, sizeof text)) return text;
  return lowered(address);
}

bool isV6(const ListenAddress& address) { return address.bindAddress.find(':') != std::string::npos; }

}  // namespace

MachineNames machineNames(const ListenAddress& address) {
  MachineNames names;
  const int family = isV6(address) ? AF_INET6 : AF_INET;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
      // Entries without an address, or of the other family, are skipped, so a server bound to "::"
      // lists only IPv6 addresses.
      if (!i->ifa_addr || i->ifa_addr->sa_family != family) continue;
      char text[INET6_ADDRSTRLEN] = {};
      const void* raw = family == AF_INET ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr)
                                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr);
      if (inet_ntop(family, raw, text, sizeof text)) names.addresses.emplace_back(text);
    }
    freeifaddrs(list);
  }
  char host[HOST_NAME_MAX + 1] = {};
  // One byte less than the buffer is offered, so the zeroed last byte still ends the string if the
  // name is cut short.
  if (gethostname(host, sizeof host - 1) == 0) names.hostName = host;
  return names;
}

std::vector<std::string> serverHostNames(const ListenAddress& address, const MachineNames& machine,
                                         const std::vector<std::string>& extra) {
  // `extra` goes first, so its names keep their place ahead of the derived ones when duplicates
  // are dropped.
  std::vector<std::string> names(extra.begin(), extra.end());
  if (address.loopback) {
    names.insert(names.end(), {address.bindAddress, "127.0.0.1", "localhost"});
  } else if (address.wildcard) {
    // The loopback address of the socket's family is the one printed to open, so it is
    // answered even where the system lists no such interface.
    names.insert(names.end(), machine.addresses.begin(), machine.addresses.end());
    names.insert(names.end(), {loopbackAddressFor(address.bindAddress), "localhost", machine.hostName});
  } else {
    names.insert(names.end(), {address.bindAddress, machine.hostName});
  }
  std::vector<std::string> out;
  for (const auto& name : names) {
    const std::string one = canonical(name);
    if (!one.empty() && std::find(out.begin(), out.end(), one) == out.end()) out.push_back(one);
  }
  return out;
}

}  // namespace web
