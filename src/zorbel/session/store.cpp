/*
 * Loads and saves the session state kept as JSON files under the daemon home. session_state_load
 * builds the state object, and sessions_load then fills its registry from sessions.json and the
 * history files, appending events that close what the last run left open. The save functions copy
 * what they need under the lock that guards the data and write under a separate lock for the file.
 * Reads go through read_if_exists and writes through write_logged, so failures are logged in one
 * manner.
 */
#include "zorbel/session/store.h"

#include "base/diag.h"
#include "base/files.h"
#include "base/runtime.h"
#include "zorbel/agents/shell_env.h"
#include "zorbel/base_names.h"
#include "zorbel/brand.h"
#include "zorbel/home.h"
#include "zorbel/session/event_log.h"
#include "zorbel/session/registry.h"

#include <fmt/format.h>

#include <system_error>

namespace zorbel {

namespace fs = std::filesystem;
using mirvane::base::Status;

namespace {

void note(std::string_view text) { mirvane::base::diag_as("zorbel", text); }

// Renames an unreadable store file out of the way so nothing overwrites it.
void keep_aside(const fs::path& file, const Error& why) {
  fs::path aside = file;
  // The time in milliseconds keeps copies apart, so a second bad file does not replace the first
  // one kept.
  aside += fmt::format(".unreadable-{}", unix_time_ms());
  std::error_code ec;
  fs::rename(file, aside, ec);
  if (ec)
    note(fmt::format("{} cannot be read ({}) and could not be moved aside: {}", file.string(),
                     why.full(), ec.message()));
  else
    note(fmt::format("{} cannot be read ({}); kept as {}", file.string(), why.full(),
                     aside.string()));
}

// The file's text; nullopt when it does not exist. An existing file that
// cannot be read is an error.
Result<std::optional<std::string>> read_if_exists(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    // A missing file leaves ec clear. It is set when the lookup itself fails, for example on a
    // directory without search permission, and that must not pass for "no file".
    if (ec) return Error(ec.message());
    return std::optional<std::string>();
  }
  auto text = mirvane::base::read_file(file);
  if (!text.ok()) return std::move(text).error();
  return std::optional<std::string>(std::move(*text));
}

Status write_logged(const fs::path& file, std::string_view bytes) {
  std::error_code ec;
  // The error code is not checked: if the directory could not be made, the write below fails and
  // reports it.
  fs::create_directories(file.parent_path(), ec);
  auto st = zorbel_write_file_atomic(file, bytes);
  if (!st.ok()) {
    auto err = std::move(st).error().context("write " + file.string());
    note(fmt::format("{}; the previous file is kept", err.full()));
    return err;
  }
  return {};
}

bool read_use_login(const fs::path& file) {
  auto text = read_if_exists(file);
  if (!text.ok()) {
    note(fmt::format("{} cannot be read: {}", file.string(), text.error().full()));
    return false;
  }
  if (!text->has_value()) return false;
  auto value = codec::parse_value(**text);
  if (!value.ok() || !value->is_object()) {
    keep_aside(file, value.ok() ? Error("not a JSON object") : value.error());
    return false;
  }
  // Only a JSON true counts; a missing field, 1 or "yes" reads as false.
  const auto* flag = value->find("claude_use_login");
  return flag && flag->is_bool() && flag->as_bool();
}

std::string unfinished_reason() {
  return "the " + zorbel_brand().display_name + " daemon stopped during this turn";
}

}  // namespace

DaemonSessionsPtr session_state_load(Config config, std::optional<fs::path> home,
                                     std::optional<boost::asio::any_io_executor> executor) {
  // Must come before config is moved into the state below.
  set_extra_paths(config.extra_paths);
  fs::path dir = home ? *home : zorbel_home_dir();
  auto ex = executor ? *executor : mirvane::base::agent_runtime().executor();
  auto state = std::make_shared<DaemonSessions>(std::move(config), dir, ex);
  state->claude_use_login = read_use_login(dir / "state.json");
  return state;
}

fs::path session_history_path(const DaemonSessions& state, std::string_view id) {
  return state.home / "history" / (std::string(id) + ".json");
}

std::optional<std::vector<BackgroundTask>> session_stop_running_tasks(SessionMeta& meta) {
  bool any = false;
  // A first pass only looks, so a list without running tasks stays untouched and the caller learns
  // that there is nothing to announce.
  for (const auto& t : meta.tasks) any = any || t.running();
  if (!any) return std::nullopt;
  // Read once, so tasks stopped together share one end time.
  const uint64_t now = unix_time_ms();
  for (auto& t : meta.tasks) {
    if (!t.running()) continue;
    t.status = TaskStatus::stopped;
    t.ended_at = now;
  }
  // Returns a copy: the caller can move it into an event while the record keeps its own list.
  return meta.tasks;
}

// Handles each record in a fixed order: reset the fields that describe a running daemon, read the
// history, find turns without an end, register the session, then append the closing events.
// Appending comes last because it needs the handle with its log and sequence counter in place.
void sessions_load(const DaemonSessionsPtr& state) {
  const fs::path file = state->home / "sessions.json";
  auto text = read_if_exists(file);
  if (!text.ok()) {
    // Left in place: it exists but cannot be read now; saves would replace
    // it, so say so loudly.
    note(fmt::format("{} cannot be read: {}", file.string(), text.error().full()));
    keep_aside(file, text.error());
    return;
  }
  if (!text->has_value()) return;
  auto records = codec::from_json<std::vector<SessionMeta>>(**text);
  if (!records.ok()) {
    keep_aside(file, records.error());
    return;
  }
  for (auto& meta : *records) {
    meta.status = SessionStatus::suspended;
    meta.live = false;
    meta.queued = 0;
    meta.pending_approvals = 0;
    auto stopped = session_stop_running_tasks(meta);

    std::deque<EventEnvelope> log;
    if (meta.history) {
      const fs::path hist = session_history_path(*state, meta.id);
      auto htext = read_if_exists(hist);
      if (!htext.ok()) {
        keep_aside(hist, htext.error());
      } else if (htext->has_value()) {
        auto envs = codec::from_json<std::vector<EventEnvelope>>(**htext);
        if (envs.ok())
          log.assign(std::make_move_iterator(envs->begin()), std::make_move_iterator(envs->end()));
        else
          keep_aside(hist, envs.error());
      }
    }
    // New events must be numbered above everything already used. The record and the history file
    // are saved separately, so either may be ahead: with 118 in the record and 120 as the last
    // event, the next one gets 121. This relies on the log being in ascending order.
    uint64_t counter = meta.last_seq;
    if (!log.empty()) counter = std::max(counter, log.back().seq);

    // A user message opens a turn id; its end event closes it, and so does being steered into
    // another turn, since such a prompt gets no end of its own. What remains is listed in the
    // order the messages came.
    std::vector<std::string> unfinished;
    for (const auto& env : log) {
      if (const auto* u = env.event.get<AgentEvent::UserMessage>()) {
        unfinished.push_back(u->turn_id);
      } else if (const auto* e = env.event.get<AgentEvent::TurnEnded>()) {
        std::erase(unfinished, e->turn_id);
      } else if (const auto* s = env.event.get<AgentEvent::Steered>()) {
        std::erase(unfinished, s->turn_id);
      }
    }

    // The record is moved here, so its id, history flag and last_seq have to be read above.
    auto handle = session_register(state, std::move(meta));
    handle->last_seq = counter;
    {
      std::lock_guard lock(handle->events_mu);
      handle->events = std::move(log);
    }
    // Puts the stopped tasks into the log too, so it agrees with the changed record.
    if (stopped) session_event_append(*state, *handle, AgentEvent::Tasks{std::move(*stopped)});
    for (const auto& turn_id : unfinished) {
      AgentEvent::TurnEnded ended;
      ended.turn_id = turn_id;
      ended.outcome = TurnOutcome::aborted;
      ended.error = unfinished_reason();
      session_event_append(*state, *handle, std::move(ended));
    }
    // The result can be dropped: a failed write is already logged, and the events stay in memory
    // for the next save.
    if (!unfinished.empty()) (void)session_history_save(*state, *handle);
  }
}

Status sessions_save(DaemonSessions& state) {
  std::vector<SessionMeta> records;
  {
    // The records are copied under the registry lock and encoded after it is released, so other
    // users of the registry do not wait for the disk.
    std::lock_guard lock(state.registry_mu);
    records.reserve(state.sessions.size());
    for (const auto& [id, entry] : state.sessions) records.push_back(session_meta_of(*entry.handle));
  }
  auto array = codec::Value::array();
  for (const auto& r : records) {
    auto v = r.serialize();
    if (!v.ok()) {
      // One record that cannot be written must not cost every other one.
      note(fmt::format("sessions.json: left out session {}: {}", r.id, v.error().full()));
      continue;
    }
    array.push_back(std::move(*v));
  }
  auto text = codec::to_json(array, codec::Style::indented);
  if (!text.ok()) return std::move(text).error();
  std::lock_guard lock(state.sessions_file_mu);
  return write_logged(state.home / "sessions.json", *text);
}

Status session_history_save(DaemonSessions& state, SessionHandle& handle) {
  std::string id;
  {
    // This lock is released before the file lock is taken, so the two are never held together
    // here.
    std::lock_guard lock(handle.meta_mu);
    if (!handle.meta.history) return {};
    id = handle.meta.id;
  }
  // Held across the encoding too, so a later snapshot is never overtaken by
  // an earlier one.
  std::lock_guard file_lock(handle.history_file_mu);
  Result<std::string> text = std::string();
  {
    std::lock_guard lock(handle.events_mu);
    // The codec gets a vector made from the deque. Events cannot be appended until the encoding is
    // done, as the lock covers both.
    std::vector<EventEnvelope> copy(handle.events.begin(), handle.events.end());
    text = codec::to_json(copy);
  }
  if (!text.ok()) return std::move(text).error();
  return write_logged(session_history_path(state, id), *text);
}

Status state_file_save_use_login(DaemonSessions& state) {
  std::lock_guard lock(state.state_file_mu);
  // The text is fixed, so whatever state.json held before is replaced as a whole.
  return write_logged(state.home / "state.json", R"({"claude_use_login":true})");
}

}  // namespace zorbel
