#pragma once
// What this machine is called and where it can be reached on its networks: the names a
// certificate of its own covers, and the address a headset is shown.
#include <string>
#include <vector>

namespace trainer::native {

// The addresses of the machine's network interfaces that another device can reach: IPv4 first,
// then IPv6, without loopback and link-local ones, each once, in the interfaces' order.
std::vector<std::string> networkAddresses();

// The machine's host name and its ".local" form (when the name has no dot), then "localhost".
std::vector<std::string> hostNames();

}  // namespace trainer::native
