#pragma once

#include <string>
#include <vector>

#include "platform/web/ListenAddress.h"

namespace web {

// What this machine answers to on the network.
struct MachineNames {
  // The numeric addresses of its interfaces, as inet_ntop writes them.
  std::vector<std::string> addresses;
  // Its host name ("" when it has none).
  std::string hostName;
};

// The machine's names as they are now: the addresses of its interfaces of the family of
// `address` (IPv4 for 0.0.0.0, IPv6 for ::, which listens on IPv6 only) and its host name.
// Nothing is looked up in DNS. Empty lists when the system cannot tell.
[[nodiscard]] MachineNames machineNames(const ListenAddress& address);

// The names, in lower case and without a port, that a request's Host may give for a
// server listening on `address`:
//  - on loopback: the bound address, "127.0.0.1" and "localhost";
//  - on one address beyond loopback: that address and the machine's host name;
//  - on every interface (0.0.0.0, ::): each interface's address, the loopback address of
//    its family ("127.0.0.1", "::1"), "localhost" and the machine's host name;
// and in every case `extra`. A name that could be anyone's (an empty one) is left out.
[[nodiscard]] std::vector<std::string> serverHostNames(const ListenAddress& address, const MachineNames& machine,
                                                       const std::vector<std::string>& extra);

}  // namespace web
