/*
 * Downloads connector avatars and stores each as an icon file, for names that have no file yet.
 * Every pair passes the same steps in turn: find the path, look for the file, check the address,
 * fetch, store. A pair that fails a step is skipped without an error, and the result counts the
 * files written. Disk work goes through rt_spawn, and the coroutine awaits it.
 */
#include "core/links/connectors/pelluro_icons.h"

#include "base/files.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/model/version.h"
#include "core/links/connectors/pelluro_texts.h"
#include "core/links/connectors/pelluro_transport.h"
#include "core/model/rt.h"
#include "base/http/client.h"

#include <boost/asio/use_awaitable.hpp>

#include <filesystem>
#include <optional>
#include <system_error>

namespace mirvane::core::pelluro {

namespace {

constexpr auto kIconLimit = std::chrono::seconds(8);
// An avatar is a small picture; a longer body is not stored.
constexpr std::size_t kMaxIcon = std::size_t{1} << 20;

// With an error code the check does not throw; a path that cannot be examined counts as absent.
bool icon_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Writes the icon whole: the bytes go to a temporary name of this run
// and appear under the icon's name only by the final rename.
bool store_icon(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  return base::write_file_atomic(path, text).ok();
}

// The SVG text of one avatar, or none.
asio::awaitable<std::optional<std::string>> fetch_icon(const base::http::Client& client,
                                                       std::string address) {
  base::http::Request req;
  req.url = std::move(address);
  req.deadline = kIconLimit;
  req.max_body = kMaxIcon;
  req.headers.emplace_back("User-Agent", std::string("Mirvane/") + kVersion);
  auto reply = co_await client.fetch(std::move(req), asio::use_awaitable);
  // A truncated body is refused because a cut picture, once stored, would count as present and not
  // be fetched again.
  if (!reply.ok() || reply->status < 200 || reply->status > 299 || reply->truncated)
    co_return std::nullopt;
  std::string text = pelluro_decode_body(reply->body, reply->header("content-type"));
  // The tag may stand anywhere, so an XML declaration before it does no harm, while an error page
  // sent with status 200 and no such tag is dropped.
  if (text.find("<svg") == std::string::npos) co_return std::nullopt;
  co_return text;
}

}  // namespace

// HTTPS is accepted for any host, plain HTTP only for the two loopback names, compared exactly and
// in lower case.
bool pelluro_avatar_address_allowed(std::string_view address) {
  if (address.starts_with("https://")) return true;
  constexpr std::string_view kHttp = "http://";
  if (!address.starts_with(kHttp)) return false;
  std::string_view authority = address.substr(kHttp.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  std::string_view host = authority;
  if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    // Insisting on digits also refuses "localhost:1@other", where the text before "@" is user
    // information and the real host is "other".
    for (char c : authority.substr(colon + 1))
      if (c < '0' || c > '9') return false;
  }
  return host == "localhost" || host == "127.0.0.1";
}

asio::awaitable<uint64_t> pelluro_cache_connector_icons(IconPairs pairs) {
  const base::http::Client client(base::agent_runtime().executor());
  uint64_t written = 0;
  for (auto& [name, address] : pairs) {
    auto path = pelluro_icon_path(name);
    if (!path) continue;
    auto probe = rt_spawn([p = *path] { return icon_exists(p); });
    auto present = co_await probe.async_wait(asio::use_awaitable);
    // A failed check is treated like an existing file: the pair is skipped.
    if (!present || *present) continue;
    if (!pelluro_avatar_address_allowed(address)) continue;
    auto text = co_await fetch_icon(client, address);
    if (!text) continue;
    auto store = rt_spawn([p = *path, t = std::move(*text)] { return store_icon(p, t); });
    auto stored = co_await store.async_wait(asio::use_awaitable);
    if (stored && *stored) ++written;
  }
  co_return written;
}

}  // namespace mirvane::core::pelluro
