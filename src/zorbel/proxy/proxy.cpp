#include "zorbel/proxy/proxy.h"

#include "base/base64.h"
#include "base/web_url.h"
#include "zorbel/agents/shell_env.h"
#include "zorbel/base_names.h"
#include "zorbel/text.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <fmt/format.h>

namespace zorbel {

namespace asio = boost::asio;
using asio::ip::tcp;
using mirvane::base::Status;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim_space(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' ||
                        s.front() == '\r' || s.front() == '\f' || s.front() == '\v'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' ||
                        s.back() == '\r' || s.back() == '\f' || s.back() == '\v'))
    s.remove_suffix(1);
  return s;
}

// The port of a proxy's host:port.
std::optional<uint16_t> port_value(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.size() > 5) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  if (v > 65535) return std::nullopt;
  return static_cast<uint16_t>(v);
}

}  // namespace

Result<UrlTarget> parse_url_target(std::string_view url) {
  const size_t sep = url.find("://");
  const std::string_view scheme = sep == std::string_view::npos ? url : url.substr(0, sep);
  if (sep == std::string_view::npos ||
      (scheme != "ws" && scheme != "wss" && scheme != "http" && scheme != "https"))
    return Error("not a ws(s) or http(s) url: " + std::string(url));
  // The rest is read as browsers read it; the address itself stays out of
  // the error, since its query may carry a token.
  auto parsed = mirvane::base::WebUrl::parse(url);
  if (!parsed.ok()) return Error(fmt::format("not a usable {} url: {}", scheme, parsed.error().message()));
  UrlTarget t;
  t.tls = scheme == "wss" || scheme == "https";
  t.host = parsed->host_text();
  if (t.host.size() >= 2 && t.host.front() == '[' && t.host.back() == ']') t.host = t.host.substr(1, t.host.size() - 2);
  t.port = parsed->port().value_or(t.tls ? 443 : 80);
  return t;
}

bool host_is_loopback(std::string_view host) {
  const bool ipv6 = host.find(':') != std::string_view::npos && (host.empty() || host.front() != '[');
  auto parsed = mirvane::base::parse_web_host(ipv6 ? "[" + std::string(host) + "]" : std::string(host), true);
  return parsed.ok() && mirvane::base::is_loopback_host(*parsed);
}

EnvLookup default_env_lookup() {
  return [](const std::string& name) { return env_lookup(name); };
}

std::optional<std::string> proxy_for_target(const UrlTarget& target, const EnvLookup& env) {
  const char* tls_vars[] = {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"};
  const char* plain_vars[] = {"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"};
  std::optional<std::string> candidate;
  for (const char* name : target.tls ? tls_vars : plain_vars) {
    candidate = env(name);
    if (candidate && !candidate->empty()) break;
    candidate.reset();
  }
  if (!candidate) return std::nullopt;
  std::optional<std::string> list = env("NO_PROXY");
  if (!list || list->empty()) list = env("no_proxy");
  if (host_is_loopback(target.host)) return std::nullopt;
  const std::string host = lower(target.host);
  std::string_view rest = list ? std::string_view(*list) : std::string_view();
  while (list) {
    const size_t comma = rest.find(',');
    std::string entry = lower(trim_space(rest.substr(0, comma)));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (!entry.empty()) {
      if (entry == "*") return std::nullopt;
      std::string_view pattern = std::string_view(entry).substr(0, entry.find(':'));
      while (!pattern.empty() && pattern.front() == '*') pattern.remove_prefix(1);
      while (!pattern.empty() && pattern.front() == '.') pattern.remove_prefix(1);
      if (host == pattern) return std::nullopt;
      if (host.size() > pattern.size() &&
          std::string_view(host).substr(host.size() - pattern.size()) == pattern &&
          host[host.size() - pattern.size() - 1] == '.')
        return std::nullopt;
    }
    if (comma == std::string_view::npos) break;
  }
  return candidate;
}

Result<ProxyEndpoint> parse_proxy_url(std::string_view proxy_url) {
  std::string_view rest = proxy_url;
  if (size_t sep = rest.find("://"); sep != std::string_view::npos) {
    std::string_view scheme = rest.substr(0, sep);
    if (scheme != "http")
      return Error(fmt::format("unsupported proxy scheme `{}` (only http:// proxies)", scheme));
    rest = rest.substr(sep + 3);
  }
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  ProxyEndpoint ep;
  std::string_view host_part = rest;
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) {
    ep.credentials = mirvane::base::base64_encode(mirvane::base::percent_decode(rest.substr(0, at)));
    host_part = rest.substr(at + 1);
  }
  ep.address = std::string(host_part);
  if (host_part.find(':') == std::string_view::npos) ep.address += ":80";
  return ep;
}

std::string proxy_connect_request(std::string_view host, uint16_t port,
                                  const std::optional<std::string>& credentials) {
  const std::string target = host.find(':') != std::string_view::npos
                                 ? fmt::format("[{}]:{}", host, port)
                                 : fmt::format("{}:{}", host, port);
  std::string req = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
  if (credentials) req += "Proxy-Authorization: Basic " + *credentials + "\r\n";
  return req + "\r\n";
}

Status proxy_reply_check(std::string_view head, std::string_view address) {
  std::string_view line = head.substr(0, head.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Bytes that are not UTF-8 are shown as U+FFFD.
  const std::string shown = utf8_lossy(line);
  std::string_view words = shown;
  auto next_word = [&words]() {
    size_t b = words.find_first_not_of(" \t");
    if (b == std::string_view::npos) {
      words = {};
      return std::string_view();
    }
    words = words.substr(b);
    size_t e = words.find_first_of(" \t");
    std::string_view w = words.substr(0, e);
    words = e == std::string_view::npos ? std::string_view() : words.substr(e);
    return w;
  };
  next_word();
  if (next_word() == "200") return {};
  return Error(fmt::format("proxy {} refused the tunnel: {}", address, shown));
}

asio::awaitable<Result<tcp::socket>> tcp_connect(std::string host, uint16_t port) {
  auto ex = co_await asio::this_coro::executor;
  tcp::resolver resolver(ex);
  auto [rec, results] = co_await resolver.async_resolve(host, std::to_string(port),
                                                        asio::as_tuple(asio::use_awaitable));
  if (rec) co_return Error(rec.message());
  if (results.empty()) co_return Error("could not resolve to any address");
  boost::system::error_code last;
  for (const auto& entry : results) {
    tcp::socket socket(ex);
    auto [cec] =
        co_await socket.async_connect(entry.endpoint(), asio::as_tuple(asio::use_awaitable));
    if (!cec) co_return std::move(socket);
    last = cec;
    if (cec == asio::error::operation_aborted) break;
  }
  co_return Error(last.message());
}

asio::awaitable<Result<tcp::socket>> connect_via_proxy(std::string proxy_url, std::string host,
                                                       uint16_t port) {
  auto ep = parse_proxy_url(proxy_url);
  if (!ep.ok()) co_return std::move(ep).error();
  const std::string address = ep->address;
  const size_t colon = address.rfind(':');
  auto proxy_port = port_value(std::string_view(address).substr(colon + 1));
  std::string proxy_host = address.substr(0, colon);
  if (proxy_host.size() > 2 && proxy_host.front() == '[' && proxy_host.back() == ']')
    proxy_host = proxy_host.substr(1, proxy_host.size() - 2);
  if (!proxy_port) co_return Error("invalid port").context("connect to proxy " + address);
  auto connected = co_await tcp_connect(proxy_host, *proxy_port);
  if (!connected.ok()) co_return std::move(connected).error().context("connect to proxy " + address);
  tcp::socket socket = std::move(*connected);
  const std::string request = proxy_connect_request(host, port, ep->credentials);
  auto [wec, wn] =
      co_await asio::async_write(socket, asio::buffer(request), asio::as_tuple(asio::use_awaitable));
  if (wec) co_return Error(wec.message());
  std::string head;
  for (;;) {
    if (head.size() > 16384) co_return Error(fmt::format("proxy {} closed the connection", address));
    char c = 0;
    auto [rec, n] = co_await asio::async_read(socket, asio::buffer(&c, 1),
                                              asio::as_tuple(asio::use_awaitable));
    if (rec == asio::error::eof) co_return Error(fmt::format("proxy {} closed the connection", address));
    if (rec) co_return Error(rec.message());
    head.push_back(c);
    if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) break;
  }
  auto checked = proxy_reply_check(head, address);
  if (!checked.ok()) co_return std::move(checked).error();
  co_return std::move(socket);
}

}  // namespace zorbel
