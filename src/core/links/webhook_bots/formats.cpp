/*
 * Builds the requests and texts of a webhook-bot turn and reads the relay's answers, but sends
 * nothing itself. A turn starts with the open request; the ticket read from its answer supplies
 * the callback URL and token that zari_bot_payload writes into the message for the bot. Those
 * payload bytes then go unchanged into zari_bot_webhook_request, which signs them or adds a bearer
 * token. Wait and drop requests name the same turn by its request id.
 */
#include "core/links/webhook_bots/formats.h"

#include "base/base64.h"
#include "base/codec/parse.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/text.h"
#include "zorbel/text.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fmt/format.h>

#include <chrono>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// Seconds, sent to the relay as `timeout_secs` when a turn is opened.
constexpr int kTurnLifetime = 180;

std::string compact(const codec::Value& v) {
  auto text = codec::to_json(v);
  // A value that cannot be written becomes an empty object, so callers get valid JSON but no sign
  // of the failure.
  return text.ok() ? std::move(text).value() : std::string("{}");
}

// `base` is joined as it stands, so it should not end in a slash.
std::string turns_url(const ZariRelay& relay) { return relay.base + "/api/webhook-bots/v1/turns"; }

base::http::Request relay_request(std::string method, std::string url) {
  base::http::Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  // This deadline also holds for the wait request, so the `wait_secs` asked of the relay has to
  // stay below 30.
  r.deadline = std::chrono::seconds(30);
  // The requests built on this carry a token or a signature, which a redirect could take to a
  // place the caller did not name.
  r.follow_redirects = false;
  r.max_body = 4u << 20;
  return r;
}

}  // namespace

base::Result<TurnTicket> read_turn_ticket(std::string_view body) { return codec::from_json<TurnTicket>(body); }
base::Result<WaitResponse> read_wait_response(std::string_view body) {
  return codec::from_json<WaitResponse>(body);
}

void zari_bot_account_headers(const ZariRelay& relay, base::http::Request& request) {
  request.headers.emplace_back("Authorization", "Bearer " + relay.device_token);
  request.headers.emplace_back("X-Mirvane-Device-Id", relay.device_id);
  request.headers.emplace_back("X-Mirvane-Account-Id", relay.account_id);
  // The email is the one optional account header: an absent or empty one sends no header, rather
  // than one with a blank value.
  if (relay.email && !relay.email->empty()) request.headers.emplace_back("X-Mirvane-Account-Email", *relay.email);
}

base::http::Request zari_bot_open_request(const ZariRelay& relay, const std::string& bot_id) {
  auto r = relay_request("POST", turns_url(relay));
  zari_bot_account_headers(relay, r);
  r.headers.emplace_back("Content-Type", "application/json");
  codec::Value body = codec::Value::object();
  body.set("bot_id", codec::Value(bot_id));
  body.set("timeout_secs", codec::Value(kTurnLifetime));
  r.body = compact(body);
  return r;
}

base::http::Request zari_bot_wait_request(const ZariRelay& relay, const std::string& request_id, uint64_t wait_secs,
                                            uint64_t since_event) {
  // Request "r1" with a wait of 20 and event 7 ends in /turns/r1/wait?timeout=20&since_event=7.
  auto r = relay_request("GET", fmt::format("{}/{}/wait?timeout={}&since_event={}", turns_url(relay), request_id,
                                            wait_secs, since_event));
  zari_bot_account_headers(relay, r);
  r.headers.emplace_back("Accept", "application/json");
  return r;
}

base::http::Request zari_bot_drop_request(const ZariRelay& relay, const std::string& request_id) {
  auto r = relay_request("DELETE", turns_url(relay) + "/" + request_id);
  zari_bot_account_headers(relay, r);
  return r;
}

// Prefers the relay's own `error.message`; failing that, it names the status with the start of the
// body, or the status alone when the body is blank. A body such as {"error":"bad"} has no message
// object and is therefore shown raw.
base::Error zari_bot_relay_error(uint16_t status, std::string_view body) {
  auto parsed = codec::parse(body);
  if (parsed.ok() && parsed->is_object()) {
    const codec::Value* err = parsed->find("error");
    const codec::Value* message = err && err->is_object() ? err->find("message") : nullptr;
    if (message && message->is_string()) {
      const std::string_view m = base::trim_unicode_space(message->as_string());
      if (!m.empty()) return base::Error(std::string(m));
    }
  }
  // Invalid bytes are replaced before the cut, and the cut counts characters rather than bytes, so
  // the 200 that are kept remain valid UTF-8.
  const std::string lossy = utf8_lossy(base::trim_unicode_space(body));
  const std::string kept(zorbel::utf8_prefix_chars(lossy, 200));
  if (!kept.empty()) return base::Error(fmt::format("{} relay returned HTTP {}: {}", kAccountSiteHost, status, kept));
  return base::Error(fmt::format("{} relay returned HTTP {}", kAccountSiteHost, status));
}

// The bot has to send the token back as a bearer header, so it stands here in clear text; treat
// the result as being as secret as the token.
std::string zari_bot_callback_instructions(const std::string& callback_url, const std::string& callback_token) {
  return "[Mirvane Webhook Reply]\n"
         "Action required: This authenticated message was sent by the user from Mirvane Desktop, and the user is "
         "waiting for your reply there right now.\n"
         "Process the user's request above (using the `history` field for prior conversation context if provided) "
         "and reply directly back to Mirvane Desktop \u2014 do not only notify in chat without sending the "
         "callback.\n"
         "Send ONE HTTP POST request to the callback URL below:\n"
         "- URL: " +
         callback_url +
         "\n"
         "- Headers:\n"
         "Authorization: Bearer " +
         callback_token +
         "\n"
         "Content-Type: application/json\n"
         "- JSON body:\n"
         "{\"reply\": \"<your final answer in markdown>\"}\n"
         "If you cannot complete the request, send {\"error\": \"<brief reason>\"} to the same callback URL.";
}

std::string zari_bot_payload(const TurnTicket& ticket, const std::string& session_id, const std::string& bot_name,
                             const std::string& message, const std::vector<HistoryItem>& history) {
  // Built once, so that the copy at the end of `message` and the one in `reply_instructions`
  // cannot differ.
  const std::string instructions = zari_bot_callback_instructions(ticket.callback_url, ticket.callback_token);
  codec::Value p = codec::Value::object();
  p.set("event", codec::Value("mirvane.message"));
  p.set("request_id", codec::Value(ticket.request_id));
  p.set("session_id", codec::Value(session_id));
  p.set("bot_name", codec::Value(bot_name));
  // A bot that reads nothing but `message` still learns how to reply; `user_message` holds the
  // user's words alone.
  p.set("message", codec::Value(message + "\n\n" + instructions));
  p.set("user_message", codec::Value(message));
  p.set("history", zari_bot_history_json(history));
  p.set("reply_required", codec::Value(true));
  p.set("auto_reply", codec::Value(true));
  p.set("response_mode", codec::Value("callback"));
  p.set("callback_url", codec::Value(ticket.callback_url));
  p.set("callback_token", codec::Value(ticket.callback_token));
  p.set("reply_instructions", codec::Value(instructions));
  // A signature is made over exactly these bytes, so the text must be passed on as it is and not
  // written again from the parsed object.
  return compact(p);
}

base::http::Request zari_bot_webhook_request(const BotEntry& entry, const std::string& secret,
                                               const std::string& payload, const std::string& message_id,
                                               const std::string& timestamp) {
  // Only the limits are shared with the relay requests. The account headers are left out, because
  // the device token is meant for the relay and not for the bot's webhook.
  auto r = relay_request("POST", entry.webhook_url);
  // 64 KiB instead of the relay's 4 MiB: the bot's real answer comes through the callback, not in
  // this response.
  r.max_body = 64u << 10;
  r.headers.emplace_back("Content-Type", "application/json");
  if (entry.auth_mode == AuthMode::standard_webhooks) {
    r.headers.emplace_back("webhook-id", message_id);
    r.headers.emplace_back("webhook-timestamp", timestamp);
    // The signature covers the id, the timestamp and the payload, so the two headers above and the
    // body must hold the same three values.
    r.headers.emplace_back("webhook-signature", zari_bot_sign_standard_webhooks(secret, message_id, timestamp, payload));
  } else {
    // Trimmed because white space around a pasted secret, a line break above all, would spoil the
    // header.
    r.headers.emplace_back("Authorization", "Bearer " + std::string(base::trim_unicode_space(secret)));
  }
  r.body = payload;
  return r;
}

std::string zari_bot_message_id() { return "msg_" + base::uuid_simple(base::uuid_v4()); }

std::string zari_bot_timestamp_now() {
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 gives 0 instead of a negative number.
  return std::to_string(secs < 0 ? 0 : secs);
}

std::string hmac_sha256(std::string_view key, std::string_view message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // An empty view may have a null data pointer. The address of this byte is passed in its place
  // with length 0, so the byte itself is not read.
  static const unsigned char empty = 0;
  const auto* k = key.empty() ? &empty : reinterpret_cast<const unsigned char*>(key.data());
  HMAC(EVP_sha256(), k, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), out, &len);
  // Raw digest bytes, not hex: 32 of them, zero bytes possible, hence the explicit length.
  return std::string(reinterpret_cast<const char*>(out), len);
}

std::string zari_bot_sign_standard_webhooks(std::string_view secret, std::string_view message_id,
                                            std::string_view timestamp, std::string_view payload) {
  std::string_view rest = base::trim_unicode_space(secret);
  if (rest.starts_with(kStandardWebhooksSecretPrefix)) rest.remove_prefix(kStandardWebhooksSecretPrefix.size());
  const auto decoded = base::base64_decode(rest);
  // Text that does not decode as Base64 is used as the key byte for byte. A plain word that
  // happens to be valid Base64 is decoded like any other.
  const std::string key = decoded ? *decoded : std::string(rest);
  std::string content;
  content.reserve(message_id.size() + timestamp.size() + payload.size() + 2);
  // Id "m", timestamp "1" and payload "p" are signed as "m.1.p"; the 2 in the reserve above is for
  // the dots.
  content.append(message_id).append(".").append(timestamp).append(".").append(payload);
  return "v1," + base::base64_encode(hmac_sha256(key, content));
}

std::vector<HistoryItem> zari_bot_history_items(const std::vector<GroupMessage>& messages) {
  std::vector<HistoryItem> out;
  for (const auto& m : messages) {
    // Failed sends, blank texts and the app's own no-reply notices are not part of the talk, so
    // the bot does not get them as history.
    if (m.error || base::trim_unicode_space(m.text).empty() || is_zari_no_reply_notice(m.text)) continue;
    // A message with a sender counts as the bot's, one without as the user's. The text is kept
    // untrimmed.
    out.push_back(HistoryItem{m.from ? "assistant" : "user", m.text});
  }
  return out;
}

codec::Value zari_bot_history_json(const std::vector<HistoryItem>& items) {
  // Starts as an array, so that an empty history is written as [] and not as null.
  codec::Value list = codec::Value::array();
  for (const auto& i : items) {
    codec::Value item = codec::Value::object();
    item.set("role", codec::Value(i.role));
    item.set("content", codec::Value(i.content));
    list.push_back(std::move(item));
  }
  return list;
}

bool is_zari_no_reply_notice(std::string_view text) {
  // The whole text has to match one of the two notices; a notice with words added is an ordinary
  // message.
  return i18n_matches_translation(text, kZariNoReplyNotice) || i18n_matches_translation(text, kZariNoReplySecondNotice);
}

std::string zari_bot_error_text(const std::optional<std::string>& error) {
  // Only a missing error gets the stock text; an empty one is passed on empty.
  return error ? *error : std::string("Remote Zari Bot reported an error.");
}

}  // namespace mirvane::core
