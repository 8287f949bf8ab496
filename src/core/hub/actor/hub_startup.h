// The repairs of hub start-up on the loaded store: what an earlier run left
// unfinished or stored in an older layout. The hub's set-up
// (setup/hub_boot.h) runs them before it saves and starts the hub.
#pragma once

#include "base/codec/value.h"
#include "core/model/db/stored_state.h"
#include "core/hub/actor/hub.h"
#include "core/model/desktop_core/chat_tabs.h"

#include <filesystem>
#include <optional>
#include <set>

namespace mirvane::core {

// The repairs of start-up on a loaded store (no database writes, no
// tasks). True when something changed that must be saved.
bool hub_repair_store(StoredState& store, const std::string& device_name);

// A bot's greeting: "Hi! I'm {name} — {description}. How can I help you
// today?" with the description's trailing punctuation dropped, or without a
// description "Hi! I'm {name}. How can I help you today?"; translated.
std::string bot_greeting_text(const Bot& bot);

// Marks the tasks that were still running as failed ("Mirvane quit before
// the run finished.") and, with a database, their running run records.
// True when a task changed.
bool hub_fail_interrupted_tasks(StoredState& store);

// Moves each entry of `from` into `into`; an entry whose name is taken
// there goes to `into`/from-<thread id> instead, and one taken there too
// stays where it is. Removes `from` only once it is empty, so nothing is
// ever deleted. A missing source does nothing; failed moves are reported
// and skipped.
void move_folder_entries(const std::filesystem::path& from, const std::filesystem::path& into,
                         uint64_t thread_id);
// Moves a regular file when nothing exists at the target.
void move_file_if_absent(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the thread entries whose ids are not in `keep`, moving `active`
// with them, then normalises.
void chat_tabs_prune_to(TabSet& set, const std::set<uint64_t>& keep);

}  // namespace mirvane::core
