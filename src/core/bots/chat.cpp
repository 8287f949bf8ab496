#include "core/bots/chat.h"

namespace mirvane::core {

namespace {

constexpr std::size_t kFields = 9;

const base::codec::Value* field(const base::codec::Value& v, std::string_view key,
                                std::size_t index) {
  if (v.is_object()) return v.find(key);
  if (v.is_array() && index < v.as_array().size()) return &v.as_array()[index];
  return nullptr;
}

}  // namespace

bool Chat::codec_read(base::codec::Value& v, Chat& out, base::codec::Ctx& ctx) {
  if (v.is_array() && v.as_array().size() > kFields) return ctx.too_long(v.as_array().size(), kFields, v);
  if (!v.is_object() && !v.is_array()) return ctx.invalid_type(v, "struct Chat");
  out.value = std::move(v);
  return true;
}

std::optional<std::string> Chat::group() const {
  auto* g = field(value, "group", 0);
  if (g && g->is_string()) return g->as_string();
  return std::nullopt;
}

std::optional<std::filesystem::path> Chat::folder() const {
  auto* f = field(value, "folder", 5);
  if (f && f->is_string()) return std::filesystem::path(f->as_string());
  return std::nullopt;
}

}  // namespace mirvane::core
