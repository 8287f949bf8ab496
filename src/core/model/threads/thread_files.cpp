/*
 * Finds the folder a chat thread works in and deletes what a thread leaves on disk. Deletion first
 * picks the thread's own folder from its fields, then sends its image paths through one shared
 * check that drops whatever resolves outside the image folder. The stale-context test reads the
 * record alone.
 */
#include "core/model/threads/thread_files.h"

#include "core/model/threads/labels.h"
#include "core/model/threads/thread_paths.h"

#include <system_error>

namespace mirvane::core {

namespace fs = std::filesystem;

namespace {

// Compares text only, so both paths must be resolved beforehand. A relative path starting with
// ".." lies outside, "." is `dir` itself, and an empty one means the two cannot be related.
bool is_inside(const fs::path& p, const fs::path& dir) {
  auto rel = p.lexically_relative(dir);
  return !rel.empty() && *rel.begin() != ".." && *rel.begin() != ".";
}

void remove_image_if_ours(const fs::path& image, const fs::path& images_dir) {
  std::error_code ec;
  // Compare real locations: "images/../../x" or a link to elsewhere must
  // not reach outside the image folder. The file itself is not resolved:
  // a link inside the folder is removed, never its target.
  auto dir = fs::weakly_canonical(images_dir, ec);
  if (ec) return;
  auto parent = fs::weakly_canonical(image.parent_path(), ec);
  if (ec || image.filename().empty()) return;
  auto real = parent / image.filename();
  if (!is_inside(real, dir)) return;
  // Looks at the link itself, so a link to a folder is not taken for a directory.
  auto st = fs::symlink_status(real, ec);
  if (ec || fs::is_directory(st)) return;
  fs::remove(real, ec);
}

}  // namespace

std::optional<fs::path> thread_work_dir(const Thread& t) {
  if (!t.group) return std::nullopt;
  // The chat's own folder wins over the bot's, and the bot's over the group's.
  if (auto folder = t.group->folder()) return folder;
  if (t.bot) {
    auto dir = app_bots_dir(*t.bot);
    if (!dir.ok()) return std::nullopt;
    return *dir / "workspace";
  }
  auto group = t.group->group();
  if (!group) return app_threads_dir(t.id);
  auto dir = app_groups_dir(*group);
  if (!dir.ok()) return std::nullopt;
  return *dir / "workspace";
}

void thread_remove_files(const Thread& t) {
  std::error_code ec;
  // A group chat with a bot or a machine fails this test and the one below, so only its images go.
  if (t.group && !t.bot && !t.machine) {
    if (auto group = t.group->group()) {
      if (auto dir = app_groups_dir(*group); dir.ok()) fs::remove_all(*dir, ec);
    }
  } else if (!t.project && !t.machine && !t.bot && !t.group && !t.member_of) {
    fs::remove_all(app_threads_dir(t.id), ec);
  }
  auto images = app_images_dir();
  for (const auto& item : t.items) {
    const std::vector<fs::path>* paths = nullptr;
    if (auto* u = item.get<UserMessage>()) paths = &u->images;
    else if (auto* tool = item.get<ToolItem>()) paths = &tool->images;
    if (!paths) continue;
    for (const auto& p : *paths) remove_image_if_ours(p, images);
  }
}

void delete_prompt_images(const std::vector<fs::path>& images) {
  auto dir = app_images_dir();
  for (const auto& p : images) remove_image_if_ours(p, dir);
}

bool thread_context_stale(const Thread& t, std::uint64_t now) {
  if (!t.context) return false;
  const TurnEnd* last = nullptr;
  // Walks back from the newest item to the last TurnEnd, passing over whatever came after it.
  for (auto it = t.items.rbegin(); it != t.items.rend() && !last; ++it) last = it->get<TurnEnd>();
  if (!last || !last->at) return false;
  // A clock behind the turn's end gives age 0; the unsigned difference would wrap to a huge one.
  std::uint64_t age = now > *last->at ? now - *last->at : 0;
  return t.context->tokens >= 100000 && age >= 3600;
}

base::Result<base::codec::Value> Patch::serialize() const { return base::codec::to_value(*this); }

}  // namespace mirvane::core
