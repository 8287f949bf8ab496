#include "core/links/browser_host/discovery.h"

#include "base/ascii.h"
#include "base/utf8.h"
#include "platform/listening_sockets.h"
#include "platform/process.h"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace mirvane::core {

namespace {

bool is_existing_file(const std::filesystem::path& p) {
  std::error_code ec;
  auto st = std::filesystem::status(p, ec);
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

bool is_executable_file(const std::filesystem::path& p) {
  return is_existing_file(p) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> find_chromium_browser() {
  if (auto forced = platform::get_env("MIRVANE_BROWSER"); forced && !forced->empty()) {
    std::filesystem::path p(*forced);
    if (is_existing_file(p)) return p;
  }
  // Chrome, Edge, Chromium and Brave, under the names their Linux packages
  // put on PATH.
  static constexpr const char* kNames[] = {"google-chrome",  "google-chrome-stable",
                                           "microsoft-edge", "microsoft-edge-stable",
                                           "chromium",       "chromium-browser",
                                           "brave-browser"};
  auto path = platform::get_env("PATH");
  if (!path) return std::nullopt;
  std::vector<std::string> dirs;
  std::stringstream in(*path);
  for (std::string dir; std::getline(in, dir, ':');)
    if (!dir.empty()) dirs.push_back(dir);
  for (const char* name : kNames)
    for (const auto& dir : dirs)
      if (auto p = std::filesystem::path(dir) / name; is_executable_file(p)) return p;
  return std::nullopt;
}

std::optional<LoopbackWebUrl> parse_loopback_web_url(std::string_view text) {
  auto parsed = base::WebUrl::parse(base::trim_unicode_space(text));
  if (!parsed.ok()) return std::nullopt;
  base::WebUrl url = std::move(*parsed);
  if (url.scheme() != "http" && url.scheme() != "https") return std::nullopt;
  const auto& host = url.host();
  if (!host) return std::nullopt;
  LoopbackHostKind kind;
  switch (host->kind) {
    case base::WebHostKind::domain: {
      std::string name = base::ascii_lower(host->text);
      if (name == "localhost") kind = LoopbackHostKind::Localhost;
      else if (name.ends_with(".localhost")) kind = LoopbackHostKind::LocalhostSubdomain;
      else return std::nullopt;
      break;
    }
    case base::WebHostKind::ipv4:
      if ((host->ipv4 >> 24) == 127) kind = LoopbackHostKind::Ipv4Loopback;
      else if (host->ipv4 == 0) kind = LoopbackHostKind::OtherLoopback;
      else return std::nullopt;
      break;
    case base::WebHostKind::ipv6: {
      bool zero = std::all_of(host->ipv6.begin(), host->ipv6.end() - 1, [](uint16_t v) { return v == 0; });
      if (!zero || host->ipv6[7] > 1) return std::nullopt;
      kind = LoopbackHostKind::OtherLoopback;
      break;
    }
    default:
      return std::nullopt;
  }
  uint16_t port = url.port().value_or(url.scheme() == "http" ? 80 : 443);
  return LoopbackWebUrl{std::move(url), port, kind};
}

bool is_loopback_web_url(std::string_view text) { return parse_loopback_web_url(text).has_value(); }

std::optional<std::string> loopback_host_name(std::string_view text) {
  auto u = parse_loopback_web_url(text);
  if (!u) return std::nullopt;
  if (u->kind == LoopbackHostKind::LocalhostSubdomain || u->kind == LoopbackHostKind::Ipv4Loopback)
    return u->url.host_text();
  return std::string("localhost");
}

std::string rewrite_loopback_url_port(std::string_view text, uint16_t from_port, uint16_t to_port,
                                      const std::optional<std::string>& host) {
  auto u = parse_loopback_web_url(text);
  if (!u || u->port != from_port) return std::string(text);
  if (host && u->kind != LoopbackHostKind::LocalhostSubdomain) u->url.set_hostname(*host);
  u->url.set_port(to_port);
  return u->url.href();
}

namespace {

std::vector<uint16_t> dev_server_ports_among(const std::vector<platform::ListeningSocket>& sockets) {
  std::vector<uint16_t> out;
  for (const auto& s : sockets)
    if (std::find(std::begin(kDevServerPorts), std::end(kDevServerPorts), s.port) != std::end(kDevServerPorts))
      out.push_back(s.port);
  return out;
}

}  // namespace

std::vector<uint16_t> dev_server_ports_in_table(std::string_view table) {
  return dev_server_ports_among(platform::listening_sockets_in_table(table));
}

std::vector<uint16_t> local_dev_server_ports() {
  std::vector<uint16_t> out = dev_server_ports_among(platform::listening_sockets());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace mirvane::core
