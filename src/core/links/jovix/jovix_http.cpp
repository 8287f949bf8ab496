/*
 * Builds HTTP requests for the gateway, sends them to its loopback port and turns the replies into
 * values or errors. The JSON calls here go through jovix_call_record, which encodes the body,
 * awaits jovix_exchange and reads the reply as a type. jovix_exchange reports failure only when no
 * response head arrived, so callers get HTTP statuses, cut-off bodies and over-long bodies as
 * replies. While the exchange waits, the client's body callback and the coroutine share one
 * ReadState, which is read only after the outcome is in. jovix_overview adds the local settings
 * and records gateway failures as the last error instead of returning them.
 */
#include "core/links/jovix/jovix_http.h"

#include "base/codec/writer.h"
#include "base/http/client.h"
#include "base/http/loopback_or_https.h"
#include "base/net/asio_names.h"
#include "base/utf8.h"
#include "base/web_url.h"
#include "core/model/version.h"
#include "core/model/rt.h"

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <memory>

namespace mirvane::core::jovix {

namespace codec = base::codec;

namespace {

const char* method_name(HttpMethod m) {
  switch (m) {
    case HttpMethod::get: return "GET";
    case HttpMethod::post: return "POST";
    case HttpMethod::del: return "DELETE";
  }
  // Reached only by a value outside the three enumerators.
  return "GET";
}

// What one exchange has read so far, written on the client's strand while
// the exchange waits.
struct ReadState {
  // Set by the first call of the body callback. It decides whether the exchange ends as a reply or
  // as a failure to reach the gateway.
  bool head = false;
  unsigned status = 0;
  std::string content_type;
  std::string content_disposition;
  std::string body;
  std::size_t limit = 0;
  bool too_long = false;
};

// `client.start_outcome` as an awaitable; cancelling the awaiting coroutine
// cancels the request.
asio::awaitable<base::http::Outcome> fetch_outcome(const base::http::Client& client, base::http::Request req) {
  return asio::async_initiate<const asio::use_awaitable_t<>, void(base::http::Outcome)>(
      [client](auto handler, base::http::Request request) {
        // The slot and the executor are taken from the handler before it is moved into the shared
        // pointer below; afterwards `handler` is an empty shell.
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto ex = asio::get_associated_executor(handler, client.executor());
        // The handler is move-only. Holding it by shared pointer lets the callbacks that capture
        // it be copied.
        auto h = std::make_shared<decltype(handler)>(std::move(handler));
        const auto id = client.start_outcome(std::move(request), [ex, h](base::http::Outcome o) mutable {
          // Posting resumes the coroutine on its own executor, not wherever the client reports the
          // outcome, and keeps the completion from running nested inside start_outcome, before the
          // cancellation slot is assigned.
          asio::post(ex, [h, o = std::move(o)]() mutable {
            auto s = asio::get_associated_cancellation_slot(*h);
            // The request is over, so its cancel hook is removed before the coroutine resumes and
            // can use the slot for its next wait.
            if (s.is_connected()) s.clear();
            (*h)(std::move(o));
          });
        });
        if (slot.is_connected()) {
          slot.assign([client, id](asio::cancellation_type type) {
            if (type != asio::cancellation_type::none) client.cancel(id);
          });
        }
      },
      asio::use_awaitable, std::move(req));
}

// `text` with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string valid_utf8(std::string text) {
  if (base::is_valid_utf8(text)) return text;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const size_t n = base::utf8_decode_at(text, i, c);
    // Zero means that no character decodes at `i`. Only one byte is skipped, so decoding picks up
    // again at the next one: "bad \xff!" keeps its first four bytes, gets one U+FFFD and then
    // keeps the "!".
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

// About the length of `v` as compact JSON: its texts in full, a few bytes
// for everything else (escapes are not counted).
std::size_t json_size_hint(const codec::Value& v) {
  // The two extra bytes are the quotes. For {"data":"xyz"} the hint is 24 for the object, 4 + 4
  // for the key and 5 for the text, 37 in all against 14 bytes written. A hint that is too low
  // only costs a regrowth.
  if (v.is_string()) return v.as_string().size() + 2;
  std::size_t n = 24;
  if (v.is_array())
    for (const auto& e : v.as_array()) n += json_size_hint(e) + 1;
  else if (v.is_object())
    for (const auto& m : v.as_object()) n += m.key.size() + 4 + json_size_hint(m.value);
  return n;
}

}  // namespace

namespace detail {

std::string quoted_body(std::string_view body) {
  if (body.size() <= kErrorBodyQuote) return std::string(body);
  // body[cut] is the first byte left out, and it exists because the body is longer than the limit.
  // If it is a continuation byte, the cut would split a character, so it moves back to the lead
  // byte: a two-byte character at 4095 and 4096 is dropped whole. The ellipsis comes on top of the
  // limit.
  size_t cut = kErrorBodyQuote;
  while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
  return std::string(body.substr(0, cut)) + "…";
}

std::string encode_body(const codec::Value& body) {
  codec::TextWriter w;
  // Sized up front: a body that carries files runs to tens of megabytes,
  // and growing it by doubling would fault in about twice that afresh.
  w.text().reserve(json_size_hint(body));
  w.value(body);
  // A value the writer refuses, such as text that is not UTF-8, goes out as null, so the request
  // still carries valid JSON.
  return w.error() ? std::string("null") : w.take();
}

}  // namespace detail

std::string jovix_user_agent() { return std::string("Mirvane/") + kVersion; }

std::string jovix_path_segment(std::string_view text) {
  // Slashes are encoded too, so an id cannot add segments to the path: "a/../b c" becomes
  // "a%2F..%2Fb%20c".
  return base::percent_encode(text);
}

GatewayCall gateway_call(HttpMethod method, std::string path, std::optional<codec::Value> body,
                         std::optional<std::chrono::milliseconds> limit) {
  // A limit left empty stays empty here; jovix_call_record replaces it with kDefaultCallLimit.
  return GatewayCall{method, std::move(path), std::move(body), limit};
}

asio::awaitable<base::Result<GatewayReply>> jovix_exchange(SidecarEndpoint endpoint, Exchange x) {
  // Used only in the error text. The request itself goes to the address built from the port below.
  const std::string url = endpoint.base_url + x.path;
  base::http::Request req;
  req.method = method_name(x.method);
  // The gateway is reached by its port on this computer's loopback address,
  // whatever host its address names.
  req.url = fmt::format("http://127.0.0.1:{}{}", endpoint.port, x.path);
  req.headers = {{"User-Agent", jovix_user_agent()},
                 {"Authorization", "Bearer " + endpoint.token},
                 // An empty value keeps the client from sending one of its own.
                 {"Accept", x.accept},
                 {"Connection", "close"}};
  if (x.body) {
    req.headers.emplace_back("Content-Type", "application/json");
    req.body = std::move(*x.body);
  }
  req.deadline = x.limit;
  // The bearer token stays on this computer: no proxy, no redirect, and
  // only a loopback address is connected to.
  req.direct = true;
  req.follow_redirects = false;
  // An empty string admits the address; any other text is the reason for refusing it.
  req.admit = [](const sockaddr* address, socklen_t) -> std::string {
    return base::http::is_loopback_address(address) ? "" : "the gateway is not on this computer";
  };
  // The head is kept as it arrives, so that a body that is then cut off
  // (too long, closed early, too slow) still leaves a reply.
  auto read = std::make_shared<ReadState>();
  read->limit = x.body_limit;
  req.on_body = [read](const base::http::Response& head, std::string_view piece) {
    // The head is stored before the size check, so a body refused at its first piece still leaves
    // a status. A reply with an empty body must come through here as well, or it would count as no
    // reply.
    if (!read->head) {
      read->head = true;
      read->status = static_cast<unsigned>(head.status);
      read->content_type = head.header("content-type");
      read->content_disposition = head.header("content-disposition");
    }
    // Written as a subtraction, which cannot wrap because the stored body never exceeds the limit.
    // With 16777000 of 16777216 bytes read, a piece of 216 is taken and one of 217 is refused
    // whole.
    if (piece.size() > read->limit - read->body.size()) {
      read->too_long = true;
      return false;
    }
    read->body.append(piece);
    return true;
  };
  base::http::Client client(co_await asio::this_coro::executor);
  auto outcome = co_await fetch_outcome(client, std::move(req));
  if (!read->head) {
    const std::string detail = outcome.ok() ? std::string("no reply") : outcome.detail;
    co_return base::Error(detail).context("could not reach jovix at " + url);
  }
  GatewayReply reply;
  reply.status = read->status;
  reply.content_type = std::move(read->content_type);
  reply.content_disposition = std::move(read->content_disposition);
  reply.too_long = read->too_long;
  // too_long is tested separately, so the result does not depend on how the client reports a
  // transfer that the callback stopped.
  reply.complete = outcome.ok() && !read->too_long;
  // A body that could not be read whole counts as empty.
  if (reply.complete) reply.body = x.raw ? std::move(read->body) : valid_utf8(std::move(read->body));
  co_return reply;
}

// The gateway's own form needs an object whose "error" is an object with a string "message"; a
// code that is missing or not a string becomes "jovix_error". So
// {"error":{"code":5,"message":"bad"}} gives "jovix_error: bad", without the status. Anything else
// falls through to the status and the trimmed body.
base::Error jovix_reply_error(unsigned status, std::string_view body) {
  auto v = codec::parse_value(body);
  if (v.ok()) {
    const codec::Value* err = v->is_object() ? v->find("error") : nullptr;
    const codec::Value* msg = err && err->is_object() ? err->find("message") : nullptr;
    if (msg && msg->is_string()) {
      const codec::Value* code = err->find("code");
      const std::string c = code && code->is_string() ? code->as_string() : "jovix_error";
      return base::Error(c + ": " + detail::quoted_body(msg->as_string()));
    }
  }
  return base::Error(fmt::format("jovix HTTP {}: {}", status,
                                 detail::quoted_body(base::trim_unicode_space(body))));
}

asio::awaitable<base::Result<codec::Value>> jovix_call_json(SidecarEndpoint endpoint, GatewayCall call) {
  co_return co_await jovix_call_record<codec::Value>(std::move(endpoint), std::move(call));
}

// binary_path is the executable actually found, while custom_binary_path repeats the setting even
// when nothing was found there. The status is read at call time, so errors must be recorded before
// this runs.
PublicConfig jovix_public_config(const Config& config) {
  auto found = jovix_find_executable(config.binary_path);
  const SidecarStatus status = jovix_sidecar_status();
  PublicConfig pub;
  pub.enabled = config.enabled;
  pub.binary_found = found.has_value();
  pub.binary_path = found ? found->string() : std::string();
  pub.custom_binary_path = config.binary_path;
  pub.running = status.running;
  pub.version = status.version;
  pub.last_error = status.last_error;
  return pub;
}

asio::awaitable<Overview> jovix_overview() {
  struct Local {
    Config config;
    bool ask = false;
  };
  // Named: g++ 12 destroys a temporary of a co_await expression twice.
  auto loading = rt_spawn([] {
    Local l;
    l.config = jovix_load_config();
    // With an error code, a missing or unreadable path counts as no database instead of throwing.
    std::error_code ec;
    const bool has_db = std::filesystem::is_regular_file(jovix_db_path(), ec);
    // The gateway is asked only when there is a sign of its use (enabled, a binding or a database)
    // and its executable exists. The search for the executable comes last and is skipped without
    // such a sign.
    l.ask = (l.config.enabled || !l.config.bindings.empty() || has_db) &&
            jovix_find_executable(l.config.binary_path).has_value();
    return l;
  });
  auto local = co_await loading.async_wait(asio::use_awaitable);
  Overview out;
  if (!local) co_return out;
  if (local->ask) {
    auto ep = co_await jovix_ensure_sidecar();
    if (!ep.ok()) {
      jovix_set_last_error(ep.error().full());
    } else {
      auto call = gateway_call(HttpMethod::get, "/v1/accounts");
      // On failure the accounts stay empty and the error is recorded before the public config is
      // built further down.
      auto list = co_await jovix_call_record<AccountsResp>(*ep, std::move(call));
      if (list.ok()) out.accounts = std::move(list->accounts);
      else jovix_set_last_error(list.error().full());
    }
  }
  auto config = std::move(local->config);
  // The lambda takes a copy, because the bindings are moved out of `config` afterwards.
  auto building = rt_spawn([config] { return jovix_public_config(config); });
  auto pub = co_await building.async_wait(asio::use_awaitable);
  if (pub) out.config = std::move(*pub);
  out.bindings = std::move(config.bindings);
  co_return out;
}

asio::awaitable<base::Result<StartLink>> jovix_create_link(SidecarEndpoint endpoint, std::string account_id,
                                                           std::string data, uint64_t ttl_seconds) {
  codec::Value body = codec::Value::object();
  body.set("data", codec::Value(std::move(data)));
  body.set("ttlSeconds", codec::Value(ttl_seconds));
  auto call = gateway_call(HttpMethod::post, "/v1/accounts/" + jovix_path_segment(account_id) + "/links",
                           std::move(body));
  auto resp = co_await jovix_call_record<LinkResp>(std::move(endpoint), std::move(call));
  if (!resp.ok()) co_return std::move(resp).error();
  co_return std::move(resp->link);
}

asio::awaitable<base::Result<SendMessageResp>> jovix_send_message(SidecarEndpoint endpoint, SendMessageReq req) {
  auto body = codec::to_value(req);
  // A request that cannot be encoded fails here, before anything is sent.
  if (!body.ok()) co_return std::move(body).error();
  auto call = gateway_call(HttpMethod::post, "/v1/messages", std::move(body).value(), kSendLimit);
  co_return co_await jovix_call_record<SendMessageResp>(std::move(endpoint), std::move(call));
}

asio::awaitable<base::Status> jovix_ack_event(SidecarEndpoint endpoint, std::string event_id) {
  auto call = gateway_call(HttpMethod::post, "/v1/events/" + jovix_path_segment(event_id) + "/ack", {},
                           kAckLimit);
  // The value is dropped, but the reply must still be JSON: a 200 with an empty body counts as a
  // failed acknowledgement.
  auto r = co_await jovix_call_json(std::move(endpoint), std::move(call));
  if (!r.ok()) co_return std::move(r).error();
  co_return base::Status{};
}

}  // namespace mirvane::core::jovix
