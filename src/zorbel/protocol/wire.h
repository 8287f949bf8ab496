// Wire messages of the agent link: the agent daemon's WebSocket, device sync
// connections and the machine hub link (WebSocket or HTTP long-poll). Each
// message is one JSON value tagged by "type":
//   {"type":"request","id":..,"method":..,"params":..}   or
//   ["request", id, method, params]
// The tag may stand anywhere in the object; the body is held until the end
// of the message, so every record inside it is read as buffered content.
// One failure anywhere fails the whole message.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"
#include "zorbel/protocol/agent_event.h"
#include "zorbel/protocol/agent_info.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zorbel {

struct WireMsg {
  struct Request {
    std::string id;
    std::string method;
    codec::Value params;  // null when absent
    bool operator==(const Request&) const = default;
    static constexpr auto codec_layout() {
      return codec::record("WireMsg::Request", codec::required("id", &Request::id),
                           codec::required("method", &Request::method),
                           codec::defaulted("params", &Request::params));
    }
  };
  // A response may carry a result, an error, both or neither; null in
  // either is the same as leaving it out.
  struct Response {
    std::string id;
    std::optional<codec::Value> result;
    std::optional<std::string> error;
    bool operator==(const Response&) const = default;
    static constexpr auto codec_layout() {
      return codec::record("WireMsg::Response", codec::required("id", &Response::id),
                           codec::defaulted("result", &Response::result).omit_if_none(),
                           codec::defaulted("error", &Response::error).omit_if_none());
    }
  };
  struct Hello {
    MachineInfo machine;
    bool operator==(const Hello&) const = default;
    static constexpr auto codec_layout() {
      return codec::record("WireMsg::Hello", codec::required("machine", &Hello::machine));
    }
  };
  struct Paired {
    std::string token;
    bool operator==(const Paired&) const = default;
    static constexpr auto codec_layout() {
      return codec::record("WireMsg::Paired", codec::required("token", &Paired::token));
    }
  };
  // One chunk of a message too large for one frame.
  struct Part {
    std::string id;
    uint32_t index = 0;
    uint32_t count = 0;
    std::string data;
    bool operator==(const Part&) const = default;
    static constexpr auto codec_layout() {
      return codec::record("WireMsg::Part", codec::required("id", &Part::id),
                           codec::required("index", &Part::index),
                           codec::required("count", &Part::count),
                           codec::required("data", &Part::data));
    }
  };

  // In tag-index order; `Event` carries an EventEnvelope as its body.
  using Variant = std::variant<Request, Response, EventEnvelope, Hello, Paired, Part>;
  static constexpr std::array<std::string_view, 6> kTypes = {"request", "response", "event",
                                                             "hello",   "paired",   "part"};

  Variant msg;

  WireMsg() = default;
  template <class V>
    requires std::is_constructible_v<Variant, V&&> && (!std::is_same_v<std::decay_t<V>, WireMsg>)
  WireMsg(V&& v) : msg(std::forward<V>(v)) {}

  bool operator==(const WireMsg&) const = default;

  std::string_view type() const { return kTypes[msg.index()]; }
  template <class T>
  const T* get() const { return std::get_if<T>(&msg); }

  static bool codec_read(codec::Value& v, WireMsg& out, codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const WireMsg& m) {
    w.begin_object();
    w.key("type");
    w.string(m.type());
    std::visit([&](const auto& body) { codec::write_fields(w, body); }, m.msg);
    w.end_object();
  }
};

// The index of a tag text in WireMsg::kTypes, or a failure naming the six.
mirvane::base::Result<size_t> wire_msg_variant_index(std::string_view tag);

// Reads one message from its text: leading and trailing white space only;
// arrays and objects nest at most 127 levels.
mirvane::base::Result<WireMsg> wire_msg_from_json(std::string_view text);
// Reads one message from a parsed value (one entry of a polled list).
mirvane::base::Result<WireMsg> wire_msg_from_value(codec::Value value);
// Compact JSON text of a message, "type" first. Fails on text that is not
// valid UTF-8 (the peer's reader would refuse the message).
mirvane::base::Result<std::string> wire_msg_to_json(const WireMsg& msg);

}  // namespace zorbel
