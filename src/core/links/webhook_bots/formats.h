// What crosses the two wires of a webhook-bot turn: the relay's requests,
// account headers, records and error texts; the webhook payload with its
// callback instructions, and its bearer or Standard Webhooks signature;
// the conversation history; and the two no-reply notices.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"
#include "core/model/threads/group_message.h"
#include "core/links/webhook_bots/records.h"
#include "core/links/webhook_bots/relay.h"
#include "base/http/client.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// The relay's record of an opened turn. `request_id` names the turn in the later wait and drop
// requests, while the callback URL and token are handed to the bot inside the payload.
struct TurnTicket {
  std::string request_id;
  std::string callback_url;
  std::string callback_token;
  std::string expires_at;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    using T = TurnTicket;
    // A missing `required` field fails the whole read; a missing `defaulted` one leaves the member
    // at its initial value, here an empty string.
    return record("TurnTicket", required("request_id", &T::request_id), required("callback_url", &T::callback_url),
                  required("callback_token", &T::callback_token), defaulted("expires_at", &T::expires_at));
  }
};

struct WaitEvent {
  std::string kind;
  std::string text;
  // Signed, so a negative time is accepted; 0 when it is left out.
  int64_t at = 0;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("WaitEvent", required("kind", &WaitEvent::kind), required("text", &WaitEvent::text),
                  defaulted("at", &WaitEvent::at));
  }
};

// The state of a turn as the relay reports it. For a turn still pending, the request id and the
// status are enough; the other fields may be absent.
struct WaitResponse {
  std::string request_id;
  // Kept as plain text, so that a status word unknown to this code does not make the read fail.
  std::string status;
  std::optional<std::string> reply;
  std::optional<std::string> error;
  std::vector<WaitEvent> events;
  // Unsigned, so a negative number makes the whole record unreadable.
  uint64_t next_event = 0;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    using W = WaitResponse;
    return record("WaitResponse", required("request_id", &W::request_id), required("status", &W::status),
                  defaulted("reply", &W::reply), defaulted("error", &W::error), defaulted("events", &W::events),
                  defaulted("next_event", &W::next_event));
  }
};

// Both readers are strict: a repeated key, a value of the wrong type or a second JSON value after
// the first is an error. A line break at the end is accepted.
base::Result<TurnTicket> read_turn_ticket(std::string_view body);
base::Result<WaitResponse> read_wait_response(std::string_view body);

// The relay's three requests, account headers included.
base::http::Request zari_bot_open_request(const ZariRelay& relay, const std::string& bot_id);
base::http::Request zari_bot_wait_request(const ZariRelay& relay, const std::string& request_id, uint64_t wait_secs,
                                            uint64_t since_event);
base::http::Request zari_bot_drop_request(const ZariRelay& relay, const std::string& request_id);
// Appends without looking for headers already there, so call it once per request. The three
// builders above have already done so.
void zari_bot_account_headers(const ZariRelay& relay, base::http::Request& request);

// Does not judge `status`, so call it only for an answer already known to be a failure. The
// message is never empty.
base::Error zari_bot_relay_error(uint16_t status, std::string_view body);

std::string zari_bot_callback_instructions(const std::string& callback_url, const std::string& callback_token);
// Returns the JSON text that zari_bot_webhook_request expects as its `payload`.
std::string zari_bot_payload(const TurnTicket& ticket, const std::string& session_id, const std::string& bot_name,
                             const std::string& message, const std::vector<HistoryItem>& history);
// The webhook call with the payload bytes; `message_id` and `timestamp`
// are used for a Standard Webhooks signature.
base::http::Request zari_bot_webhook_request(const BotEntry& entry, const std::string& secret,
                                               const std::string& payload, const std::string& message_id,
                                               const std::string& timestamp);
// A fresh "msg_" id and the current time in seconds.
std::string zari_bot_message_id();
std::string zari_bot_timestamp_now();

// Gives the 32 raw digest bytes, not hex text.
std::string hmac_sha256(std::string_view key, std::string_view message);
// `payload` must be the very bytes sent as the body. The result is "v1," followed by the Base64 of
// the digest.
std::string zari_bot_sign_standard_webhooks(std::string_view secret, std::string_view message_id,
                                            std::string_view timestamp, std::string_view payload);

// Keeps the order of the messages and leaves out those that are not part of the conversation.
std::vector<HistoryItem> zari_bot_history_items(const std::vector<GroupMessage>& messages);
base::codec::Value zari_bot_history_json(const std::vector<HistoryItem>& items);

// is_zari_no_reply_notice compares messages with these two texts. After a change of wording,
// messages that hold the old one are no longer recognised and would enter the bot's history.
inline constexpr std::string_view kZariNoReplyNotice =
    "Message forwarded to Zari Bot, but no reply was received within 2 minutes. Zari Bot may default to "
    "notify-only for incoming webhooks — send it the auto-reply prompt so it replies back to Mirvane automatically.";
inline constexpr std::string_view kZariNoReplySecondNotice =
    "Message forwarded to Zari Bot, but no reply was received within 2 minutes. Please check Zari Bot.";
bool is_zari_no_reply_notice(std::string_view text);

std::string zari_bot_error_text(const std::optional<std::string>& error);

}  // namespace mirvane::core
