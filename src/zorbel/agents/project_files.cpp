#include "zorbel/agents/project_files.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "base/lock_file.h"
#include "platform/entry_change_time.h"
#include "zorbel/agents/git_holds.h"
#include "zorbel/agents/sandbox_paths.h"
#include "zorbel/home.h"

#include <algorithm>
#include <map>
#include <string>
#include <system_error>

namespace zorbel {

namespace fs = std::filesystem;
using mirvane::base::Error;
using mirvane::base::Result;
using mirvane::base::Status;
using mirvane::platform::entry_change_time_ns;
using mirvane::platform::FollowLinks;
using sandbox_detail::at_or_below;

namespace {

// Workspace -> the time (ns since 1970) from which a sandboxed session may
// have written there.
using Notes = std::map<std::string, int64_t>;

// What agents load from a project folder: OpenCode's and the MCP files, and
// the agents' project folders (held read-only at a workspace's top, but not
// in the folders below it).
constexpr const char* kEntries[] = {".mcp.json", "opencode.json", "opencode.jsonc", ".opencode"};
// The agents' project folders: at a workspace's top the sandbox makes them
// and holds them read-only, so only those below it can hold a plant.
constexpr const char* kHeldAtTop[] = {".claude", ".codex", ".gemini", ".cursor", ".pi"};
// What OpenCode writes into its project folder itself at every start: its
// plugins' packages and their list.
constexpr const char* kWrittenByAgent[] = {"node_modules", "package.json", "bun.lock", "bun.lockb", ".gitignore"};
// How far into an agent's project folder a check looks.
constexpr int kDepth = 4;
constexpr size_t kMaxEntries = 2000;
// File times come from a clock that runs up to a tick behind the one read
// for the note: a note counts from a little before it was taken.
constexpr int64_t kClockSlack = 50'000'000;

fs::path notes_file() { return zorbel_home_dir() / "project-writers.json"; }
fs::path notes_lock() { return zorbel_home_dir() / "project-writers.lock"; }

Result<Notes> read_notes() {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(notes_file(), ec))) return Notes{};
  auto text = mirvane::base::read_file(notes_file());
  if (!text) return std::move(text).error().context("read " + notes_file().string());
  auto notes = mirvane::base::codec::from_json<Notes>(*text);
  if (!notes) return std::move(notes).error().context("read " + notes_file().string());
  return notes;
}

Status write_notes(const Notes& notes) {
  auto text = mirvane::base::codec::to_json(notes);
  if (!text) return std::move(text).error().context("write " + notes_file().string());
  return mirvane::base::write_file_atomic(notes_file(), *text);
}

// Changes the notes under the record's lock.
template <class F>
Status change_notes(F&& change) {
  if (auto made = mirvane::base::create_private_dir(zorbel_home_dir()); !made) return made;
  auto lock = mirvane::base::LockFile::acquire(notes_lock());
  if (!lock) return std::move(lock).error();
  auto notes = read_notes();
  if (!notes) return std::move(notes).error();
  bool changed = change(*notes);
  // Workspaces that are gone are forgotten.
  changed |= std::erase_if(*notes, [](const auto& note) {
               std::error_code ec;
               return !fs::exists(fs::symlink_status(note.first, ec));
             }) > 0;
  if (!changed) return mirvane::base::ok_status();
  return write_notes(*notes);
}

bool changed_since(const fs::path& p, int64_t since) {
  for (FollowLinks follow : {FollowLinks::no, FollowLinks::yes})
    if (auto t = entry_change_time_ns(p, follow); t && *t >= since) return true;
  return false;
}

// `entry` when it was made or changed since `since`; for a folder, what in
// it was (a folder changes whenever its agent writes what it may write).
void check_entry(const fs::path& entry, int64_t since, std::vector<fs::path>& out) {
  std::error_code ec;
  const auto st = fs::symlink_status(entry, ec);
  if (ec || !fs::exists(st)) return;
  if (!fs::is_directory(st)) {
    if (changed_since(entry, since)) out.push_back(entry);
    return;
  }
  size_t seen = 0;
  for (auto it = fs::recursive_directory_iterator(entry, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (std::find(std::begin(kWrittenByAgent), std::end(kWrittenByAgent), name) != std::end(kWrittenByAgent)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it.depth() + 1 >= kDepth) it.disable_recursion_pending();
    std::error_code kind;
    if (it->is_directory(kind) && !it->is_symlink(kind)) continue;
    if (++seen > kMaxEntries || changed_since(it->path(), since)) {
      // Too much to look through is as suspect as a change.
      out.push_back(it->path());
      return;
    }
  }
}

}  // namespace

Status project_files_note_writer(const fs::path& workspace) {
  const int64_t now = mirvane::platform::now_ns_since_epoch() - kClockSlack;
  return change_notes([&](Notes& notes) {
    auto [it, added] = notes.emplace(workspace.string(), now);
    return added;
  });
}

Result<std::vector<fs::path>> project_files_appeared(const fs::path& folder) {
  auto notes = read_notes();
  if (!notes) return std::move(notes).error();
  std::vector<fs::path> out;
  for (const auto& [noted, since] : *notes) {
    const fs::path workspace(noted);
    if (!at_or_below(folder, workspace)) continue;
    // Each folder from the workspace down to `folder`.
    fs::path level = workspace;
    auto part = folder.begin();
    for (auto w = workspace.begin(); w != workspace.end(); ++w)
      if (!w->empty()) ++part;
    for (bool top = true;; top = false) {
      for (const char* name : kEntries) check_entry(level / name, since, out);
      if (!top)
        for (const char* name : kHeldAtTop) check_entry(level / name, since, out);
      if (part == folder.end()) break;
      if (!part->empty()) level /= *part;
      ++part;
    }
    // What git reads as configuration anywhere in the workspace: what the
    // sandbox could not hold (a new commondir, a new repository, a new
    // "gitdir:" file) shows here.
    for (const auto& p : git_config_files(workspace))
      if (changed_since(p, since)) out.push_back(p);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Status project_files_shown(const fs::path& folder, const std::vector<fs::path>& shown) {
  // From a little before now, and at least from just after the newest of
  // what was shown.
  int64_t now = mirvane::platform::now_ns_since_epoch() - kClockSlack;
  for (const auto& p : shown)
    for (FollowLinks follow : {FollowLinks::no, FollowLinks::yes})
      if (auto t = entry_change_time_ns(p, follow)) now = std::max(now, *t + 1);
  return change_notes([&](Notes& notes) {
    bool changed = false;
    for (auto& [noted, since] : notes)
      if (at_or_below(folder, fs::path(noted))) {
        since = now;
        changed = true;
      }
    return changed;
  });
}

}  // namespace zorbel
