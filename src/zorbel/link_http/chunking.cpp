#include "zorbel/link_http/chunking.h"

#include "base/base64.h"
#include "base/uuid.h"
#include "zorbel/base_names.h"

namespace zorbel {

using mirvane::base::codec::Value;

uint64_t clamp_body_limit(uint64_t value) {
  if (value < kMinBodyLimit) return kMinBodyLimit;
  if (value > kMaxBodyLimit) return kMaxBodyLimit;
  return value;
}

std::optional<uint64_t> max_body_from_reply(const Value& reply) {
  if (!reply.is_object()) return std::nullopt;
  const Value* v = reply.find("max_body");
  if (v == nullptr) return std::nullopt;
  if (v->is_u64()) return clamp_body_limit(v->as_u64());
  if (v->is_i64() && v->as_i64() >= 0) return clamp_body_limit(static_cast<uint64_t>(v->as_i64()));
  return std::nullopt;
}

Result<std::vector<std::string>> split_into_parts(const WireMsg& msg, uint64_t limit) {
  MIRVANE_TRY(text, wire_msg_to_json(msg));
  return split_text_into_parts(std::move(text), limit);
}

Result<std::vector<std::string>> split_text_into_parts(std::string text, uint64_t limit) {
  limit = clamp_body_limit(limit);
  const uint64_t len = text.size();
  std::vector<std::string> out;
  if (len + 16 <= limit) {
    out.push_back(std::move(text));
    return out;
  }
  const uint64_t chunk = (limit - 176) / 4 * 3;
  const uint64_t count = (len + chunk - 1) / chunk;
  const std::string id = mirvane::base::uuid_simple(mirvane::base::uuid_v4());
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t from = i * chunk;
    const uint64_t to = std::min(from + chunk, len);
    WireMsg::Part part{id, static_cast<uint32_t>(i), static_cast<uint32_t>(count),
                       mirvane::base::base64_encode(std::string_view(text).substr(from, to - from))};
    MIRVANE_TRY(part_text, wire_msg_to_json(WireMsg(std::move(part))));
    out.push_back(std::move(part_text));
  }
  return out;
}

std::string build_send_body(std::deque<std::string>& queue, uint64_t limit) {
  std::string body = "{\"messages\":[";
  body += queue.front();
  queue.pop_front();
  size_t taken = 1;
  while (!queue.empty() && taken < kMaxTextsPerBody &&
         body.size() + queue.front().size() + 3 <= limit) {
    body += ',';
    body += queue.front();
    queue.pop_front();
    ++taken;
  }
  body += "]}";
  return body;
}

std::vector<std::string> build_send_bodies(std::deque<std::string>& queue, uint64_t limit) {
  std::vector<std::string> out;
  while (!queue.empty()) out.push_back(build_send_body(queue, limit));
  return out;
}

}  // namespace zorbel
