/*
 * Reads and writes the terminal layout, kept as one JSON value in the settings database. Loading
 * never fails: an absent or unreadable value gives an empty store. Changes that build on the
 * stored layout go through rewrite_stored, which reads, calls back and writes within one
 * transaction. The holder keeps base_, the layout last taken from or written to the database,
 * beside copy_, the working layout; a save merges both with what is stored by then. merge_save and
 * saved split that work in two, for a caller whose copy may change in between.
 */
#include "core/model/terminal_model/workspace_store.h"

#include "base/codec/nesting.h"
#include "base/diag.h"
#include "core/model/db/existing_settings.h"
#include "core/model/db/settings.h"
#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"
#include "core/model/terminal_model/layout_merge.h"

#include <chrono>

namespace mirvane::core {

namespace {

constexpr std::string_view kKey = "terminal_workspace";

// The stored document may nest 128 arrays and objects, one more than the
// codec's usual limit; deeper makes it unreadable.
constexpr int kStoredDepth = 128;

base::Result<TerminalWorkspaceStore> read_stored(std::string_view text) {
  return base::codec::from_json<TerminalWorkspaceStore>(text, kStoredDepth);
}

std::string aside_key() {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return "terminal_workspace.bad-" + std::to_string(secs.count());
}

void normalize_all(TerminalWorkspaceStore& store) {
  for (auto& [key, ws] : store.workspaces) ws.normalize();
}

}  // namespace

// None and an empty id both mean "local", so the two reach the same entry.
std::string terminal_workspace_key(const std::optional<std::string>& workspace_id) {
  return workspace_id && !workspace_id->empty() ? *workspace_id : "local";
}

const WorkspaceTerminals* TerminalWorkspaceStore::workspace(const std::optional<std::string>& workspace_id) const {
  auto it = workspaces.find(terminal_workspace_key(workspace_id));
  return it == workspaces.end() ? nullptr : &it->second;
}

// Creates an empty entry when there is none, unlike workspace(), which returns null.
WorkspaceTerminals& TerminalWorkspaceStore::workspace_mut(const std::optional<std::string>& workspace_id) {
  return workspaces[terminal_workspace_key(workspace_id)];
}

TerminalWorkspaceStore TerminalWorkspaceStore::load() {
  // A read only: the file is the service's, opened as it is.
  TerminalWorkspaceStore store;
  if (auto text = existing_setting_read(app_db_path(), kKey)) {
    if (auto read = read_stored(*text); read.ok()) store = std::move(read).value();
  }
  normalize_all(store);
  return store;
}

// Writes the whole store without reading first, so it replaces whatever another writer has stored;
// update and merge_save take the stored layout into account.
base::Status TerminalWorkspaceStore::save() const {
  MIRVANE_TRY(db, db_open_connection(app_db_path()));
  return db_settings_set_json(db, kKey, *this);
}

namespace {

// Inside one IMMEDIATE transaction (the write lock taken before the read,
// so no other writer commits in between): reads the stored store
// (normalized; a new one when absent or unreadable) and writes what `make`
// returns, if anything. An unreadable stored text is copied aside first.
base::Status rewrite_stored(AppDb& db,
                            const std::function<std::optional<TerminalWorkspaceStore>(TerminalWorkspaceStore)>& make) {
  // On failure `make` is never called, which update detects through its own flag.
  if (auto st = db.conn.exec_batch("BEGIN IMMEDIATE"); !st.ok()) return st;
  TerminalWorkspaceStore stored;
  const auto text = db_settings_get_text(db, kKey);
  bool unreadable = false;
  if (text) {
    auto read = read_stored(*text);
    if (read.ok()) stored = std::move(read).value();
    else unreadable = true;
  }
  normalize_all(stored);
  base::Status st = base::ok_status();
  if (auto next = make(std::move(stored))) {
    // The unreadable text is copied only when it is about to be overwritten. Copy and new layout
    // share the transaction; if the copy fails, the new layout is not written and the old text
    // stays.
    if (unreadable) {
      const std::string key = aside_key();
      if (db_settings_set_text(db, key, *text))
        base::diag(i18n_translate_fmt("the stored terminal layout could not be read; it is kept as {key}",
                                      {{"key", key}}));
      else
        st = base::Error("the database refused the write").context("cannot keep the unreadable terminal layout");
    }
    if (st.ok()) st = db_settings_set_json(db, kKey, *next);
  }
  if (st.ok()) st = db.conn.exec_batch("COMMIT");
  // A failed COMMIT can leave the transaction open, so it is rolled back as well. The result of
  // ROLLBACK is dropped so that the first error is the one returned.
  if (!st.ok()) (void)db.conn.exec_batch("ROLLBACK");
  return st;
}

}  // namespace

// Calls `change` exactly once on each path, and returns an error only when it reported a change
// that could not be stored.
base::Status TerminalWorkspaceStore::update(const std::function<bool(TerminalWorkspaceStore&)>& change) {
  auto db = db_open_connection(app_db_path());
  if (!db.ok()) {
    TerminalWorkspaceStore fresh;
    // Without a database, `change` runs on an empty store just to learn whether there was
    // something to save.
    if (change(fresh)) return std::move(db).error().context("cannot save the terminal layout");
    return base::ok_status();
  }
  bool ran = false;
  base::Status st = rewrite_stored(*db, [&](TerminalWorkspaceStore stored) -> std::optional<TerminalWorkspaceStore> {
    ran = true;
    if (!change(stored)) return std::nullopt;
    return stored;
  });
  // The transaction did not start, so `change` has not run yet. It gets a loaded copy; if it wants
  // a change, the error in `st` is returned below.
  if (!ran) {
    TerminalWorkspaceStore loaded = load();
    if (!change(loaded)) return base::ok_status();
  }
  if (!st.ok()) return std::move(st).error().context("cannot save the terminal layout");
  return st;
}

TerminalLayoutHolder TerminalLayoutHolder::load() {
  TerminalLayoutHolder h;
  h.adopt(TerminalWorkspaceStore::load());
  return h;
}

// Afterwards both copies are equal, which means no local change is waiting to be saved.
void TerminalLayoutHolder::adopt(TerminalWorkspaceStore store) {
  normalize_all(store);
  base_ = store;
  copy_ = std::move(store);
}

base::Result<TerminalWorkspaceStore> TerminalLayoutHolder::merge_save(const TerminalWorkspaceStore& base,
                                                                      TerminalWorkspaceStore ours) {
  normalize_all(ours);
  std::optional<TerminalWorkspaceStore> merged;
  auto db = db_open_connection(app_db_path());
  if (!db.ok()) return std::move(db).error();
  base::Status st = rewrite_stored(*db, [&](TerminalWorkspaceStore stored) -> std::optional<TerminalWorkspaceStore> {
    // Kept outside the callback because the caller needs the merged layout after the commit; a
    // copy goes to the writer.
    merged = merge_terminal_layouts(base, ours, stored);
    return *merged;
  });
  if (!st.ok()) return std::move(st).error();
  if (!merged) return base::Error("the terminal layout was not written");
  return std::move(*merged);
}

// `sent` is the copy that was given to merge_save. If copy_ still equals it, the merged layout
// replaces both copies; if it was edited meanwhile, those edits stay and only base_ moves on.
void TerminalLayoutHolder::saved(TerminalWorkspaceStore merged, const TerminalWorkspaceStore& sent) {
  normalize_all(copy_);
  if (copy_ == sent) return adopt(std::move(merged));
  normalize_all(merged);
  base_ = std::move(merged);
}

base::Status TerminalLayoutHolder::save() {
  auto merged = merge_save(base_, copy_);
  if (!merged.ok()) {
    // Reports just the first of several failures in a row; a successful save resets the flag.
    // base_ and copy_ are untouched on failure, so the next save tries the same changes again.
    if (!failing_) base::diag(i18n_translate_fmt("cannot save the terminal layout: {error}", {{"error", merged.error().full()}}));
    failing_ = true;
    return std::move(merged).error().context("cannot save the terminal layout");
  }
  failing_ = false;
  adopt(std::move(merged).value());
  return base::ok_status();
}

}  // namespace mirvane::core
