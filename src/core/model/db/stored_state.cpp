#include "core/model/db/stored_state.h"

#include "base/diag.h"
#include "base/files.h"
#include "core/model/db/settings.h"
#include "core/model/db/settings_keys.h"
#include "core/model/db/task_store.h"
#include "core/model/db/thread_db.h"
#include "core/model/db/writer.h"
#include "core/model/paths.h"
#include "core/model/lookup/workspace_lookup.h"

namespace mirvane::core {

namespace {

// Keeps the text of a `settings` row aside beside the database
// ("<db>-unreadable/settings-<key>.txt") and says so with `why`.
void keep_row_aside(AppDb& db, std::string_view key, const std::string& text, const std::string& why) {
  std::filesystem::path dir = db.path;
  dir += "-unreadable";
  const auto file = dir / fmt::format("settings-{}.txt", key);
  base::Status kept = base::create_private_dir(dir);
  if (kept.ok()) kept = base::write_secret_file_atomic(file, text);
  if (kept.ok())
    base::diag(fmt::format("the `{}` setting cannot be read ({}); kept aside in {}", key, why, file.string()));
  else
    base::diag(fmt::format("the `{}` setting cannot be read ({}) nor kept aside: {}", key, why,
                           kept.error().full()));
}

// The records of a `settings` row that holds a list of R, each read by
// `read`. A row that is there but is no JSON list would read as empty, and
// a record in it that does not read as R would be left out; the next save
// would then replace the row: its text is first kept aside
// (keep_row_aside). The records that read are kept either way.
template <class R>
std::vector<R> read_record_list(AppDb& db, std::string_view key,
                                base::Result<R> (*read)(base::codec::Value)) {
  using Values = std::vector<base::codec::Value>;
  auto text = db_settings_get_text(db, key);
  if (!text) return {};
  auto values = base::codec::from_json<Values>(*text);
  if (!values.ok()) {
    keep_row_aside(db, key, *text, values.error().full());
    return {};
  }
  std::vector<R> out;
  std::optional<std::string> unreadable;
  for (auto& v : values.value()) {
    auto r = read(std::move(v));
    if (r.ok()) out.push_back(std::move(r).value());
    else if (!unreadable) unreadable = r.error().full();
  }
  if (unreadable) keep_row_aside(db, key, *text, *unreadable);
  return out;
}

}  // namespace

StoredState prefs_default() {
  StoredState s;
  s.prefs = prefs_defaults();
  return s;
}

void db_load_stored_state(AppDb& db, StoredState& s) {
  db_read_prefs(db, s.prefs);
  s.threads = db_load_threads(db, &s.queues);
  s.workspaces =
      db_settings_get_json<std::vector<Workspace>>(db, "workspaces").value_or(std::vector<Workspace>{});
  s.bots = read_record_list<Bot>(db, "bots", bot_from_stored);
  s.groups = read_record_list<Group>(db, "groups", group_from_stored);
  s.tasks = db_load_scheduled_tasks(db);
  // A stamp that cannot be read is one no table has: the first scheduler
  // pass reads the tasks again.
  auto stamp = db_scheduled_tasks_stamp(db);
  s.tasks_stamp = stamp.ok() ? stamp.value() : std::pair<int64_t, int64_t>{-1, -1};

  // Only this device's records; the others live on their own devices.
  std::erase_if(s.threads, [](const Thread& t) { return !device_stored_locally(t.machine); });
  std::erase_if(s.workspaces,
                [](const Workspace& w) { return !device_stored_locally(w.device); });
  std::erase_if(s.tasks, [](const ScheduledTask& t) { return t.device.has_value(); });
  std::erase_if(s.bots, [](const Bot& b) { return b.device.has_value(); });
  std::erase_if(s.groups, [](const Group& g) { return g.device.has_value(); });
}

void db_migrate_agent_isolation(AppDb& db, std::vector<Thread>& threads,
                                const std::function<bool(std::string_view)>& isolated) {
  if (db_agent_isolation_version(db) != 0) return;
  bool changed = false;
  for (Thread& t : threads) {
    if (t.machine) continue;
    std::vector<std::string> gone;
    for (const auto& [agent, _] : t.native_ids) {
      if (isolated(agent)) gone.push_back(agent);
    }
    for (const std::string& agent : gone) {
      t.native_ids.erase(agent);
      t.seen.erase(agent);
      changed = true;
    }
  }
  if (changed) {
    base::Status st = db_save_threads(db, threads);
    if (!st.ok()) {
      base::diag(fmt::format("could not save migrated threads for agent isolation: {:#}",
                             st.error()));
      return;
    }
  }
  db_settings_put_json_logged(db, "agent_isolation_version", uint32_t{1});
}

StoredState db_open_and_load(const std::function<bool(std::string_view)>& isolated) {
  StoredState state = prefs_default();
  const auto path = app_db_path();
  auto db = db_open_connection(path);
  if (!db.ok()) {
    base::log(base::LogLevel::error, fmt::format("cannot open the database: {:#}", db.error()));
  } else {
    state.app_db.emplace(std::move(db).value());
    AppDb& handle = *state.app_db;
    db_load_stored_state(handle, state);
    db_migrate_agent_isolation(handle, state.threads, isolated);
    db_writer_start(handle, path);
  }
  project_names_refresh(state.workspaces);
  return state;
}

}  // namespace mirvane::core
