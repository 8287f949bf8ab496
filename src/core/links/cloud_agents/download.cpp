/*
 * Turns the address into an absolute URL, then fetches it in a loop that takes one pass per
 * redirect. The key, the https rule and the host checks are settled afresh on each pass from the
 * current URL, so a redirect carries no earlier decision along. The body callback fills a shared
 * Gathered, which the coroutine reads once the fetch has ended to sort the outcome: no reply,
 * redirect, error status, file too large, broken body or file.
 */
#include "core/links/cloud_agents/download.h"

#include "base/ascii.h"
#include "base/net/asio_names.h"
#include "base/utf8.h"
#include "core/links/cloud_agents/web_refs.h"

#include <boost/asio/use_awaitable.hpp>

namespace mirvane::core {

namespace {

// Passes run from n = 0 to 5, so at most six requests go out, and a redirect on the sixth is an
// error.
constexpr int kRedirects = 5;
// Also a marker: the admit callback returns this text, and the error of a failed fetch is searched
// for it.
constexpr std::string_view kPrivateRefusal = "refusing cross-origin download from local or private host";

// A reply as its body arrives: the head, the body so far, and whether the
// file is larger than a produced file may be.
struct Gathered {
  std::optional<base::http::Response> head;
  std::string body;
  bool over = false;
};

// Tabs and printable ASCII pass; so does an empty value, which the caller tests for itself.
bool usable_header(std::string_view v) {
  for (unsigned char c : v)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

}  // namespace

asio::awaitable<base::Result<std::string>> brindlow_download_file(std::string address, BrindlowClient client) {
  auto base_url = base::WebUrl::parse(client.base_url);
  if (!base_url.ok()) co_return std::move(base_url).error().context("invalid base URL");
  const bool base_local = brindlow_is_local_host(*base_url);
  const std::string_view trimmed = base::trim_unicode_space(address);
  if (trimmed.empty()) co_return base::Error("empty file URL");
  // A placeholder that one of the three branches below replaces before it is read.
  base::Result<base::WebUrl> current = base::Error("");
  if (trimmed.starts_with("/")) {
    current = resolve_web_reference(*base_url, trimmed);
    if (!current.ok()) co_return std::move(current).error().context("invalid relative file URL");
  } else if (trimmed.find("://") != std::string_view::npos) {
    current = base::WebUrl::parse(trimmed);
    if (!current.ok()) co_return std::move(current).error().context("invalid file URL");
  } else {
    // The slash keeps the last path segment of the base: under /v1, files/a becomes /v1/files/a
    // rather than /files/a.
    std::string below = client.base_url;
    if (!below.ends_with("/")) below += "/";
    auto dir = base::WebUrl::parse(below);
    if (!dir.ok()) co_return std::move(dir).error().context("invalid relative file URL");
    current = resolve_web_reference(*dir, trimmed);
    if (!current.ok()) co_return std::move(current).error().context("invalid relative file URL");
  }
  for (int n = 0; n <= kRedirects; ++n) {
    // Refers into current, so it must not be used once the redirect target has replaced that.
    const base::WebUrl& url = *current;
    base::http::Request req = client.http.request("GET", url.href());
    req.max_body = kProducedFileLimit + 1;
    // The service's own origin skips the checks below, so a base URL on plain http or a local host
    // is not refused by them.
    if (same_web_origin(url, *base_url)) {
      req.headers = {{"Authorization", "Bearer " + client.api_key}};
    } else {
      if (url.scheme() != "https") co_return base::Error("refusing insecure cross-origin file download");
      if (!base_local) {
        if (brindlow_is_local_host(url)) co_return base::Error(std::string(kPrivateRefusal));
        // A public-looking name may resolve to this network: the address
        // connected to is checked as well.
        req.admit = [](const sockaddr* a, socklen_t len) {
          return brindlow_is_local_address(a, len) ? std::string(kPrivateRefusal) : std::string();
        };
      }
    }
    // The body is gathered here: a file declared too large is left unread,
    // and a body that breaks off after the head is told apart from a reply
    // that never came.
    auto gathered = std::make_shared<Gathered>();
    req.on_body = [gathered](const base::http::Response& head, std::string_view piece) {
      if (!gathered->head) {
        gathered->head = head;
        const bool success = head.status >= 200 && head.status <= 299;
        if (auto len = base::parse_u64_decimal(head.header("content-length"));
            success && len && *len > kProducedFileLimit) {
          gathered->over = true;
          return false;
        }
      }
      // Checked before the piece is added: at 26,214,000 bytes a piece of 400 still fits and one
      // of 401 does not. This also covers a missing or understated content length.
      if (gathered->body.size() + piece.size() > kProducedFileLimit) {
        gathered->over = true;
        return false;
      }
      gathered->body.append(piece);
      return true;
    };
    auto sent = co_await client.http.client.fetch(std::move(req), asio::use_awaitable);
    // With a head at hand the failure waits, so that a redirect or an error status is still
    // answered as such.
    if (!sent.ok() && !gathered->head) {
      if (sent.error().full().find(kPrivateRefusal) != std::string::npos)
        co_return base::Error(std::string(kPrivateRefusal));
      co_return std::move(sent).error().context("could not download file from Brindlow");
    }
    if (!gathered->head) gathered->head = std::move(sent).value();
    base::http::Response& res = *gathered->head;
    // A body that could not be read counts as empty outside 2xx.
    res.body = sent.ok() ? std::move(gathered->body) : std::string();
    if (res.status >= 300 && res.status <= 399) {
      if (n == kRedirects) co_return base::Error("too many redirects downloading file from Brindlow");
      bool has_location = false;
      std::string location;
      for (const auto& [k, v] : res.headers)
        if (k == "location") {
          has_location = true;
          location = v;
          break;
        }
      const std::string_view loc = base::trim_unicode_space(location);
      if (!has_location || !usable_header(location) || loc.empty())
        co_return base::Error("redirect missing Location header");
      // A relative Location is resolved against the URL just fetched, not against the base URL.
      auto next = resolve_web_reference(url, loc);
      if (!next.ok()) co_return std::move(next).error().context("invalid redirect URL");
      current = std::move(next);
      continue;
    }
    if (res.status < 200 || res.status > 299)
      co_return brindlow_api_error(static_cast<uint16_t>(res.status), res.body);
    // Tested before the fetch's own error, so that a body stopped for its size is reported as too
    // large.
    if (gathered->over) co_return base::Error("produced file exceeds size limit");
    if (!sent.ok()) co_return std::move(sent).error().context("could not read file bytes");
    co_return std::move(res.body);
  }
  co_return base::Error("too many redirects downloading file from Brindlow");
}

}  // namespace mirvane::core
