#include "core/serve/control/fetched_file.h"

#include "base/base64.h"

namespace mirvane::core {

base::Result<uint64_t> write_fetched_file(const base::codec::Value& reply,
                                          const std::filesystem::path& local,
                                          const FsCaller& caller) {
  const auto* content = reply.is_object() ? reply.find("content_base64") : nullptr;
  if (!content || !content->is_string()) return base::make_error("the device sent a broken file");
  auto bytes = base::base64_decode(content->as_string());
  if (!bytes) return base::make_error("the device sent a broken file");
  auto written = replace_file_for(caller, "fetch", local, *bytes);
  if (!written.ok()) return std::move(written).error().context("cannot write " + local.string());
  return static_cast<uint64_t>(bytes->size());
}

}  // namespace mirvane::core
