#include "core/serve/file_upload.h"

#include "base/base64.h"
#include "base/files.h"
#include "base/uuid.h"
#include "core/paths.h"

#include <filesystem>

namespace mirvane::core {

namespace codec = base::codec;
namespace fs = std::filesystem;

bool is_file_upload_method(std::string_view method) {
  return method == "files.put" || method == "ssh.asset";
}

base::Result<codec::Value> store_uploaded_file(const codec::Value& params) {
  const auto* name = params.is_object() ? params.find("name") : nullptr;
  const auto* data = params.is_object() ? params.find("data") : nullptr;
  if (!data || !data->is_string()) return base::Error("data is required");
  // Base64 holds 3 bytes in 4 characters.
  if (data->as_string().size() / 4 * 3 > kUploadMaxBytes + 3)
    return base::Error("the file is too large (25 MB at most)");
  auto bytes = base::base64_decode(data->as_string());
  if (!bytes) return base::Error("data is not Base64");
  if (bytes->size() > kUploadMaxBytes) return base::Error("the file is too large (25 MB at most)");
  std::string leaf;
  if (name && name->is_string()) leaf = fs::path(name->as_string()).filename().string();
  if (leaf.empty() || leaf == "." || leaf == "..") leaf = "file";
  const fs::path dir = app_home_dir() / "images";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return base::Error(ec.message()).context(dir.string());
  const fs::path target = dir / (base::uuid_simple(base::uuid_v4()) + "-" + leaf);
  MIRVANE_TRY_STATUS(base::write_file_atomic(target, *bytes));
  codec::Value reply = codec::Value::object();
  reply.set("path", codec::Value(target.string()));
  return reply;
}

}  // namespace mirvane::core
