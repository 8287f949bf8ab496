/*
 * Creates, renames and deletes workspaces and takes projects out of them through service calls.
 * Rename and project removal each pass a callback that picks and changes one record;
 * edit_workspace runs it on a copy of the list and decides whether the result may be written.
 * Create and delete make a single call and read no list.
 */
#include "device_cli/workspace_ops.h"

#include "base/ascii.h"
#include "base/codec/codec.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/thread_paths.h"
#include "core/model/lookup/workspace_lookup.h"
#include "core/model/workspaces/workspace.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

bool matches(const Workspace& ws, std::string_view reference) {
  return ws.id == reference || base::eq_ignore_ascii_case(ws.title, reference);
}

base::Result<std::vector<Workspace>> list_workspaces(const TargetDevice& device) {
  MIRVANE_TRY(reply, device_call(device, "workspaces.list", codec::Value::object()));
  return Workspace::read_json_list(std::move(reply));
}

// Returns the record that was sent, not the service's reply; a failed call still ends here with
// its error.
base::Result<codec::Value> put_workspace(const TargetDevice& device, const Workspace& ws) {
  MIRVANE_TRY(record, codec::to_value(ws));
  MIRVANE_TRY(reply, device_call(device, "workspaces.put", json_object({{"workspace", record}})));
  (void)reply;
  return record;
}

// Picks the record to change in a list and changes it: its index, or an
// error that ends the edit.
using Edit = std::function<base::Result<size_t>(std::vector<Workspace>&)>;

// The pointer points into `list` and is good only while that list is neither changed nor
// destroyed. Null when no record has the id.
const Workspace* find_id(const std::vector<Workspace>& list, const std::string& id) {
  for (const auto& w : list)
    if (w.id == id) return &w;
  return nullptr;
}

base::Result<codec::Value> edit_workspace(const TargetDevice& device, const Edit& edit) {
  MIRVANE_TRY(first, list_workspaces(device));
  std::vector<Workspace> read = std::move(first);
  std::string target;
  for (int round = 0; round < kWorkspaceEditRounds; ++round) {
    // The callback changes a copy, so `read` stays as the service gave it and can be compared with
    // the second read.
    std::vector<Workspace> changed = read;
    MIRVANE_TRY(index, edit(changed));
    // The index is used in both lists, so a callback must not add, drop or reorder records.
    const Workspace& before = read[index];
    // Copied, because `before` refers into `read`, which is replaced at the end of the round.
    target = before.id;
    MIRVANE_TRY(again, list_workspaces(device));
    const Workspace* now = find_id(again, before.id);
    // A record deleted in between gives null and counts as changed. Changes to other records do
    // not matter.
    if (now && *now == before) return put_workspace(device, changed[index]);
    // The second read becomes the next round's starting point, so five rounds cost at most six
    // list calls.
    read = std::move(again);
  }
  return base::Error(i18n_translate_fmt("workspace `{id}` keeps changing; try again",
                                        {{"id", target}}));
}

}  // namespace

base::Result<codec::Value> workspace_ops_create(const TargetDevice& device, std::string_view title) {
  return put_workspace(device, workspace_new(std::string(title), std::nullopt, std::nullopt,
                                             std::nullopt));
}

base::Result<codec::Value> workspace_ops_rename(const TargetDevice& device,
                                                std::string_view reference,
                                                std::string_view title) {
  return edit_workspace(device, [&](std::vector<Workspace>& list) -> base::Result<size_t> {
    for (size_t i = 0; i < list.size(); ++i) {
      if (!matches(list[i], reference)) continue;
      list[i].title = std::string(title);
      return i;
    }
    return base::Error(
        i18n_translate_fmt("workspace `{ref}` not found", {{"ref", reference}}));
  });
}

base::Result<codec::Value> workspace_ops_remove_project(
    const TargetDevice& device, std::string_view path, const std::optional<std::string>& reference) {
  return edit_workspace(device, [&](std::vector<Workspace>& list) -> base::Result<size_t> {
    for (size_t i = 0; i < list.size(); ++i) {
      if (reference && !matches(list[i], *reference)) continue;
      // Removes every spelling of the folder in this record: "/p/two" and "/p/two/" both go for
      // the path "/p/two". A record that loses nothing is passed over and the search goes on.
      auto removed = std::erase_if(list[i].projects, [&](const std::filesystem::path& p) {
        return paths_equal_normalized(p.native(), path);
      });
      if (removed > 0) return i;
    }
    return base::Error(
        i18n_translate_fmt("project {path} not found in any workspace", {{"path", path}}));
  });
}

base::Result<codec::Value> workspace_ops_delete(const TargetDevice& device, std::string_view id) {
  return device_call(device, "workspaces.delete", json_object({{"id", id}}));
}

}  // namespace mirvane::core
