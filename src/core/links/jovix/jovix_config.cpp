/*
 * Keeps the IM channel settings in one database row: a load turns the row into a Config, a change
 * edits that Config and writes the whole row back. Changes go through `cycle`, which holds one
 * process-wide mutex from the load to the save. The settings calls reach it through
 * `settings_change`, which also signals listeners; the two bridge writes call it directly and stay
 * silent. What cannot be read becomes a default, and a flag carried from `decode` to `cycle` has
 * the old text copied aside before it is overwritten.
 */
#include "core/links/jovix/jovix_config.h"

#include "base/diag.h"
#include "base/files.h"
#include "base/utf8.h"
#include "core/model/db/app_db.h"
#include "core/model/db/integrations.h"
#include "core/model/paths.h"

#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <chrono>
#include <mutex>

namespace mirvane::core::jovix {

namespace codec = base::codec;
using codec::Value;

namespace {

constexpr std::string_view kProvider = "jovix";

// Serialises every load-change-save cycle of the process.
std::mutex& cycle_lock() {
  // Never destroyed: tasks may still use it while the process exits.
  static std::mutex* mu = new std::mutex;
  return *mu;
}

// One channel for the process, allocated once and never freed, so a late receiver at exit still
// finds it alive.
base::Broadcast<base::Unit>& changes() {
  static auto* channel = new base::Broadcast<base::Unit>(4);
  return *channel;
}

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

// The state held by a row, and whether every stored item read.
struct Decoded {
  Config config;
  bool whole = true;
};

// Reads each item by itself, so one bad item leaves the others usable. A missing key keeps its
// default and still counts as whole; a key of the wrong shape clears `whole`. A list reads all or
// nothing: with {"binary_path":"/x","bindings":[{"account_id":"a"}]} the path survives, while the
// binding without a channel empties the list.
Decoded decode(const IntegrationRow& row) {
  Decoded out;
  out.config.enabled = row.enabled;
  const Value& c = row.config;
  // The raw text is parsed again only to tell text that is no JSON object from an object that
  // lacks the keys; the items themselves come from `row.config`.
  if (!row.config_text.empty()) {
    auto parsed = codec::parse_value(row.config_text);
    if (!parsed.ok() || !parsed->is_object()) out.whole = false;
  }
  if (const Value* p = c.find("binary_path")) {
    if (p->is_string()) out.config.binary_path = p->as_string();
    else out.whole = false;
  }
  if (const Value* b = c.find("bindings")) {
    auto list = codec::from_value<std::vector<Binding>>(*b);
    if (list.ok()) out.config.bindings = std::move(list).value();
    else out.whole = false;
  }
  if (const Value* l = c.find("last_chats")) {
    auto map = codec::from_value<std::map<std::string, std::string>>(*l);
    if (map.ok()) out.config.last_chats = std::move(map).value();
    else out.whole = false;
  }
  return out;
}

// Builds the object from nothing but the Config, so a new field needs an entry both here and in
// `decode`, or the next save drops it. `enabled` is absent because it has its own column.
Value encode(const Config& config) {
  Value obj = Value::object();
  obj.set("binary_path", Value(config.binary_path));
  Value bindings = Value::array();
  for (const auto& b : config.bindings) bindings.push_back(to_json_value(b));
  obj.set("bindings", std::move(bindings));
  Value chats = Value::object();
  for (const auto& [account, chat] : config.last_chats) chats.set(account, Value(chat));
  obj.set("last_chats", std::move(chats));
  return obj;
}

base::Status save_on(AppDb& db, const Config& config) {
  auto put = db_put_integration(db, kProvider, config.enabled, encode(config), Value::object());
  if (!put.ok()) return std::move(put).error().context("could not save IM Channels integration");
  return {};
}

// Clamped at zero so that a clock set before 1970 cannot wrap into a huge number when a caller
// casts the result to unsigned.
int64_t unix_seconds_now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

// Keeps the stored text of a `config` that did not read, so the change
// about to replace it loses nothing for good.
void keep_bad_config(const std::string& text) {
  const auto path = jovix_bad_config_path(unix_seconds_now());
  auto written = base::write_secret_file_atomic(path, text);
  if (written.ok()) {
    base::diag_as("mirvane[jovix]",
                  fmt::format("the stored IM channel settings could not be read whole; kept a copy "
                              "at {}",
                              path.string()));
  } else {
    base::diag_as("mirvane[jovix]", fmt::format("could not keep a copy of the unreadable IM channel "
                                                "settings at {}: {:#}",
                                                path.string(), written.error()));
  }
}

// One load-change-save cycle under the process lock. `change` returns
// false when there is nothing to save.
template <class F>
base::Result<std::pair<Config, bool>> cycle(F change) {
  // Held until the save has returned. The mutex is not recursive, so `change` must not call
  // anything that takes it again, such as jovix_save_config or another cycle.
  std::lock_guard guard(cycle_lock());
  auto db = db_open_connection(app_db_path());
  if (!db.ok()) return std::move(db).error().context("could not open Mirvane database");
  auto row = db_read_integration(*db, kProvider);
  if (!row.ok()) return std::move(row).error().context("could not load IM Channels integration");
  // With no row yet, `change` starts from the defaults and the save creates the row.
  Config config;
  bool whole = true;
  if (*row) {
    auto d = decode(**row);
    config = std::move(d.config);
    whole = d.whole;
  }
  if (!change(config)) return std::pair<Config, bool>(std::move(config), false);
  // Must come before the save, which overwrites the only other copy of this text. `whole` turns
  // false only when a row was decoded, so `*row` holds a value here. A `change` that returned
  // false has left already, since the stored text then stays as it is.
  if (!whole) keep_bad_config((*row)->config_text);
  MIRVANE_TRY_STATUS(save_on(*db, config));
  return std::pair<Config, bool>(std::move(config), true);
}

// The inner lambda always returns true, so a settings call saves and signals even when it leaves
// the values as they were. The signal goes out after `cycle` has released the lock and saved, so a
// listener that reloads finds the new state.
template <class F>
base::Result<Config> settings_change(F change) {
  auto done = cycle([&](Config& c) {
    change(c);
    return true;
  });
  if (!done.ok()) return std::move(done).error();
  jovix_notify_config_changed();
  return std::move(done->first);
}

}  // namespace

std::filesystem::path jovix_bad_config_path(int64_t unix_seconds) {
  return app_home_dir() / fmt::format("jovix-config.bad-{}.json", unix_seconds);
}

// Takes no lock and ignores `whole`: reading bad text leaves it in place, and only a change copies
// it aside.
Config jovix_load_config() {
  auto db = db_open_connection(app_db_path());
  if (!db.ok()) return {};
  auto row = db_get_integration(*db, kProvider);
  if (!row.ok() || !*row) return {};
  return decode(**row).config;
}

// Replaces the row without loading it first, so `config` must be the full state wanted. The lock
// keeps this write from landing between the load and the save of a cycle.
base::Status jovix_save_config(const Config& config) {
  std::lock_guard guard(cycle_lock());
  auto db = db_open_connection(app_db_path());
  if (!db.ok()) return std::move(db).error().context("could not open Mirvane database");
  return save_on(*db, config);
}

base::Result<Config> jovix_set_enabled(bool enabled) {
  return settings_change([&](Config& c) { c.enabled = enabled; });
}

base::Result<Config> jovix_set_custom_binary_path(std::string_view path) {
  return settings_change([&](Config& c) { c.binary_path = trimmed(path); });
}

// Ids are compared exactly, without trimming. An unknown account is no error: nothing is erased,
// and the state is still saved and signalled.
base::Result<Config> jovix_forget_account(std::string_view account_id) {
  return settings_change([&](Config& c) {
    std::erase_if(c.bindings, [&](const Binding& b) { return b.account_id == account_id; });
    c.last_chats.erase(std::string(account_id));
  });
}

// Adds or updates the binding of one account. A blank account is refused before the cycle starts,
// so it neither touches the database nor signals.
base::Result<Config> jovix_save_binding(const SaveBindingInput& input) {
  const std::string account = trimmed(input.account_id);
  if (account.empty()) return base::Error("account_id is required");
  return settings_change([&](Config& c) {
    const auto now = static_cast<uint64_t>(unix_seconds_now());
    const std::string channel = trimmed(input.channel);
    const std::string target = trimmed(input.target_id);
    const std::string label = trimmed(input.label);
    // Anything but the exact text "group" becomes "bot", so "Group" is stored as "bot".
    const std::string kind = input.target_kind == "group" ? "group" : "bot";
    // A bot or group on a channel belongs to one account, so the newest binding takes it from the
    // others. Kind is part of the match: a bot and a group that share an id do not displace each
    // other. Blank targets are skipped, or accounts without one would evict each other.
    if (!channel.empty() && !target.empty()) {
      std::erase_if(c.bindings, [&](const Binding& b) {
        return b.account_id != account && b.channel == channel && b.target_kind == kind &&
               b.target_id == target;
      });
    }
    // Looked up only after the erase above, which may move elements and invalidate iterators.
    auto it = std::find_if(c.bindings.begin(), c.bindings.end(),
                           [&](const Binding& b) { return b.account_id == account; });
    // A blank channel or label keeps the stored one, while a blank target clears it. `created_at`
    // and `allowed_senders` are left alone, so saving again does not lose paired senders.
    if (it != c.bindings.end()) {
      if (!channel.empty()) it->channel = channel;
      if (!label.empty()) it->label = label;
      it->target_id = target;
      it->target_kind = kind;
      it->owner_only = input.owner_only;
      it->enabled = input.enabled;
    } else {
      Binding b;
      b.account_id = account;
      b.channel = channel;
      b.label = label;
      b.target_id = target;
      b.target_kind = kind;
      b.owner_only = input.owner_only;
      b.enabled = input.enabled;
      b.created_at = now;
      c.bindings.push_back(std::move(b));
    }
    c.enabled = true;
  });
}

base::Result<bool> jovix_record_last_chat(std::string_view account_id, std::string_view chat_id) {
  if (account_id.empty() || chat_id.empty()) return false;
  auto done = cycle([&](Config& c) {
    // A new account gets an empty slot here, which cannot equal `chat_id` because empty ids were
    // turned away above. A repeated chat returns false and costs no write.
    auto& slot = c.last_chats[std::string(account_id)];
    if (slot == chat_id) return false;
    slot = std::string(chat_id);
    return true;
  });
  if (!done.ok()) return std::move(done).error();
  return done->second;
}

base::Result<bool> jovix_add_allowed_sender(std::string_view account_id, std::string_view sender_id) {
  const std::string sender = trimmed(sender_id);
  if (sender.empty()) return false;
  auto done = cycle([&](Config& c) {
    auto it = std::find_if(c.bindings.begin(), c.bindings.end(),
                           [&](const Binding& b) { return b.account_id == account_id; });
    // Senders are added only to an existing binding; an unknown account gives false, not an error.
    if (it == c.bindings.end()) return false;
    if (std::find(it->allowed_senders.begin(), it->allowed_senders.end(), sender) !=
        it->allowed_senders.end())
      return false;
    it->allowed_senders.push_back(sender);
    return true;
  });
  if (!done.ok()) return std::move(done).error();
  return done->second;
}

void jovix_notify_config_changed() { changes().send(base::Unit{}); }

base::Broadcast<base::Unit>::Receiver jovix_config_changes() { return changes().subscribe(); }

// The subscription starts when the coroutine first runs, and ends with it. A loop over this call
// misses signals sent between two waits; jovix_config_changes keeps one receiver across them.
boost::asio::awaitable<void> jovix_config_changed_wait() {
  auto rx = changes().subscribe();
  (void)co_await rx.async_recv();
}

}  // namespace mirvane::core::jovix
