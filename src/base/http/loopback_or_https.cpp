/*
 * Judges URLs by scheme and host, and resolved socket addresses by family and address bits.
 */
#include "base/http/loopback_or_https.h"

#include "base/web_url.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace mirvane::base::http {

bool https_or_loopback(std::string_view address) {
  auto url = WebUrl::parse(address);
  if (!url.ok() || !url->host()) return false;
  if (url->scheme() == "https") return !url->host_text().empty();
  if (url->scheme() != "http") return false;
  return is_loopback_host(*url->host());
}

bool is_loopback_address(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(a->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(address);
    return IN6_IS_ADDR_LOOPBACK(&a->sin6_addr);
  }
  return false;
}

}  // namespace mirvane::base::http
