/*
 * Sends requests to the connector service and turns each reply into parsed JSON or an error text.
 * A guard loads the configuration and the account credential, settles which of two targets applies
 * and returns a RequestContext with origin, token and headers. The request coroutine joins that
 * context with path segments and a query, sends the result through one shared client and collects
 * the body itself. The body is then made UTF-8 and parsed before the status is judged, so a reply
 * that is no JSON gets the same kind of error whatever its status.
 */
#include "core/links/connectors/pelluro_transport.h"

#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "base/utf8.h"
#include "base/web_url.h"
#include "core/model/version.h"
#include "core/model/i18n/i18n.h"
#include "base/http/client.h"

#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace mirvane::core::pelluro {

namespace {

constexpr auto kRequestLimit = std::chrono::seconds(60);
// Tool results can be large; a longer reply is a failed read.
constexpr std::size_t kMaxReply = std::size_t{64} << 20;

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 0x7F have where char is signed.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The charset a Content-Type names, lower-cased; empty without one.
std::string declared_charset(std::string_view content_type) {
  const std::string ct = lower(content_type);
  auto at = ct.find("charset=");
  if (at == std::string::npos) return {};
  // Skips the eight characters of "charset=". For `text/html; charset="Latin1"; v=1` the rest is
  // `"latin1"; v=1`, which the next steps cut to `"latin1"` and then to `latin1`. Without a
  // further ";" the search gives npos and substr keeps the whole rest.
  std::string cs = ct.substr(at + 8);
  cs = cs.substr(0, cs.find(';'));
  cs.erase(std::remove(cs.begin(), cs.end(), '"'), cs.end());
  return trimmed(cs);
}

}  // namespace

std::string pelluro_decode_body(std::string_view body, std::string_view content_type) {
  const std::string cs = declared_charset(content_type);
  std::string out;
  out.reserve(body.size());
  if (cs == "iso-8859-1" || cs == "latin1" || cs == "us-ascii" || cs == "windows-1252") {
    // Each byte becomes the code point of the same number, so 0xE9 is written as U+00E9, two bytes
    // in UTF-8. The loop variable is unsigned so that such a byte is 233 and not a negative
    // number.
    for (unsigned char c : body) base::append_utf8(out, c);
    return out;
  }
  // Any other charset, or none, is read as UTF-8. A byte that starts no valid sequence is replaced
  // and skipped alone, so decoding resumes at the very next byte: "a", 0xFF, "b" keeps both
  // letters.
  for (size_t i = 0; i < body.size();) {
    char32_t c;
    size_t n = base::utf8_decode_at(body, i, c);
    if (n == 0) {
      out += "\uFFFD";
      ++i;
    } else {
      out.append(body.substr(i, n));
      i += n;
    }
  }
  return out;
}

// The details are whatever JSON the service sent, so every value is checked for its type before it
// is read. A missing or wrongly typed value drops its own part and leaves the others in place.
std::string pelluro_api_error_text(const ApiError& e) {
  std::string out = e.code + ": " + e.message;
  if (e.details && e.details->is_object()) {
    const codec::Value* up = e.details->find("upstream_message");
    if (up && up->is_string() && !up->as_string().empty()) out += "\nUpstream said: " + up->as_string();
  }
  const codec::Value* result = e.details && e.details->is_object() ? e.details->find("result") : nullptr;
  const codec::Value* content = result && result->is_object() ? result->find("content") : nullptr;
  if (content && content->is_array()) {
    std::string texts;
    // Tells whether an item was taken, which an empty `texts` could not: the items "" and "a"
    // still give two lines.
    bool any = false;
    for (const auto& item : content->as_array()) {
      if (!item.is_object()) continue;
      const codec::Value* type = item.find("type");
      const codec::Value* text = item.find("text");
      if (!type || !type->is_string() || type->as_string() != "text" || !text || !text->is_string())
        continue;
      if (any) texts += "\n";
      texts += text->as_string();
      any = true;
    }
    if (any) out += "\n" + texts;
  }
  static constexpr std::pair<std::string_view, std::string_view> kHints[] = {
      {"unauthorized", "Pelluro rejected the API key. Check the Pelluro API key in Settings -> Integrations."},
      {"rate_limited", "Too many requests to Pelluro: wait a minute and retry."},
      {"reauth_required",
       "The connection needs to be authorized again: call connect with this connection_id and show "
       "the link to the user."},
      {"connection_revoked", "The connection was disconnected: call connect to authorize the account again."},
      {"connector_not_configured",
       "This connector is not enabled on the configured Pelluro server. Call list_connectors to see "
       "enabled ones."},
  };
  // Codes are compared exactly, and those in the table are distinct, so at most one hint is added.
  for (const auto& [code, hint] : kHints)
    if (e.code == code) out += "\n" + std::string(hint);
  return out;
}

// Keeps the text alone. The status is not part of it, so a caller that needs the number has to
// have it put in the message.
base::Error pelluro_api_error(const ApiError& e) { return base::Error(pelluro_api_error_text(e)); }

// The URL is checked first, so a bad address is reported before a missing key. Key and user id are
// trimmed before the tests for empty, which makes blanks count as missing. The path prefix and
// extra headers stay empty, so paths start right at the origin.
base::Result<RequestContext> pelluro_custom_target(std::string_view base_url, std::string_view api_key,
                                                   std::string_view user_id) {
  MIRVANE_TRY(origin, pelluro_normalize_url(base_url));
  std::string key = trimmed(api_key);
  if (key.empty()) return base::Error("Pelluro API key is required.");
  std::string user = trimmed(user_id);
  if (user.empty()) user = "mirvane_default";
  RequestContext ctx;
  ctx.base_url = std::move(origin);
  ctx.bearer_token = std::move(key);
  ctx.external_user_id = std::move(user);
  return ctx;
}

// Paths go below /api/connectors on this target, so the segment "tools" becomes
// /api/connectors/tools. The device token serves as bearer token, and the account id is sent as a
// header and also used as the external user id.
base::Result<RequestContext> pelluro_cloud_target(const Credential& credential) {
  MIRVANE_TRY(origin, pelluro_normalize_url(pelluro_cloud_url(credential)));
  RequestContext ctx;
  ctx.base_url = std::move(origin);
  ctx.path_prefix = {"api", "connectors"};
  ctx.bearer_token = credential.device_token;
  ctx.extra_headers.emplace_back("X-Mirvane-Device-Id", credential.device_id);
  ctx.extra_headers.emplace_back("X-Mirvane-Account-Id", credential.account_id);
  if (credential.email && !credential.email->empty())
    ctx.extra_headers.emplace_back("X-Mirvane-Account-Email", *credential.email);
  ctx.external_user_id = credential.account_id;
  return ctx;
}

// The custom target is used on request and also whenever there is no credential, so the credential
// is dereferenced only when it is set.
base::Result<RequestContext> pelluro_make_context(const Config& config,
                                                  const std::optional<Credential>& credential,
                                                  bool custom) {
  if (custom || !credential) return pelluro_custom_target(config.base_url, config.api_key, config.user_id);
  return pelluro_cloud_target(*credential);
}

// Mode and context come from the same loaded copies, so the target cannot disagree with the mode
// chosen for it. The enabled switch is not looked at here; pelluro_require_ready adds that.
base::Result<RequestContext> pelluro_require_connected() {
  const Config config = pelluro_load_config();
  const auto credential = pelluro_account_credential();
  const Resolved mode = pelluro_resolved_mode(config, credential.has_value());
  if (mode == Resolved::none) return base::Error("Pelluro is not connected.");
  return pelluro_make_context(config, credential, mode == Resolved::custom);
}

base::Result<RequestContext> pelluro_require_ready() {
  const Config config = pelluro_load_config();
  const auto credential = pelluro_account_credential();
  const Resolved mode = pelluro_resolved_mode(config, credential.has_value());
  // Tested before the enabled switch, so that someone without a connection is told to sign in and
  // not to enable connectors.
  if (mode == Resolved::none) {
    return base::Error("Pelluro is not connected. Sign in with " + std::string(kAccountSiteHost) +
                       " in Settings \u2192 Cloud account.");
  }
  if (!pelluro_effective_enabled(config, credential))
    return base::Error("Connectors are disabled. Enable Pelluro in Settings -> Integrations.");
  return pelluro_make_context(config, credential, mode == Resolved::custom);
}

base::Result<std::string> pelluro_build_url(const RequestContext& ctx, const Segments& segments,
                                            const Pairs& query) {
  auto parsed = base::WebUrl::parse(ctx.base_url);
  if (!parsed.ok()) return std::move(parsed).error();
  std::vector<std::string> encoded;
  for (const auto& s : ctx.path_prefix) encoded.push_back(base::encode_path_segment(s));
  for (const auto& s : segments) {
    // Percent-encoding leaves dots as they are, and URL rules read "." and ".." as the current and
    // the parent level, so {"tools", ".."} would lead back out of "tools".
    if (s == "." || s == "..")
      return base::Error("the path segment '" + s + "' would address another resource of Pelluro");
    encoded.push_back(base::encode_path_segment(s));
  }
  // Left unset when there are no pairs, which keeps "no query" apart from an empty one.
  std::optional<std::string> q;
  if (!query.empty()) q = base::form_urlencode(query);
  if (!parsed->append_segments(encoded, std::move(q))) return base::Error("invalid base URL");
  return parsed->href();
}

// The static is initialised once even if several threads arrive together. The client is never
// deleted, so the reference stays valid during process exit too.
const base::http::Client& pelluro_http_client() {
  // Built once and kept for the life of the process: its connection cache
  // serves every connector-service request.
  static const base::http::Client* client =
      new base::http::Client(base::agent_runtime().executor());
  return *client;
}

// `ctx` is held by reference across the suspension, so the caller has to keep it alive until the
// awaitable has finished. The other arguments are taken by value and live in the coroutine.
asio::awaitable<base::Result<codec::Value>> pelluro_request_value(const RequestContext& ctx,
                                                                  std::string method,
                                                                  Segments segments, Pairs query,
                                                                  std::optional<codec::Value> body) {
  auto url = pelluro_build_url(ctx, segments, query);
  if (!url.ok()) co_return std::move(url).error();
  base::http::Request req;
  req.method = std::move(method);
  req.url = std::move(url).value();
  req.deadline = kRequestLimit;
  req.max_body = kMaxReply;
  // A redirect comes back as an ordinary reply, so the bearer token is not carried on to a second
  // address. Being outside 2xx, it ends as an error.
  req.follow_redirects = false;
  req.headers.emplace_back("User-Agent", std::string("Mirvane/") + kVersion);
  req.headers.emplace_back("Authorization", "Bearer " + ctx.bearer_token);
  req.headers.emplace_back("Accept", "application/json");
  for (const auto& h : ctx.extra_headers) req.headers.push_back(h);
  if (body) {
    auto text = codec::to_json(*body);
    // Like a bad URL, a body that cannot be written as JSON ends the call before anything is sent.
    if (!text.ok()) co_return std::move(text).error();
    req.body = std::move(text).value();
    req.headers.emplace_back("Content-Type", "application/json");
  }
  // The body is gathered here, so that a reply whose head came but whose
  // body broke off (or ran past the time limit) still has its status: it
  // reads as an empty text, which no reply may be.
  struct Gathered {
    std::optional<base::http::Response> head;
    std::string body;
    bool truncated = false;
  };
  // Shared between the callback, which moves away with the request, and this coroutine, which
  // reads the result after the fetch.
  auto gathered = std::make_shared<Gathered>();
  req.on_body = [gathered](const base::http::Response& head, std::string_view piece) {
    if (!gathered->head) gathered->head = head;
    // Tested before appending, so the gathered body never passes 64 MiB; a body of exactly that
    // size is still accepted. The flag sets this stop apart from a broken connection.
    if (gathered->body.size() + piece.size() > kMaxReply) {
      gathered->truncated = true;
      return false;
    }
    gathered->body.append(piece);
    return true;
  };
  const auto& client = pelluro_http_client();
  auto fetched = co_await client.fetch(std::move(req), asio::use_awaitable);
  // Only a failure without a head means that no answer came. With a head, the status is known and
  // the reply is judged below.
  if (!fetched.ok() && !gathered->head) {
    co_return base::Error("Could not reach Pelluro (" + ctx.base_url + "): " + fetched.error().full());
  }
  // A reply without a body may never reach the callback, so its head is taken from the result.
  // That result holds a value here, since a failure without a head has returned above.
  if (!gathered->head) gathered->head = std::move(fetched).value();
  base::http::Response* reply = &*gathered->head;
  reply->truncated = gathered->truncated;
  reply->body = fetched.ok() ? std::move(gathered->body) : std::string();
  const auto status = static_cast<uint16_t>(reply->status);
  // Comes before parsing, because a body cut off at the limit would otherwise be reported as
  // non-JSON. The shift by 20 turns the byte limit back into 64 for the message.
  if (reply->truncated) {
    ApiError e;
    e.status = status;
    e.code = "response_too_large";
    e.message = i18n_translate_fmt("Pelluro's answer (HTTP {status}) is larger than {size} MiB.",
                                   {{"status", std::to_string(status)}, {"size", std::to_string(kMaxReply >> 20)}});
    co_return pelluro_api_error(e);
  }
  const std::string text = pelluro_decode_body(reply->body, reply->header("content-type"));
  auto parsed = codec::parse_value(text);
  // Applies to every status: a 502 with an HTML page reads "Pelluro returned HTTP 502 with
  // non-JSON response."
  if (!parsed.ok()) {
    ApiError e;
    e.status = status;
    e.code = "invalid_response";
    e.message = "Pelluro returned HTTP " + std::to_string(status) + " with non-JSON response.";
    co_return pelluro_api_error(e);
  }
  if (status >= 200 && status <= 299) co_return std::move(parsed).value();
  // Starts from general texts, and each field the reply gives with the right type replaces its
  // own. {"error":{"code":"x"}} therefore yields "x: Pelluro request failed."
  ApiError e;
  e.status = status;
  e.code = "request_failed";
  e.message = "Pelluro request failed.";
  const codec::Value* err = parsed->is_object() ? parsed->find("error") : nullptr;
  if (err && err->is_object()) {
    if (const codec::Value* c = err->find("code"); c && c->is_string()) e.code = c->as_string();
    if (const codec::Value* m = err->find("message"); m && m->is_string()) e.message = m->as_string();
    if (const codec::Value* d = err->find("details"); d && !d->is_null()) e.details = *d;
  }
  co_return pelluro_api_error(e);
}

asio::awaitable<base::Result<ConnectionInfo>> pelluro_fetch_connection(
    const RequestContext& ctx, std::string method, Segments segments, Pairs query,
    std::optional<codec::Value> body) {
  auto r = co_await pelluro_request<ConnectionInfo>(ctx, std::move(method), std::move(segments),
                                                   std::move(query), std::move(body));
  co_return r;
}

}  // namespace mirvane::core::pelluro
