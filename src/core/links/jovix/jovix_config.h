// The IM channel integration's stored state: one row of the app database's
// `integrations` table (provider "jovix"), read anew by every user.
//
// Every change is one load-change-save cycle under one process-wide lock,
// so two cycles never overwrite each other. Readers fall back to defaults
// item by item and never fail; a change whose load meets a database error
// fails with it and saves nothing, and a stored `config` that does not read
// whole is copied aside (jovix-config.bad-<unix seconds>.json in the app
// home) before the change replaces it.
//
// All operations here are synchronous and touch the database: from the hub
// thread or another event loop, run them on the blocking pool.
#pragma once

#include "base/broadcast.h"
#include "base/result.h"
#include "core/links/jovix/jovix_records.h"

#include <boost/asio/awaitable.hpp>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core::jovix {

struct Config {
  bool enabled = false;
  // The user's gateway executable, trimmed; empty for none.
  std::string binary_path;
  std::vector<Binding> bindings;
  // Account id -> the chat that last received a routed message.
  std::map<std::string, std::string> last_chats;
};

// The stored state; defaults for whatever cannot be read.
Config jovix_load_config();
// Writes `config` whole (secrets "{}"). Does not signal.
base::Status jovix_save_config(const Config& config);

// The four changes of the settings; each signals the change notifier after
// a successful save and returns the saved state.
base::Result<Config> jovix_set_enabled(bool enabled);
base::Result<Config> jovix_set_custom_binary_path(std::string_view path);
base::Result<Config> jovix_forget_account(std::string_view account_id);
base::Result<Config> jovix_save_binding(const SaveBindingInput& input);

// The IM bridge's writes, without a signal. Each saves only when something
// changes and returns whether it saved.
base::Result<bool> jovix_record_last_chat(std::string_view account_id, std::string_view chat_id);
base::Result<bool> jovix_add_allowed_sender(std::string_view account_id, std::string_view sender_id);

// The change notifier: a signal reaches every task waiting at that moment.
void jovix_notify_config_changed();
// Returns at the first signal after the call.
boost::asio::awaitable<void> jovix_config_changed_wait();
// A subscription that keeps signals sent while its holder is busy.
base::Broadcast<base::Unit>::Receiver jovix_config_changes();

// The copy kept of a stored `config` that did not read.
std::filesystem::path jovix_bad_config_path(int64_t unix_seconds);

}  // namespace mirvane::core::jovix
