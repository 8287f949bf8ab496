// libFuzzer target: a hub's poll reply as the HTTP transport reads it, and
// the splitting of a reply text under the body limit it announces. Any input
// must read without a fault; a body limit stays within its bounds, every
// request taken writes back to a request, and every part of a split text
// fits the limit and carries that text in order.
#include "base/base64.h"
#include "base/codec/parse.h"
#include "zorbel/link_http/chunking.h"
#include "zorbel/link_http/poll_reply.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = mirvane::base::codec::parse(text);
  if (!value.ok()) return 0;
  zorbel::PollReply reply = zorbel::read_poll_reply(std::move(value).value());
  if (reply.max_body && (*reply.max_body < zorbel::kMinBodyLimit || *reply.max_body > zorbel::kMaxBodyLimit))
    __builtin_trap();
  for (auto& req : reply.requests) {
    auto written = zorbel::wire_msg_to_json(zorbel::WireMsg(std::move(req)));
    if (!written.ok()) __builtin_trap();
    auto back = zorbel::wire_msg_from_json(*written);
    if (!back.ok() || !std::holds_alternative<zorbel::WireMsg::Request>(back->msg)) __builtin_trap();
  }
  const uint64_t limit = reply.max_body.value_or(zorbel::kMinBodyLimit);
  auto parts = zorbel::split_text_into_parts(std::string(text), limit);
  if (!parts.ok()) return 0;
  if (parts->size() == 1 && (*parts)[0] == text) return 0;
  std::string joined;
  for (const auto& p : *parts) {
    if (p.size() > limit) __builtin_trap();
    auto msg = zorbel::wire_msg_from_json(p);
    if (!msg.ok()) __builtin_trap();
    const auto* part = std::get_if<zorbel::WireMsg::Part>(&msg->msg);
    if (part == nullptr) __builtin_trap();
    auto bytes = mirvane::base::base64_decode(part->data);
    if (!bytes) __builtin_trap();
    joined += *bytes;
  }
  if (joined != text) __builtin_trap();
  return 0;
}
