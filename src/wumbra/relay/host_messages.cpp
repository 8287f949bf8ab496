#include "wumbra/relay/host_messages.h"

namespace wumbra {

namespace {

// The wire forms of the device's messages: "type" first, then the members.
struct HelloWire {
  std::string type = "hello";
  std::uint32_t protocol = 1;
  std::vector<ServiceInfo> services;
  static constexpr auto codec_layout() {
    return codec::record("Hello", codec::required("type", &HelloWire::type),
                         codec::required("protocol", &HelloWire::protocol),
                         codec::required("services", &HelloWire::services));
  }
};

struct RejectWire {
  std::string type = "reject";
  std::string stream_id;
  std::string reason;
  static constexpr auto codec_layout() {
    return codec::record("Reject", codec::required("type", &RejectWire::type),
                         codec::required("stream_id", &RejectWire::stream_id),
                         codec::required("reason", &RejectWire::reason));
  }
};

template <class Body>
bool read_body(codec::Value& body, ServerMessage& out, codec::Ctx& ctx) {
  Body rec{};
  if (!codec::read_fields(body, rec, ctx, "struct variant ")) return false;
  out.msg = std::move(rec);
  return true;
}

}  // namespace

std::string host_message_text(const HostMessage& message) {
  if (const auto* hello = std::get_if<HelloMessage>(&message))
    return relay_record_json(HelloWire{"hello", hello->protocol, hello->services});
  const auto& reject = std::get<RejectMessage>(message);
  return relay_record_json(RejectWire{"reject", reject.stream_id, reject.reason});
}

bool ServerMessage::codec_read(codec::Value& v, ServerMessage& out, codec::Ctx& ctx) {
  bool was_buffered = ctx.buffered();
  int index = codec::split_tag(v, "type", kTypes, "internally tagged enum ServerMessage", ctx);
  bool ok = false;
  if (index == 0) ok = read_body<ReadyMessage>(v, out, ctx);
  if (index == 1) ok = read_body<OpenMessage>(v, out, ctx);
  if (index == 2) ok = read_body<ErrorMessage>(v, out, ctx);
  ctx.set_buffered(was_buffered);
  return ok;
}

mirvane::base::Result<ServerMessage> read_server_message(std::string_view text) {
  return codec::from_json<ServerMessage>(text);
}

}  // namespace wumbra
