#include "jovix/internal/console/client_address.h"

#include <boost/asio/ip/address.hpp>

#include <fmt/format.h>

#include <optional>

namespace jovix::console {
namespace {

namespace ip = boost::asio::ip;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// An address as it stands, in brackets, or with a port ("[::1]:80",
// "1.2.3.4:80"); none when it is none of these.
std::optional<ip::address> address_of(std::string_view text) {
  text = trim(text);
  boost::system::error_code ec;
  auto a = ip::make_address(std::string(text), ec);
  if (!ec) return a;
  if (text.starts_with('[')) {
    const auto end = text.find(']');
    if (end == std::string_view::npos) return std::nullopt;
    a = ip::make_address(std::string(text.substr(1, end - 1)), ec);
    return ec ? std::nullopt : std::optional<ip::address>(a);
  }
  if (const auto colon = text.find(':'); colon != std::string_view::npos &&
                                         text.find(':', colon + 1) == std::string_view::npos) {
    a = ip::make_address(std::string(text.substr(0, colon)), ec);
    return ec ? std::nullopt : std::optional<ip::address>(a);
  }
  return std::nullopt;
}

ip::address unmapped(ip::address a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return a.to_v6().to_v4();
  return a;
}

}  // namespace

mirvane::base::Result<TrustedProxies> TrustedProxies::parse(std::string_view text) {
  TrustedProxies out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t end = text.find_first_of(", \t\n", i);
    const std::string entry(text.substr(i, end == std::string_view::npos ? end : end - i));
    i = end == std::string_view::npos ? text.size() : end + 1;
    if (entry.empty()) continue;
    boost::system::error_code ec;
    if (entry.find('/') != std::string::npos) {
      if (entry.find(':') == std::string::npos) {
        auto n = ip::make_network_v4(entry, ec);
        if (!ec) {
          out.v4_.push_back(n.canonical());
          continue;
        }
      } else {
        auto n = ip::make_network_v6(entry, ec);
        if (!ec) {
          out.v6_.push_back(n.canonical());
          continue;
        }
      }
    } else {
      auto a = ip::make_address(entry, ec);
      if (!ec) {
        a = unmapped(a);
        if (a.is_v4())
          out.v4_.emplace_back(a.to_v4(), 32);
        else
          out.v6_.emplace_back(a.to_v6(), 128);
        continue;
      }
    }
    return mirvane::base::Error(fmt::format(
        "JOVIX_TRUSTED_PROXIES: {} is neither an IP address nor a network like 10.0.0.0/8",
        entry));
  }
  return out;
}

bool TrustedProxies::trusts(std::string_view address) const {
  auto a = address_of(address);
  if (!a) return false;
  const ip::address u = unmapped(*a);
  if (u.is_v4()) {
    for (const auto& n : v4_)
      if (ip::network_v4(u.to_v4(), 32).is_subnet_of(n) || n.address() == u.to_v4()) return true;
    return false;
  }
  for (const auto& n : v6_)
    if (ip::network_v6(u.to_v6(), 128).is_subnet_of(n) || n.address() == u.to_v6()) return true;
  return false;
}

std::string TrustedProxies::client(std::string_view peer, std::string_view forwarded_for) const {
  if (!trusts(peer) || trim(forwarded_for).empty()) return std::string(peer);
  std::string hop(peer);
  std::string_view rest = forwarded_for;
  while (!rest.empty()) {
    const size_t comma = rest.rfind(',');
    const std::string_view entry =
        trim(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
    auto a = address_of(entry);
    if (!a) break;  // what a trusted hop did not write cannot be read
    hop = unmapped(*a).to_string();
    if (!trusts(hop)) break;
  }
  return hop;
}

}  // namespace jovix::console
