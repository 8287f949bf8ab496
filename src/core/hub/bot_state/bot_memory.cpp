/*
 * Answers the two bot memory calls. Both go through the same id check and path building, so a bad
 * id ends the call before the memory file is read or written, and both replies start with the id
 * and path. The method name then picks the branch: a read adds the file's text, a write replaces
 * the file and adds its size.
 */
#include "core/hub/bot_state/bot_memory.h"

#include "base/files.h"
#include "core/hub/bot_state/bot_lookup.h"
#include "core/model/threads/thread_paths.h"

#include <system_error>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

std::optional<std::string> text_param(const codec::Value& p, std::string_view key) {
  // Params that are no object, a missing key and a value of another type all give nullopt; an
  // empty string counts as present.
  const codec::Value* v = p.is_object() ? p.find(key) : nullptr;
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

base::Result<std::string> checked_id(const codec::Value& params) {
  auto id = text_param(params, "id");
  if (!id) return base::Error("id is required");
  if (auto bad = check_bot_id(*id)) return base::Error(*bad);
  return *id;
}

}  // namespace

base::Result<std::filesystem::path> bot_memory_path(std::string_view id) {
  MIRVANE_TRY(dir, app_bots_dir(id));
  return dir / "profile" / "MEMORY.md";
}

bool is_bot_memory_method(std::string_view method) {
  return method == "bots.memory_get" || method == "bots.memory_set";
}

base::Result<codec::Value> bot_memory_method(std::string_view method, const codec::Value& params) {
  MIRVANE_TRY(id, checked_id(params));
  MIRVANE_TRY(path, bot_memory_path(id));
  codec::Value out = codec::Value::object();
  out.set("id", id);
  out.set("path", path.string());
  if (method == "bots.memory_get") {
    std::error_code ec;
    std::string content;
    // With the error code overload a failed check does not throw: it gives false and reads as
    // empty content.
    if (std::filesystem::exists(path, ec)) {
      MIRVANE_TRY(text, base::read_file(path));
      content = std::move(text);
    }
    out.set("content", content);
    return out;
  }
  // Any name but "bots.memory_get" ends up here and writes, so callers must filter with
  // is_bot_memory_method first.
  auto content = text_param(params, "content");
  if (!content) return base::Error("content is required");
  std::error_code ec;
  // A directory that already exists sets no error.
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return base::make_error("cannot create {}: {}", path.parent_path().string(), ec.message());
  MIRVANE_TRY_STATUS(base::write_file_atomic(path, *content));
  out.set("bytes", static_cast<uint64_t>(content->size()));
  return out;
}

}  // namespace mirvane::core
