/*
 * Keeps one picture per agent as a stamped file in a folder, with the answers held in memo_ under
 * mu_. The id is checked before it becomes part of a path, both on lookup and on storing. A store
 * begins with a lookup, which tells it which file to delete, then copies the new file in and
 * records its path. File work runs outside the lock.
 */
#include "desktop/kit/agent_pictures.h"

#include "base/ascii.h"
#include "core/model/i18n/i18n.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

namespace mirvane::desktop {

namespace fs = std::filesystem;

bool agent_id_is_file_name(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  // The length 3 is given because the set ends in a NUL, where a view built from the bare literal
  // would stop.
  return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool agent_icon_file_matches(std::string_view name, std::string_view id) {
  // The size test comes first so that name[id.size()] is in range. For "claude-code-1.png" and
  // "claude" the rest is "code-1", which fails the digit test below.
  if (name.size() <= id.size() || !name.starts_with(id) || name[id.size()] != '-') return false;
  std::string_view rest = name.substr(id.size() + 1);
  rest = rest.substr(0, rest.find('.'));
  return std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<fs::path> AgentPictures::custom_path(const std::string& id) {
  if (!agent_id_is_file_name(id)) return std::nullopt;
  {
    std::lock_guard lock(mu_);
    if (auto it = memo_.find(id); it != memo_.end()) return it->second;
  }
  // The folder is listed without the lock; a concurrent first lookup may
  // list it too, and the later store wins.
  std::optional<fs::path> best;
  // With an error code a missing folder does not throw: ec is set, the loop is skipped and the
  // answer is none.
  std::error_code ec;
  fs::directory_iterator it(folder_, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    if (!agent_icon_file_matches(path.filename().string(), id)) continue;
    // Paths compare as text, so the greatest is the latest stamp while stamps have equally many
    // digits.
    if (!best || path > *best) best = path;
  }
  std::lock_guard lock(mu_);
  memo_[id] = best;
  return best;
}

base::Status AgentPictures::set(const std::string& id, const std::optional<fs::path>& source, uint64_t now_ms) {
  if (!agent_id_is_file_name(id))
    return base::Error(core::i18n_translate_owned("the agent id cannot be used as a file name"));
  // custom_path locks mu_ itself and std::mutex is not recursive, so this call must come before
  // the lock below.
  if (std::optional<fs::path> old = custom_path(id)) {
    std::error_code ignored;
    fs::remove(*old, ignored);
  }
  std::optional<fs::path> stored;
  if (source) {
    std::string ext = base::ascii_lower(source->extension().string());
    // extension() includes the dot: ".JPG" becomes ".jpg", then "jpg".
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    if (ext.empty()) ext = "png";
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) return base::make_error("cannot create {}: {}", folder_.string(), ec.message());
    const fs::path target = folder_ / (id + "-" + std::to_string(now_ms) + "." + ext);
    fs::copy_file(*source, target, fs::copy_options::overwrite_existing, ec);
    if (ec) return base::make_error("cannot copy {}: {}", source->string(), ec.message());
    stored = target;
  }
  std::lock_guard lock(mu_);
  memo_[id] = std::move(stored);
  return base::ok_status();
}

uint64_t agent_picture_stamp_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

}  // namespace mirvane::desktop
