#include "wumbra/relay/relay_url.h"

#include "base/ascii.h"
#include "base/visible_text.h"
#include "wumbra/pipe/texts.h"

#include <fmt/format.h>

namespace wumbra {

using mirvane::base::Error;
using mirvane::base::WebUrl;

namespace {

RelayError url_error(std::string text) { return RelayError::of(RelayErrorKind::url, Error(text)); }

// What is wrong with a server address that is not a URL at all: a scheme
// missing or malformed, or what follows it.
RelayError unparsable(std::string_view server) {
  std::string text = translate(mirvane::base::has_url_scheme(server) ? "\u201c{url}\u201d is not a valid relay URL (like https://relay.example.com)"
                                         : "\u201c{url}\u201d is not a relay URL: it must start with http:// or https://");
  const std::string shown = mirvane::base::visible_text(server);
  if (auto at = text.find("{url}"); at != std::string::npos) text.replace(at, 5, shown);
  return url_error(std::move(text));
}

// Only a loopback host may be reached without TLS.
bool plain_allowed(const WebUrl& u) { return u.host() && mirvane::base::is_loopback_host(*u.host()); }

// What follows the authority in `u`'s text: path, query and fragment.
std::string after_authority(const WebUrl& u) {
  std::string out = u.path();
  if (u.query()) out += "?" + *u.query();
  if (u.fragment()) out += "#" + *u.fragment();
  return out;
}

// `u`'s text up to its path: "scheme://[userinfo@]host[:port]".
std::string up_to_path(const WebUrl& u) {
  const std::string href = u.href();
  return href.substr(0, href.size() - after_authority(u).size());
}

RelayResult<WebUrl> parsed(const std::string& text) {
  auto u = WebUrl::parse(text);
  if (!u.ok()) return url_error(u.error().message());
  return std::move(u).value();
}

// `u` under the scheme `scheme`, another special scheme with an authority.
RelayResult<WebUrl> with_scheme(const WebUrl& u, std::string_view scheme) {
  const std::string href = u.href();
  return parsed(std::string(scheme) + href.substr(u.scheme().size()));
}

}  // namespace

std::string url_resource(const WebUrl& u) {
  std::string out = u.path();
  if (u.query()) out += "?" + *u.query();
  return out;
}

std::string url_host_and_port(const WebUrl& u) {
  std::string out = u.host_text();
  if (u.port()) out += ":" + std::to_string(*u.port());
  return out;
}

std::string percent_encode_component(std::string_view text) { return mirvane::base::percent_encode(text); }

RelayResult<WebUrl> relay_base_url(std::string_view server) {
  auto read = WebUrl::parse(server);
  if (!read.ok()) return unparsable(server);
  WebUrl u = std::move(read).value();
  if (u.scheme() != "http" && u.scheme() != "https")
    return RelayError::of(RelayErrorKind::other,
                          Error("relay URL must start with http:// or https://"));
  if (u.scheme() == "http" && !plain_allowed(u))
    return RelayError::of(RelayErrorKind::other,
                          Error("the relay must be reached over https:// (http:// is only for "
                                "this machine's own addresses)"));
  // An http(s) address always has a path, "/" at the least.
  if (u.path().back() == '/') return u;
  std::string text = up_to_path(u) + u.path() + "/";
  if (u.query()) text += "?" + *u.query();
  if (u.fragment()) text += "#" + *u.fragment();
  return parsed(text);
}

RelayResult<WebUrl> relay_join(const WebUrl& base, std::string_view path) {
  // The reference is put together with the base as text and read as one
  // address, which resolves "." and ".." and never decodes "%2F" (an id
  // with a "/" stays one path segment).
  std::string base_path = base.path();
  std::string base_query = base.query() ? "?" + *base.query() : std::string();
  std::string text;
  if (mirvane::base::has_url_scheme(path)) {
    text = std::string(path);
  } else if (path.starts_with("//")) {
    text = base.scheme() + ":" + std::string(path);
  } else if (path.starts_with("/")) {
    text = up_to_path(base) + std::string(path);
  } else if (path.empty()) {
    text = up_to_path(base) + base_path + base_query;
  } else if (path.starts_with("?")) {
    text = up_to_path(base) + base_path + std::string(path);
  } else if (path.starts_with("#")) {
    text = up_to_path(base) + base_path + base_query + std::string(path);
  } else {
    base_path.resize(base_path.rfind('/') + 1);
    text = up_to_path(base) + base_path + std::string(path);
  }
  return parsed(text);
}

RelayResult<WebUrl> relay_stream_url(const WebUrl& base, std::string_view path) {
  std::size_t skip = 0;
  while (skip < path.size() && path[skip] == '/') ++skip;
  auto joined = relay_join(base, path.substr(skip));
  if (!joined) return std::move(joined).error();
  const WebUrl& u = *joined;
  // A ticket path that already names wss keeps it.
  const std::string scheme = (u.scheme() == "https" || u.scheme() == "wss") ? "wss" : "ws";
  // A ticket path may name another host; a stream from an https relay must
  // stay on TLS, and plain ws is only for this machine.
  if (base.scheme() == "https" && scheme != "wss")
    return RelayError::of(RelayErrorKind::url,
                          mirvane::base::make_error("cannot use {}:// for {}", scheme, u.href()));
  if (scheme == "ws" && !plain_allowed(u))
    return RelayError::of(RelayErrorKind::url,
                          mirvane::base::make_error("cannot use {}:// for {}", scheme, u.href()));
  return with_scheme(u, scheme);
}

}  // namespace wumbra
