// The event payload: the JSON object every event carries, the same in
// webhook bodies and on the event stream. Keys come out in the order of the
// fields below; optional members are left out when empty.
#pragma once

#include "base/result.h"
#include "jovix/internal/store/store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jovix::event {

namespace base = mirvane::base;

inline constexpr std::string_view kMessageReceived = "message.received";
inline constexpr std::string_view kAccountConnected = "account.connected";
inline constexpr std::string_view kAccountDisconnected = "account.disconnected";

struct Account {
  std::string id;
  std::string channel;
  std::string external_id;
  std::string owner;
};

struct Sender {
  std::string id;
  bool is_owner = false;
  std::string name;      // left out when empty
  std::string username;  // left out when empty
};

struct MediaRef {
  std::string id;  // "med_..."
  std::string kind;  // "image", "video", "audio", "file", or one not fetched ("sticker", …)
  std::string content_type;
  std::string filename;  // left out when empty
  int64_t size = 0;
  // Why the attachment could not be fetched from the channel, after every
  // retry: such an entry has no id and is delivered so the message is not
  // lost. Left out when empty.
  std::string error;
};

struct Link {
  std::string token;
  bool valid = false;
  std::string data;  // left out when empty
};

struct Message {
  std::string id;       // the channel's message id in decimal
  std::string chat_id;  // the chat to reply to
  std::string chat_type;  // "dm" or "group"
  Sender sender;
  std::string text;
  std::vector<MediaRef> media;  // left out when empty
  std::optional<Link> link;
};

struct Payload {
  std::string id;          // "evt_..."
  std::string type;
  std::string created_at;  // RFC 3339 in UTC
  Account account;
  std::optional<Message> message;
  std::string reason;  // "expired" or "rebound"; left out when empty
};

// The event form of a store account.
Account account_of(const store::Account& account);

// `unix_ms` as RFC 3339 in UTC ending in "Z", with up to three digits of
// fraction, trailing zeros dropped (none on a whole second).
std::string format_created_at(int64_t unix_ms);

// The payload's compact JSON text.
std::string encode(const Payload& payload);

// Queues an event: the only way events are made. An empty id gets a fresh
// "evt_" id, an empty created_at the store clock's time. False when the
// dedupe key was already queued (not an error).
base::Result<bool> queue(store::Context ctx, store::Store& store, std::string_view app_id,
                         std::string_view seq_key, std::string_view dedupe_key, Payload payload);

// Queues the "message.received" event of a message `account` took in and,
// when it is new, marks the account's last message. False when the dedupe
// key was already queued (nothing is marked then).
base::Result<bool> queue_received(store::Context ctx, store::Store& store, const store::Account& account,
                                  std::string_view seq_key, std::string_view dedupe_key, Message message);

}  // namespace jovix::event
