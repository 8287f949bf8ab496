#include "core/serve/control/fetched_file.h"

#include "base/base64.h"
#include "base/files.h"

namespace mirvane::core {

base::Result<uint64_t> write_fetched_file(const base::codec::Value& reply,
                                          const std::filesystem::path& local) {
  const auto* content = reply.is_object() ? reply.find("content_base64") : nullptr;
  if (!content || !content->is_string()) return base::make_error("the device sent a broken file");
  auto bytes = base::base64_decode(content->as_string());
  if (!bytes) return base::make_error("the device sent a broken file");
  if (local.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(local.parent_path(), ec);
    if (ec) return base::Error(ec.message());
  }
  // A file fetched into the user's own folder is readable as other files there.
  auto written = base::write_file_atomic(local, *bytes, 0644);
  if (!written.ok()) return std::move(written).error().context("cannot write " + local.string());
  return static_cast<uint64_t>(bytes->size());
}

}  // namespace mirvane::core
