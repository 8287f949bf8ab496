// The gateway's events as the IM bridge reads them, and the cutting of the
// gateway's event stream (Server-Sent Events) into message payloads.
#pragma once

#include "base/codec/codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core::im {

struct EventAccount {
  std::string id;
  std::string channel;
  std::string externalId;
  std::string owner;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("EventAccount", required("id", &EventAccount::id),
                  required("channel", &EventAccount::channel),
                  defaulted("externalId", &EventAccount::externalId),
                  defaulted("owner", &EventAccount::owner));
  }
};

struct EventSender {
  std::string id;
  bool isOwner = false;
  std::string name;
  std::string username;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("EventSender", required("id", &EventSender::id), defaulted("isOwner", &EventSender::isOwner),
                  defaulted("name", &EventSender::name), defaulted("username", &EventSender::username));
  }
};

struct EventMediaRef {
  std::string id;
  std::string kind;
  std::string contentType;
  std::string filename;
  int64_t size = 0;
  // Why the gateway could not fetch the attachment from the channel; such
  // an entry has nothing to download.
  std::string error;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("EventMediaRef", required("id", &EventMediaRef::id), defaulted("kind", &EventMediaRef::kind),
                  defaulted("contentType", &EventMediaRef::contentType),
                  defaulted("filename", &EventMediaRef::filename), defaulted("size", &EventMediaRef::size),
                  defaulted("error", &EventMediaRef::error));
  }
};

struct EventLink {
  std::string token;
  bool valid = false;
  std::string data;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("EventLink", required("token", &EventLink::token), defaulted("valid", &EventLink::valid),
                  defaulted("data", &EventLink::data));
  }
};

struct EventMessage {
  std::string id;
  std::string chatId;
  std::string chatType;
  EventSender sender;
  std::string text;
  std::vector<EventMediaRef> media;
  std::optional<EventLink> link;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("EventMessage", required("id", &EventMessage::id), required("chatId", &EventMessage::chatId),
                  defaulted("chatType", &EventMessage::chatType), required("sender", &EventMessage::sender),
                  defaulted("text", &EventMessage::text), defaulted("media", &EventMessage::media),
                  defaulted("link", &EventMessage::link));
  }
};

struct JovixEvent {
  std::string id;
  std::string type;
  std::string createdAt;
  EventAccount account;
  std::optional<EventMessage> message;
  std::string reason;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("JovixEvent", required("id", &JovixEvent::id), required("type", &JovixEvent::type),
                  defaulted("createdAt", &JovixEvent::createdAt), required("account", &JovixEvent::account),
                  defaulted("message", &JovixEvent::message), defaulted("reason", &JovixEvent::reason));
  }
};

base::Result<JovixEvent> jovix_parse_event(std::string_view text);

// One dispatched stream message: the data lines joined by "\n", and the
// value of its last "id:" line (empty without one).
struct SseMessage {
  std::string data;
  std::string id;
};

// Cuts the stream's bytes into messages as they arrive. Characters split
// between chunks are decoded whole; bytes that are not UTF-8 become
// U+FFFD. A line longer than `max_line` bytes is dropped whole (with the
// message it belongs to), so a hostile stream cannot fill memory.
class SseSplitter {
 public:
  explicit SseSplitter(std::size_t max_line = 16u << 20) : max_line_(max_line) {}
  // Feeds one chunk; complete messages are appended to `out`.
  void feed(std::string_view chunk, std::vector<SseMessage>& out);

 private:
  void line(std::string_view l, std::vector<SseMessage>& out);
  std::size_t max_line_;
  std::string pending_bytes_;  // an incomplete UTF-8 sequence at a chunk's end
  std::string text_;           // text not yet cut into lines
  bool skipping_ = false;      // inside a line past the limit
  bool broken_ = false;        // the current message lost a line
  std::vector<std::string> data_;
  std::string id_;
};

}  // namespace mirvane::core::im
