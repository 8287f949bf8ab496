/*
 * Turns the links of a reply into normalised file paths, works out the seconds in which a turn may
 * have written files, and asks a device for the modification times of paths. References are
 * gathered by resolving each markdown link and filtering by kind and extension, all on the written
 * path. The probe goes through a passed-in call, so the same loop runs over the real device
 * connection or a substitute. Missing facts come back as empty optionals or an absent window
 * rather than as errors.
 */
#include "desktop/conversation/remote_files.h"

#include "base/ascii.h"
#include "base/utf8.h"
#include "core/links/control_socket/control_client.h"
#include "core/model/threads/tool_describe.h"
#include "desktop/conversation/turn_documents.h"
#include "desktop/kit/markdown_document.h"
#include "desktop/kit/text_helpers.h"

#include <algorithm>
#include <limits>

namespace mirvane::desktop {
namespace {

// Stops at 0, so a window near the epoch does not wrap round to a huge start.
uint64_t saturating_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }
// Tests against the room left before adding, since the sum itself could already have wrapped.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

}  // namespace

std::optional<FileLinkTarget> file_link_target(std::string_view address,
                                               const std::optional<std::filesystem::path>& folder,
                                               const std::optional<std::filesystem::path>& home) {
  using Target = FileLinkTarget;
  std::string text(base::trim_unicode_space(address));
  if (text.empty()) return std::nullopt;
  Target t;
  if (text.rfind("file://", 0) == 0) {
    text.erase(0, 7);
    if (text.empty() || text[0] != '/') return std::nullopt;  // a host: not this device's file
  } else if (base::has_url_scheme(text)) {
    return std::nullopt;
  }
  if (const size_t hash = text.find('#'); hash != std::string::npos) {
    t.inside = true;
    text.resize(hash);
  }
  // ":12" or ":12:3" after the name.
  for (int part = 0; part < 2; ++part) {
    // Each pass drops one number from the end: "a.md:12:3" becomes "a.md:12", then "a.md". A colon
    // at the very end, or one followed by anything but digits, stays in the name and ends the
    // loop.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) break;
    if (text.find_first_not_of("0123456789", colon + 1) != std::string::npos) break;
    t.inside = true;
    text.resize(colon);
  }
  text = percent_decode_text(text);
  if (text.empty()) return std::nullopt;
  std::filesystem::path path(text);
  // Only "~" alone or "~/" means the home; "~bob/x" goes on as a relative path.
  if (text[0] == '~' && (text.size() == 1 || text[1] == '/')) {
    if (!home) return std::nullopt;
    // The cut is capped at the text's length because substr throws past the end: "~" leaves an
    // empty rest, "~/a.md" leaves "a.md".
    path = *home / text.substr(std::min<size_t>(text.size(), 2));
  }
  if (path.is_relative()) {
    if (!folder) return std::nullopt;
    path = *folder / path;
  }
  // Drops "." and ".." by text alone, without reading this computer's disk, so different spellings
  // of one path compare equal.
  t.path = path.lexically_normal();
  return t;
}

TurnWindow turn_window(const std::vector<core::ChatItem>& items, const TranscriptTurn& turn, bool running,
                       std::optional<uint64_t> now) {
  TurnWindow w;
  for (size_t i : turn.work_items) {
    if (i >= items.size()) continue;
    if (const auto* t = items[i].get<core::ToolItem>(); t && tool_item_changes_files(*t)) w.changes_files = true;
  }
  // The end index is checked against the list before use, and an item of another type there counts
  // as no end.
  const core::TurnEnd* end = turn.end_item && *turn.end_item < items.size() ? items[*turn.end_item].get<core::TurnEnd>()
                                                                           : nullptr;
  if (end && end->at) {
    const uint64_t at = *end->at;
    w.present = true;
    // The duration is rounded up to whole seconds and one more is taken off: 1000 ms gives 1 + 1,
    // so an end at 1000 starts the window at 998. Without a duration the window reaches back 61
    // seconds.
    w.start = end->ms ? saturating_sub(at, (*end->ms + 999) / 1000 + 1) : saturating_sub(at, 61);
    w.end = saturating_add(at, 2);
  } else if (running && now) {
    w.present = true;
    // Reached when no end time is known, so the window hangs on the clock: 300 seconds back and 5
    // ahead.
    w.start = saturating_sub(*now, 300);
    w.end = saturating_add(*now, 5);
  }
  return w;
}

bool is_app_home_folder_name(std::string_view name) { return name == ".mirvane" || name == ".mirvane-dev"; }

// Climbs from the file one folder at a time. The file must lie directly in "files": for
// ".../files/sub/a.md" the parent is "sub", and the answer is false.
bool is_thread_file_path(const std::filesystem::path& path, bool any_home, const std::filesystem::path& app_home) {
  auto name = [](const std::filesystem::path& p) { return p.filename().string(); };
  if (!path.has_parent_path()) return false;
  const std::filesystem::path files = path.parent_path();
  if (name(files) != "files" || !files.has_parent_path()) return false;
  const std::filesystem::path thread = files.parent_path();
  const std::string id = name(thread);
  if (id.empty() || base::has_non_digit(id) || !thread.has_parent_path()) return false;
  const std::filesystem::path threads = thread.parent_path();
  if (name(threads) != "threads") return false;
  if (!any_home) {
    const std::filesystem::path own = app_home / "threads";
    if (threads == own) return true;
    std::error_code a, b;
    // The written paths differ, so both are resolved on disk, which lets a home reached through a
    // symbolic link match. The error codes keep a missing folder from throwing.
    const std::filesystem::path ca = std::filesystem::canonical(threads, a);
    const std::filesystem::path cb = std::filesystem::canonical(own, b);
    if (!a && !b && ca == cb) return true;
  }
  if (!threads.has_parent_path()) return false;
  const std::string home = name(threads.parent_path());
  return base::is_valid_utf8(home) && is_app_home_folder_name(home);
}

// Appends to `refs`, so one list can gather several replies. No home is passed, so "~/a.md" is
// skipped. An image counts even with a fragment, while a link must point at the whole file and
// have a fitting extension.
void collect_remote_file_refs(std::string_view markdown, const std::optional<std::filesystem::path>& folder,
                              std::vector<std::filesystem::path>& refs) {
  for (const MarkdownLink& link : markdown_links(markdown)) {
    const std::optional<FileLinkTarget> t = file_link_target(link.url, folder, std::nullopt);
    if (!t) continue;
    if (link.image) {
      file_refs_push_unique(refs, t->path, true);
    } else if (!t->inside && (core::is_image_file(t->path) || is_document_extension(t->path))) {
      file_refs_push_unique(refs, t->path, true);
    }
  }
}

DeviceFilesCall device_files_call_default() {
  return [](const std::string& device, std::string method, base::codec::Value params) {
    return core::device_rpc_call(device, method, params, std::nullopt);
  };
}

std::optional<uint64_t> file_mtime_of_stat_reply(const base::codec::Value& reply) {
  if (!reply.is_object()) return std::nullopt;
  const base::codec::Value* file = reply.find("is_file");
  const base::codec::Value* ms = reply.find("modified_ms");
  // Asking for an unsigned number also turns away null and negative times.
  if (!file || !file->is_bool() || !file->as_bool() || !ms || !ms->is_u64()) return std::nullopt;
  return ms->as_u64() / 1000;
}

std::vector<std::optional<uint64_t>> probe_file_mtimes(const DeviceFilesCall& call, const std::string& device,
                                                       const std::vector<std::string>& paths) {
  // Sized before the loop, so result i belongs to path i even when the loop stops early. A reply
  // that succeeds but names no regular file leaves only its own slot empty.
  std::vector<std::optional<uint64_t>> out(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    base::codec::Value params = base::codec::Value::object();
    params.set("path", paths[i]);
    auto reply = call(device, "fs.stat", std::move(params));
    if (!reply.ok()) break;
    out[i] = file_mtime_of_stat_reply(*reply);
  }
  return out;
}

}  // namespace mirvane::desktop
