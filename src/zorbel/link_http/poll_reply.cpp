#include "zorbel/link_http/poll_reply.h"

#include "zorbel/link_http/chunking.h"

namespace zorbel {

using mirvane::base::codec::Value;

namespace {

std::optional<uint64_t> cursor_of(const Value& reply) {
  const Value* c = reply.find("cursor");
  if (c == nullptr) return std::nullopt;
  if (c->is_u64()) return c->as_u64();
  if (c->is_i64() && c->as_i64() >= 0) return static_cast<uint64_t>(c->as_i64());
  return std::nullopt;
}

}  // namespace

PollReply read_poll_reply(Value reply) {
  PollReply out;
  out.max_body = max_body_from_reply(reply);
  if (!reply.is_object()) return out;
  if (Value* messages = reply.find("messages"); messages && messages->is_array()) {
    for (auto& element : messages->as_array()) {
      auto msg = wire_msg_from_value(std::move(element));
      if (!msg.ok()) continue;
      auto* req = std::get_if<WireMsg::Request>(&msg->msg);
      if (req == nullptr) continue;
      out.requests.push_back(std::move(*req));
    }
  }
  out.cursor = cursor_of(reply);
  return out;
}

}  // namespace zorbel
