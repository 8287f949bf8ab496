#include "wumbra/relay/relay_url.h"

#include "base/ascii.h"
#include "base/visible_text.h"
#include "base/web_url.h"
#include "wumbra/pipe/texts.h"

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>

#include <fmt/format.h>

namespace wumbra {

namespace urls = boost::urls;
using mirvane::base::Error;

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
bool plain_allowed(const urls::url_view& u) { return is_loopback_host(u); }

}  // namespace

bool is_loopback_host(const urls::url_view& u) {
  std::string host = u.host_address();
  if (u.host_type() == urls::host_type::name) {
    return mirvane::base::eq_ignore_ascii_case(host, "localhost");
  }
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  boost::system::error_code ec;
  auto addr = boost::asio::ip::make_address(host, ec);
  return !ec && addr.is_loopback();
}

std::string percent_encode_component(std::string_view text) { return mirvane::base::percent_encode(text); }

RelayResult<urls::url> relay_base_url(std::string_view server) {
  auto parsed = urls::parse_absolute_uri(server);
  if (!parsed) return unparsable(server);
  urls::url u(*parsed);
  u.normalize_scheme();
  if (u.scheme() != "http" && u.scheme() != "https")
    return RelayError::of(RelayErrorKind::other,
                          Error("relay URL must start with http:// or https://"));
  if (u.scheme() == "http" && !plain_allowed(u))
    return RelayError::of(RelayErrorKind::other,
                          Error("the relay must be reached over https:// (http:// is only for "
                                "this machine's own addresses)"));
  std::string path(u.encoded_path());
  if (path.empty()) {
    u.set_path_absolute(true);
  } else if (path.back() != '/') {
    u.set_encoded_path(path + "/");
  }
  return u;
}

namespace {

bool has_dot_segment(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view seg = path.substr(start, end - start);
    if (seg == "." || seg == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

RelayResult<urls::url> relay_join(const urls::url& base, std::string_view path) {
  auto ref = urls::parse_uri_reference(path);
  if (!ref) return url_error(ref.error().message());
  // A plain relative path is merged by hand: the library's resolution
  // decodes %2F, which would split an id into two path segments.
  std::string_view ref_path = ref->encoded_path();
  if (!ref->has_scheme() && !ref->has_authority() && !ref_path.empty() &&
      ref_path.front() != '/' && !has_dot_segment(ref_path)) {
    urls::url out = base;
    std::string merged(base.encoded_path());
    merged.resize(merged.rfind('/') + 1);
    merged += ref_path;
    out.set_encoded_path(merged);
    if (ref->has_query()) {
      out.set_encoded_query(ref->encoded_query());
    } else {
      out.remove_query();
    }
    out.remove_fragment();
    if (ref->has_fragment()) out.set_encoded_fragment(ref->encoded_fragment());
    return out;
  }
  urls::url out;
  auto r = urls::resolve(base, *ref, out);
  if (!r) return url_error(r.error().message());
  return out;
}

RelayResult<urls::url> relay_stream_url(const urls::url& base, std::string_view path) {
  std::size_t skip = 0;
  while (skip < path.size() && path[skip] == '/') ++skip;
  auto joined = relay_join(base, path.substr(skip));
  if (!joined) return std::move(joined).error();
  urls::url u = std::move(*joined);
  // A ticket path that already names wss keeps it.
  const std::string scheme = (u.scheme() == "https" || u.scheme() == "wss") ? "wss" : "ws";
  // A ticket path may name another host; a stream from an https relay must
  // stay on TLS, and plain ws is only for this machine.
  if (base.scheme() == "https" && scheme != "wss")
    return RelayError::of(RelayErrorKind::url,
                          mirvane::base::make_error("cannot use {}:// for {}", scheme, u.buffer()));
  if (scheme == "ws" && !plain_allowed(u))
    return RelayError::of(RelayErrorKind::url,
                          mirvane::base::make_error("cannot use {}:// for {}", scheme, u.buffer()));
  u.set_scheme(scheme);
  return u;
}

}  // namespace wumbra
