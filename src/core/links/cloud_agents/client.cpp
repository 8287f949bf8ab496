/*
 * Loads and stores the integration's address, key and on/off flag, turns them into a checked
 * client, and uses that client to fetch the agent list. The client getters read the row afresh,
 * check that it is complete and then build, so a client keeps the address and key it was built
 * with even if the row changes later. brindlow_client is the gate: it normalizes the address and
 * trims the key, and the request code appends paths to the result without checking again. Failures
 * carry a readable outer message, except in loading, which falls back to an empty config.
 */
#include "core/links/cloud_agents/client.h"

#include "base/ascii.h"
#include "base/codec/codec.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "base/utf8.h"
#include "core/links/cloud_agents/web_refs.h"
#include "core/model/db/integrations.h"
#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"
#include "core/model/threads/text.h"

#include <boost/asio/use_awaitable.hpp>

#include <netinet/in.h>

#include <fmt/format.h>

#include <cstring>
#include <unordered_set>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// The key passed to each database call here, so that load, save and remove act on the same row.
constexpr std::string_view kProvider = "brindlow";
// In bytes, per page: 16 << 20 is 16777216. The error text shifts it back by 20 to print 16, so
// keep it a whole number of MiB.
constexpr size_t kAgentListBodyLimit = 16u << 20;
// Bounds the loop against a service that reports more pages without end. When the cap is reached,
// the agents gathered so far are returned as a success.
constexpr int kAgentPages = 20;

// A non-object, a missing key and a value that is not a string all give "", so callers need a
// single emptiness test.
std::string text_member(const codec::Value& obj, std::string_view key) {
  const codec::Value* v = obj.is_object() ? obj.find(key) : nullptr;
  return v && v->is_string() ? v->as_string() : std::string();
}

bool ipv4_local(uint32_t a) {
  auto in = [a](uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
  return in(0x0A000000u, 8) || in(0x7F000000u, 8) || in(0xAC100000u, 12) || in(0xC0A80000u, 16) ||
         in(0xA9FE0000u, 16) || in(0x64400000u, 10);
}

// Expects the eight groups in host byte order. Matches ::1, the 7-bit prefix fc00 (0xfd12 & 0xfe00
// is 0xfc00) and the 10-bit link-local prefix fe80. IPv4-mapped forms match none of these, so a
// caller that wants them counted must unwrap them first.
bool ipv6_local(const std::array<uint16_t, 8>& p) {
  bool loopback = p[7] == 1;
  for (int i = 0; i < 7; ++i) loopback = loopback && p[i] == 0;
  return loopback || (p[0] & 0xfe00) == 0xfc00 || (p[0] & 0xffc0) == 0xfe80;
}

// Removes every trailing "/".
std::string_view without_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

base::http::Request BrindlowHttp::request(std::string method, std::string url) const {
  base::http::Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  // A redirect stays a 3xx reply, which the agent list reports as an error, and the request with
  // its bearer key is not repeated at another address.
  r.follow_redirects = false;
  // A streamed reply may rightly last longer than the limit, so there the limit covers connecting
  // alone; otherwise it covers the whole exchange.
  if (streamed) {
    r.unlimited = true;
    r.connect_timeout = kBrindlowRequestLimit;
  } else {
    r.deadline = kBrindlowRequestLimit;
  }
  return r;
}

// Each early return hands back the default value, disabled and with empty strings, so callers
// cannot tell a database failure from an absent row.
brindlow::StoredConfig brindlow_load_config() {
  brindlow::StoredConfig c;
  auto db = db_open_connection(app_db_path());
  if (!db.ok()) return c;
  auto row = db_get_integration(*db, kProvider);
  if (!row.ok() || !*row) return c;
  c.base_url = text_member((*row)->config, "base_url");
  c.api_key = text_member((*row)->secrets, "api_key");
  c.enabled = (*row)->enabled;
  return c;
}

base::Status brindlow_save_config(const brindlow::StoredConfig& c) {
  auto db = db_open_connection(app_db_path());
  if (!db.ok()) return std::move(db).error().context("could not open Mirvane database");
  // Only the success of this read matters, and its row is not used. An absent row counts as
  // success, so a first save goes through.
  auto stored = db_read_integration(*db, kProvider);
  if (!stored.ok()) return std::move(stored).error().context("could not save Brindlow integration");
  codec::Value config = codec::Value::object();
  config.set("base_url", codec::Value(c.base_url));
  codec::Value secrets = codec::Value::object();
  secrets.set("api_key", codec::Value(c.api_key));
  auto put = db_put_integration(*db, kProvider, c.enabled, config, secrets);
  if (!put.ok()) return std::move(put).error().context("could not save Brindlow integration");
  return {};
}

base::Status brindlow_remove_config() {
  auto db = db_open_connection(app_db_path());
  if (!db.ok()) return std::move(db).error().context("could not open Mirvane database");
  auto gone = db_delete_integration(*db, kProvider);
  if (!gone.ok()) return std::move(gone).error().context("could not remove Brindlow integration");
  return {};
}

// Trims for the test alone; the stored strings keep their white space until brindlow_client
// normalizes them.
bool brindlow_is_configured(const brindlow::StoredConfig& c) {
  return !base::trim_unicode_space(c.base_url).empty() && !base::trim_unicode_space(c.api_key).empty();
}

// Reads the row, changes the flag and writes everything back, so address and key stay as stored.
// If the database cannot be read, the loaded config is empty and the answer is the "not
// configured" error.
base::Result<brindlow::PublicConfig> brindlow_set_enabled(bool enabled) {
  brindlow::StoredConfig c = brindlow_load_config();
  if (!brindlow_is_configured(c)) return base::Error("Brindlow is not configured yet.");
  c.enabled = enabled;
  auto saved = brindlow_save_config(c);
  if (!saved.ok()) return std::move(saved).error();
  return brindlow_public_config(c.base_url, c.api_key, c.enabled);
}

base::Result<std::string> brindlow_validate_base_url(std::string_view text) {
  std::string_view s = without_trailing_slashes(base::trim_unicode_space(text));
  if (s.empty()) return base::Error("Brindlow Base URL is required.");
  // Request paths bring their own "/v1", so a pasted one would be doubled. One suffix is removed
  // and no more: "/v1/v1" keeps its first.
  if (s.ends_with("/v1")) s = without_trailing_slashes(s.substr(0, s.size() - 3));
  auto url = base::WebUrl::parse(s);
  if (!url.ok()) return std::move(url).error().context("Invalid Brindlow Base URL.");
  // Paths are appended to the end of this address, so a query or fragment would swallow them. Even
  // an empty "?" or "#" is refused.
  if (web_url_has_credentials(*url) || url->query() || web_url_has_fragment(*url))
    return base::Error("Brindlow Base URL must not include credentials, query parameters, or fragments.");
  if (url->scheme() == "http") {
    // Requests carry the API key in a header, which plain HTTP would send unencrypted.
    if (!brindlow_is_local_host(*url))
      return base::Error(
          "Brindlow Base URL must use HTTPS (HTTP is only allowed for localhost or private network addresses).");
  } else if (url->scheme() != "https") {
    return base::Error("Brindlow Base URL must start with https:// or http://.");
  }
  // A bare host has the path "/", which shrinks to nothing here, so the result never ends in a
  // slash.
  return url->origin() + std::string(without_trailing_slashes(url->path()));
}

// Judges the host as written, without resolving names. A name with no dot, such as "buildbox",
// counts as local. An IPv4-mapped IPv6 literal does not, unlike in brindlow_is_local_address.
bool brindlow_is_local_host(const base::WebUrl& url) {
  const auto& host = url.host();
  if (!host) return false;
  switch (host->kind) {
    case base::WebHostKind::domain: {
      const std::string name = base::ascii_lower(host->text);
      return name == "localhost" || name.ends_with(".local") || name.find('.') == std::string::npos;
    }
    case base::WebHostKind::ipv4:
      return ipv4_local(host->ipv4);
    case base::WebHostKind::ipv6:
      return ipv6_local(host->ipv6);
    default:
      return false;
  }
}

bool brindlow_is_local_address(const sockaddr* address, socklen_t length) {
  if (!address) return false;
  // The length must cover the whole structure before it is copied. Copying, rather than casting
  // the pointer, avoids alignment and aliasing trouble.
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof in);
    return ipv4_local(ntohl(in.sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof in6);
    const uint8_t* b = in6.sin6_addr.s6_addr;
    std::array<uint16_t, 8> pieces{};
    // The bytes are in network order, so the first of each pair is the high half: 0xfd, 0x12
    // becomes 0xfd12.
    for (int i = 0; i < 8; ++i) pieces[i] = static_cast<uint16_t>((b[2 * i] << 8) | b[2 * i + 1]);
    const bool mapped = pieces[0] == 0 && pieces[1] == 0 && pieces[2] == 0 && pieces[3] == 0 &&
                        pieces[4] == 0 && pieces[5] == 0xffff;
    if (mapped) return ipv4_local((uint32_t{pieces[6]} << 16) | pieces[7]);
    return ipv6_local(pieces);
  }
  return false;
}

// Stored values pass through the same checks as typed ones, because the row may hold text that was
// never normalized. Both HTTP clients share the agent runtime's executor and differ in the
// streamed flag.
base::Result<BrindlowClient> brindlow_client(std::string_view base_url, std::string_view api_key) {
  MIRVANE_TRY(base, brindlow_validate_base_url(base_url));
  const std::string_view key = base::trim_unicode_space(api_key);
  if (key.empty()) return base::Error("Brindlow API Key is required.");
  auto executor = base::agent_runtime().executor();
  return BrindlowClient{std::move(base), std::string(key), BrindlowHttp{base::http::Client(executor), false},
                        BrindlowHttp{base::http::Client(executor), true}};
}

base::Result<BrindlowClient> brindlow_client_for_runs() {
  const brindlow::StoredConfig c = brindlow_load_config();
  if (!brindlow_is_configured(c))
    return base::Error(
        "Brindlow is not configured. Add Base URL and API Key in Settings → Integrations → Cloud Agent.");
  // Tested after completeness, so an empty config is reported as unconfigured, not as disabled.
  if (!c.enabled) return base::Error("Brindlow Cloud Agent is disabled in Settings → Integrations → Cloud Agent.");
  return brindlow_client(c.base_url, c.api_key);
}

// Ignores the enabled flag, so settings can work with a service that is switched off.
base::Result<BrindlowClient> brindlow_settings_client() {
  const brindlow::StoredConfig c = brindlow_load_config();
  if (!brindlow_is_configured(c)) return base::Error("Brindlow is not configured.");
  return brindlow_client(c.base_url, c.api_key);
}

std::string brindlow_service_url(const BrindlowClient& client, std::string_view path) {
  return client.base_url + std::string(path);
}

// Prefers the service's own code or message. A reply such as {"error":{}} has neither and falls
// through to the quoted body.
base::Error brindlow_api_error(uint16_t status, std::string_view body) {
  auto parsed = codec::parse(body);
  if (parsed.ok() && parsed->is_object()) {
    if (const codec::Value* err = parsed->find("error")) {
      brindlow::ApiError e{status, text_member(*err, "code"), text_member(*err, "message")};
      if (!e.code.empty() || !e.message.empty()) return base::Error(e.text());
    }
  }
  const std::string text = utf8_lossy(base::trim_unicode_space(body));
  std::string shown;
  size_t count = 0;
  // Counts characters, not bytes, so the cut never splits one: 240 two-byte letters take 480
  // bytes. A decode length of 0 is raised to 1 to keep the loop moving.
  for (size_t i = 0; i < text.size() && count < 240; ++count) {
    char32_t c = 0;
    size_t n = base::utf8_decode_at(text, i, c);
    if (n == 0) n = 1;
    shown.append(text, i, n);
    i += n;
  }
  if (shown.empty()) return base::Error(fmt::format("Brindlow returned HTTP {}", status));
  return base::Error(fmt::format("Brindlow returned HTTP {}: {}", status, shown));
}

base::Error brindlow_send_error(const BrindlowClient& client, base::Error cause) {
  return std::move(cause).context("could not reach Brindlow at " + client.base_url);
}

// Takes the client by value so that the coroutine owns it across suspensions.
asio::awaitable<base::Result<std::vector<RemoteAgent>>> brindlow_list_agents(BrindlowClient client) {
  std::vector<RemoteAgent> agents;
  std::unordered_set<std::string> seen;
  std::optional<std::string> cursor;
  for (int page = 0; page < kAgentPages; ++page) {
    auto url = base::WebUrl::parse(brindlow_service_url(client, "/v1/agents"));
    if (!url.ok()) co_return std::move(url).error().context("invalid Brindlow agents URL");
    std::string href = url->href();
    if (cursor) {
      std::string q;
      // Form encoding: "a b/c" becomes "a+b%2Fc". The loop variable is unsigned because
      // std::isalnum is undefined for negative values.
      for (unsigned char c : *cursor) {
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') q += static_cast<char>(c);
        else if (c == ' ') q += '+';
        else q += fmt::format("%{:02X}", c);
      }
      href += "?cursor=" + q;
    }
    base::http::Request req = client.http.request("GET", href);
    req.headers = {{"Authorization", "Bearer " + client.api_key}, {"Accept", "application/json"}};
    req.max_body = kAgentListBodyLimit;
    auto sent = co_await client.http.client.fetch(std::move(req), asio::use_awaitable);
    if (!sent.ok()) co_return brindlow_send_error(client, std::move(sent).error());
    const base::http::Response& res = *sent;
    // Tested before status and parsing, so a cut-off body is reported as too large and not as
    // malformed.
    if (res.truncated)
      co_return base::Error(i18n_translate_fmt("Brindlow's answer for /v1/agents is larger than {size} MiB.",
                                               {{"size", std::to_string(kAgentListBodyLimit >> 20)}}));
    const std::string body = utf8_lossy(res.body);
    if (res.status < 200 || res.status > 299)
      co_return brindlow_api_error(static_cast<uint16_t>(res.status), body);
    auto parsed = codec::parse(body, codec::Keys::keep_repeated);
    if (!parsed.ok())
      co_return std::move(parsed).error().context("Brindlow returned an unexpected response for /v1/agents");
    // Stays an empty array when neither key is present, which reads as no agents. "agents" wins
    // over "data" whenever it is present, even with an unusable value.
    codec::Value list = codec::Value::array();
    if (parsed->is_object()) {
      if (const codec::Value* a = parsed->find("agents")) list = *a;
      else if (const codec::Value* d = parsed->find("data")) list = *d;
    }
    auto read = codec::from_buffered<std::vector<RemoteAgent>>(std::move(list));
    if (!read.ok()) co_return std::move(read).error().context("could not parse Brindlow agent list");
    for (auto& a : *read)
      if (seen.insert(a.id).second) agents.push_back(std::move(a));
    const codec::Value* more = parsed->is_object() ? parsed->find("has_more") : nullptr;
    const codec::Value* next = parsed->is_object() ? parsed->find("next_cursor") : nullptr;
    // Paging goes on only for a boolean true together with a string cursor; the string "true" ends
    // it.
    if (!more || !more->is_bool() || !more->as_bool() || !next || !next->is_string()) break;
    const std::string_view trimmed = base::trim_unicode_space(next->as_string());
    if (trimmed.empty()) break;
    // Copied because the parsed page that the view points into is destroyed at the end of this
    // pass.
    cursor = std::string(trimmed);
  }
  co_return agents;
}

}  // namespace mirvane::core
