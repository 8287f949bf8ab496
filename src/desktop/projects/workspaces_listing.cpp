/*
 * Builds the rows and texts of a workspace list for one device, or for this computer when no
 * device is given, reading the mirrored state without changing it. Whether the device is usable is
 * settled before the rows, because their edit and delete flags depend on it. The count comes last,
 * from the rows that were kept.
 */
#include "desktop/projects/workspaces_listing.h"

#include "base/unicode_case.h"
#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "desktop/mirror/mirror_state.h"

namespace mirvane::desktop {

// Tries the host list first, then a non-empty fallback, then mirror_device_name. A host entry with
// the right id but no text name is passed over.
std::string device_display_name(const MirrorState& state, const std::string& device,
                                const std::optional<std::string>& fallback) {
  for (const auto& h : state.hosts) {
    const base::codec::Value* id = h.is_object() ? h.find("id") : nullptr;
    const base::codec::Value* name = h.is_object() ? h.find("name") : nullptr;
    if (id && id->is_string() && id->as_string() == device && name && name->is_string()) return name->as_string();
  }
  if (fallback && !fallback->empty()) return *fallback;
  return mirror_device_name(state, device);
}

// Goes through all threads on each call, and the listing calls it once per row, so the work grows
// with rows times threads. Empty threads and those that resolve to no workspace are left out.
uint64_t workspace_thread_count(const MirrorState& state, std::string_view id) {
  uint64_t n = 0;
  for (const auto& t : state.store.threads) {
    if (!mirror_thread_nonempty(state, t)) continue;
    const core::Workspace* w = core::snapshot_thread_workspace(state.store.workspaces, t);
    if (w && w->id == id) ++n;
  }
  return n;
}

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  char32_t c = 0;
  // n is the length of the first character in bytes: 2 for é, so the split never cuts it.
  // Undecodable input gives 0 and is taken as one byte.
  size_t n = base::utf8_decode_at(text, 0, c);
  if (!n) n = 1;
  return base::unicode_upper(text.substr(0, n)) + std::string(text.substr(n));
}

WorkspacesListing workspaces_listing(const MirrorState& state, const std::optional<std::string>& device,
                                     bool usable, const std::optional<std::string>& active_workspace,
                                     const core::HasCore& has_core) {
  WorkspacesListing out;
  const auto& all = state.store.workspaces;
  // The usable argument matters only for another device; this computer's list ignores it.
  out.usable = !device || usable;
  if (device) {
    std::optional<std::string> fallback;
    for (const auto& w : all)
      if (w.device == device) {
        fallback = w.device_name;
        break;
      }
    out.description = core::i18n_translate_fmt("Manage the workspaces on {device}.",
                                               {{"device", device_display_name(state, *device, fallback)}});
  } else {
    out.description = core::i18n_translate_owned("Manage the workspaces on this device.");
  }
  for (const auto& w : all) {
    // Two empty optionals are equal, so with no device exactly the workspaces without one are
    // listed.
    if (w.device != device) continue;
    WorkspaceRow row;
    row.id = w.id;
    row.title = w.title;
    row.icon = w.icon;
    row.detail = core::i18n_translate_fmt("{projects} projects · {threads} conversations",
                                          {{"projects", std::to_string(w.projects.size())},
                                           {"threads", std::to_string(workspace_thread_count(state, w.id))}});
    row.plain_ssh = core::workspace_is_plain_ssh(w, has_core);
    // Judged against the whole list, not just this device's rows.
    row.deletable = core::workspace_can_delete(all, w.id, has_core);
    row.this_window = active_workspace == w.id;
    row.delete_question = core::i18n_translate_fmt(
        row.plain_ssh ? "Delete {name}? Its conversations are deleted from this machine. Nothing on the server is touched."
                      : "Delete {name}? Its projects and conversations move to the first workspace.",
        {{"name", w.title}});
    // A plain SSH workspace stays editable while its device is not usable; deleting it also needs
    // deletable.
    row.edit_enabled = out.usable || row.plain_ssh;
    row.delete_enabled = row.deletable && row.edit_enabled;
    out.rows.push_back(std::move(row));
  }
  out.count = core::i18n_translate_fmt("{n} workspaces set up", {{"n", std::to_string(out.rows.size())}});
  return out;
}

}  // namespace mirvane::desktop
