/*
 * Turns a Base64 request into a file on disk and replies with its path. store_uploaded_file checks
 * the fields, reduces the name through uploaded_file_name, bounds the size before and after
 * decoding, then creates the folder and writes. No state is kept between calls, and nothing
 * touches the disk until the checks have passed.
 */
#include "core/serve/dispatch/file_upload.h"

#include "base/base64.h"
#include "base/files.h"
#include "base/uuid.h"
#include "core/model/paths.h"
#include "zorbel/daemon/update.h"

#include <filesystem>

namespace mirvane::core {

namespace codec = base::codec;
namespace fs = std::filesystem;

bool is_file_upload_method(std::string_view method) {
  return method == "files.put" || method == "ssh.asset";
}

std::string uploaded_file_name(std::string_view name) {
  const auto cut = name.find_last_of("/\\:");
  std::string_view leaf = cut == std::string_view::npos ? name : name.substr(cut + 1);
  const auto first = leaf.find_first_not_of(" \t\r\n\f\v");
  leaf = first == std::string_view::npos ? std::string_view() : leaf.substr(first);
  // When only blanks are left, leaf is already empty here: find_last_not_of gives npos, npos + 1
  // wraps to 0, and the name falls to "file" below. For "a/ x.txt " the result is "x.txt".
  leaf = leaf.substr(0, leaf.find_last_not_of(" \t\r\n\f\v") + 1);
  if (leaf.empty() || leaf == "." || leaf == "..") return "file";
  return std::string(leaf);
}

base::Result<codec::Value> store_uploaded_file(const codec::Value& params, bool content_addressed) {
  const auto* name = params.is_object() ? params.find("name") : nullptr;
  const auto* data = params.is_object() ? params.find("data") : nullptr;
  if (!name || !name->is_string()) return base::Error("name is required");
  const std::string leaf = uploaded_file_name(name->as_string());
  if (!data || !data->is_string()) return base::Error("data is required");
  // Base64 holds 3 bytes in 4 characters.
  if (data->as_string().size() / 4 * 3 > kUploadMaxBytes + 3)
    return base::Error("the file is too large (25 MB at most)");
  auto bytes = base::base64_decode(data->as_string());
  if (!bytes) return base::Error("data is not Base64");
  // The check before decoding is loose, since padding rounds the length up: the full 26,214,400
  // bytes encode to 8,738,134 groups, counted as 26,214,402 bytes. This one is exact.
  if (bytes->size() > kUploadMaxBytes) return base::Error("the file is too large (25 MB at most)");
  // A fresh folder for each file, or one named by the content, so the same
  // bytes sent twice land in the same place.
  const fs::path dir = content_addressed
                           ? app_home_dir() / "images" / "imported" / zorbel::sha256_hex(*bytes)
                           : app_home_dir() / "images" / base::uuid_hyphenated(base::uuid_v4());
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return base::Error(ec.message()).context(dir.string());
  const fs::path target = dir / leaf;
  MIRVANE_TRY_STATUS(base::write_file_atomic(target, *bytes));
  codec::Value reply = codec::Value::object();
  reply.set("path", codec::Value(target.string()));
  return reply;
}

}  // namespace mirvane::core
