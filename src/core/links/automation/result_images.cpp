#include "core/links/automation/result_images.h"

#include "base/base64.h"
#include "base/files.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "core/model/json_member.h"
#include "core/model/paths.h"
#include "core/model/threads/text.h"

#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace mirvane::core {

namespace codec = base::codec;
namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kCleanupEvery{600};
constexpr std::chrono::seconds kKeepFor{86400};

// The last cleanup, of which folder: a process that writes into another
// app home's folder cleans that one up on its first write too.
struct Cleanup {
  std::mutex mu;
  std::optional<std::chrono::steady_clock::time_point> last;
  fs::path dir;
};

Cleanup& cleanup_state() {
  static auto& c = *new Cleanup;
  return c;
}

bool cleanup_due(const fs::path& dir) {
  auto& c = cleanup_state();
  std::lock_guard lock(c.mu);
  const auto now = std::chrono::steady_clock::now();
  if (c.last && c.dir == dir && now - *c.last < kCleanupEvery) return false;
  c.last = now;
  c.dir = dir;
  return true;
}

void remove_old_shots(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  const auto now = fs::file_time_type::clock::now();
  for (const auto& entry : it) {
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    const auto mtime = entry.last_write_time(ec);
    if (ec) continue;
    if (now - mtime > kKeepFor) fs::remove(entry.path(), ec);
  }
}

std::string_view extension_for(std::string_view mime) {
  if (mime == "image/jpeg" || mime == "image/jpg") return "jpg";
  if (mime == "image/webp") return "webp";
  return "png";
}

uint64_t wall_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

}  // namespace

fs::path shots_dir() { return app_home_dir() / "tmp" / "shots"; }

base::Result<fs::path> write_result_image_file(std::string_view prefix, std::string_view mime_type,
                                               std::string_view base64) {
  const fs::path dir = shots_dir();
  MIRVANE_TRY_STATUS(base::create_private_dir(dir));
  if (cleanup_due(dir)) remove_old_shots(dir);
  const std::string name = fmt::format("{}-{}-{}.{}", prefix, wall_ms(),
                                       base::uuid_simple(base::uuid_v4()).substr(0, 8), extension_for(mime_type));
  auto bytes = base::base64_decode(base::trim_unicode_space(base64));
  if (!bytes) return base::Error("not canonical padded base64").context("invalid base64 image data");
  const fs::path path = dir / name;
  MIRVANE_TRY_STATUS(base::write_secret_file_atomic(path, *bytes));
  return path;
}

void result_images_to_files(codec::Value& result, std::string_view prefix, bool keep_inline) {
  if (keep_inline || !result.is_object()) return;
  std::optional<codec::Value> images = take_json_member(result, "images");
  if (!images || !images->is_array()) return;
  std::vector<std::string> paths;
  std::vector<std::string> warnings;
  for (const auto& image : images->as_array()) {
    if (!image.is_object()) continue;
    const codec::Value* mime = image.find("mime_type");
    const codec::Value* data = image.find("data");
    if (!data || !data->is_string() || data->as_string().empty()) continue;
    auto written = write_result_image_file(prefix, mime && mime->is_string() ? mime->as_string() : "image/png",
                                           data->as_string());
    if (written.ok()) paths.push_back(path_lossy(*written));
    else warnings.push_back("image_write_failed: " + written.error().full());
  }
  if (!paths.empty()) {
    result.set("screenshot_path", codec::Value(paths.front()));
    if (paths.size() > 1) {
      codec::Value list = codec::Value::array();
      for (auto& p : paths) list.push_back(codec::Value(std::move(p)));
      result.set("screenshot_paths", std::move(list));
    }
  }
  if (!warnings.empty()) {
    codec::Value* existing = result.find("warnings");
    if (!existing || !existing->is_array()) existing = &result.set("warnings", codec::Value::array());
    for (auto& w : warnings) existing->push_back(codec::Value(std::move(w)));
  }
}

}  // namespace mirvane::core
