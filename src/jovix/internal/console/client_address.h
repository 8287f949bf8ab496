// The address of the client behind a request, for the sign-in and sign-up
// limits and the activity log. Behind a reverse proxy every connection
// comes from the proxy; the proxies named in JOVIX_TRUSTED_PROXIES are
// believed about the client they forward for (X-Forwarded-For), no one
// else is.
#pragma once

#include "base/result.h"

#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace jovix::console {

class TrustedProxies {
 public:
  // A list of IP addresses and CIDR networks separated by commas or white
  // space ("10.0.0.0/8, ::1"); empty trusts no one. An entry that is
  // neither fails, naming it.
  static mirvane::base::Result<TrustedProxies> parse(std::string_view text);

  bool trusts(std::string_view address) const;

  // The client of a connection from `peer` whose X-Forwarded-For header is
  // `forwarded_for` (empty when absent): `peer` itself unless it is
  // trusted; else the header read from its right end, the first address
  // not trusted (a trusted proxy may forward for another), or the leftmost
  // when every one is. A malformed entry stops the walk at the last
  // trusted hop.
  std::string client(std::string_view peer, std::string_view forwarded_for) const;

 private:
  std::vector<boost::asio::ip::network_v4> v4_;
  std::vector<boost::asio::ip::network_v6> v6_;
};

}  // namespace jovix::console
