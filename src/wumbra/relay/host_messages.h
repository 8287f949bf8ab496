// The messages of the host connection ("v1/host"): one JSON object per text
// message, tagged by "type". The device sends "hello" and "reject" (compact,
// "type" first); the relay sends "ready", "open" and "error".
#pragma once

#include "wumbra/relay/records.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wumbra {

struct HelloMessage {
  std::uint32_t protocol = 1;
  std::vector<ServiceInfo> services;
};

struct RejectMessage {
  std::string stream_id;
  std::string reason;
};

using HostMessage = std::variant<HelloMessage, RejectMessage>;

std::string host_message_text(const HostMessage& message);

struct ReadyMessage {
  std::string device_id;
  static constexpr auto codec_layout() {
    return codec::record("Ready", codec::required("device_id", &ReadyMessage::device_id));
  }
};

struct OpenMessage {
  std::string stream_id;
  std::string service;
  std::string from_device_id;
  static constexpr auto codec_layout() {
    return codec::record("Open", codec::required("stream_id", &OpenMessage::stream_id),
                         codec::required("service", &OpenMessage::service),
                         codec::required("from_device_id", &OpenMessage::from_device_id));
  }
};

struct ErrorMessage {
  std::string message;
  static constexpr auto codec_layout() {
    return codec::record("Error", codec::required("message", &ErrorMessage::message));
  }
};

struct ServerMessage {
  std::variant<ReadyMessage, OpenMessage, ErrorMessage> msg;

  static constexpr std::array<std::string_view, 3> kTypes = {"ready", "open", "error"};
  static bool codec_read(codec::Value& v, ServerMessage& out, codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const ServerMessage&) {
    w.null();
  }
};

// One message from the text of one WebSocket text message.
mirvane::base::Result<ServerMessage> read_server_message(std::string_view text);

}  // namespace wumbra
