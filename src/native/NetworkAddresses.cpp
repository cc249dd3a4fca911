/*
 * Lists the addresses and names this machine goes by. networkAddresses walks the system's
 * interface list once, sorts addresses into two groups by family and joins them without repeats;
 * hostNames builds its list from gethostname alone, with no lookup.
 */
#include "native/NetworkAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace trainer::native {

std::vector<std::string> networkAddresses() {
  std::vector<std::string> v4, v6;
  ifaddrs* list = nullptr;
  // On failure there is no list to free, so the empty answer can return at once.
  if (::getifaddrs(&list) != 0) return {};
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface may carry no address at all, so the null test must come before any read of its
    // family.
    if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (i->ifa_addr->sa_family == AF_INET) {
      const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      // Host order puts the first octet on top, so 169.254.x.y shifted right by 16 leaves 0xa9fe
      // (169 is 0xa9, 254 is 0xfe).
      const std::uint32_t host = ntohl(a->sin_addr.s_addr);
      // 169.254/16 is a link-local address a device picks when no network gave it one.
      if ((host >> 24) == 127 || (host >> 16) == 0xa9fe) continue;
      if (inet_ntop(AF_INET, &a->sin_addr, text, sizeof text)) v4.emplace_back(text);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const auto* a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      if (IN6_IS_ADDR_LOOPBACK(&a->sin6_addr) || IN6_IS_ADDR_LINKLOCAL(&a->sin6_addr)) continue;
      if (inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text)) v6.emplace_back(text);
    }
  }
  ::freeifaddrs(list);
  std::vector<std::string> out;
  for (auto* group : {&v4, &v6})
    for (std::string& a : *group)
      if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(std::move(a));
  return out;
}

std::vector<std::string> hostNames() {
  std::vector<std::string> out;
  char name[256] = {};
  // The last byte stays zero, so a name cut to fit still ends.
  if (::gethostname(name, sizeof name - 1) == 0 && name[0]) {
    const std::string host(name);
    out.push_back(host);
    // Devices on a local network often find a machine by its multicast DNS name.
    if (host.find('.') == std::string::npos && host != "localhost") out.push_back(host + ".local");
  }
  if (std::find(out.begin(), out.end(), "localhost") == out.end()) out.emplace_back("localhost");
  return out;
}

}  // namespace trainer::native
