// The terminal layout of every workspace, stored as one compact JSON text in
// the `terminal_workspace` setting. Each user (the desktop's terminal view,
// a command-line run, device sync) loads its own copy, changes it and saves
// it whole.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"
#include "core/model/terminal_model/terminal_pages.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace mirvane::core {

// The key of a workspace's layout: its id, or "local" when it has none or
// an empty one.
std::string terminal_workspace_key(const std::optional<std::string>& workspace_id);

struct TerminalWorkspaceStore {
  // Kept as read and written back unchanged; a new store has version 2.
  uint32_t version = 2;
  std::map<std::string, WorkspaceTerminals> workspaces;

  // The layout under terminal_workspace_key(id), or none.
  const WorkspaceTerminals* workspace(const std::optional<std::string>& workspace_id) const;
  // The layout under terminal_workspace_key(id), inserted empty when missing.
  WorkspaceTerminals& workspace_mut(const std::optional<std::string>& workspace_id = std::nullopt);

  bool operator==(const TerminalWorkspaceStore&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("TerminalWorkspaceStore", defaulted("version", &TerminalWorkspaceStore::version),
                  defaulted("workspaces", &TerminalWorkspaceStore::workspaces));
  }

  // Through a handle of its own: the stored store with every workspace
  // normalized, or a new one (version 2, no workspaces) when the row is
  // absent or unreadable or the database cannot be opened. Never writes.
  static TerminalWorkspaceStore load();
  // Through a handle of its own: writes this store whole, replacing what
  // is stored. Fails when the database cannot be opened, refuses the
  // write, or a text or path is not valid UTF-8. Holders that keep a copy
  // save through TerminalLayoutHolder, which merges.
  base::Status save() const;

  // Reads, changes and writes the stored store inside one write transaction,
  // so a save by another process cannot fall between this read and this
  // write. `change` gets the loaded (normalized) store and returns whether
  // it changed it; only then is it written. A stored text that does not
  // read is copied to the setting `terminal_workspace.bad-<unix seconds>`
  // (with one line on standard error) before it is replaced. When the database cannot be opened `change` still runs, on
  // a new store, and the error is returned; so is a failed write, which
  // leaves the stored row as it was.
  static base::Status update(const std::function<bool(TerminalWorkspaceStore&)>& change);
};

// One holder's copy of the layout (the desktop's terminal view keeps one
// for its lifetime) and the base it was made from: the store it last
// loaded, adopted or saved. Saving merges the copy's changes since the
// base with what other writers stored meanwhile (layout_merge.h), inside
// one write transaction, and takes the result as both copy and base.
class TerminalLayoutHolder {
 public:
  static TerminalLayoutHolder load();

  const TerminalWorkspaceStore& store() const { return copy_; }
  TerminalWorkspaceStore& store() { return copy_; }
  // Takes a store another writer produced (already saved by it) as copy
  // and base.
  void adopt(TerminalWorkspaceStore store);
  // On failure the copy and base stay; the first failure in a row is said
  // in one line on standard error.
  base::Status save();

  // The save in two steps, for holders that write off their own thread:
  // merge_save runs anywhere (it blocks on the database) and gives the
  // merged store it wrote; saved takes that result on the holder's thread.
  // When the copy still equals `sent` (the copy the save was made from)
  // the result becomes copy and base; otherwise only the base, so the
  // changes made meanwhile are merged by the next save.
  const TerminalWorkspaceStore& base() const { return base_; }
  static base::Result<TerminalWorkspaceStore> merge_save(const TerminalWorkspaceStore& base,
                                                         TerminalWorkspaceStore ours);
  void saved(TerminalWorkspaceStore merged, const TerminalWorkspaceStore& sent);

 private:
  TerminalWorkspaceStore base_;
  TerminalWorkspaceStore copy_;
  bool failing_ = false;
};

}  // namespace mirvane::core
