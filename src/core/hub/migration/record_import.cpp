/*
 * Takes in a moved record after weighing three digests: the incoming record's, the marker of its
 * last import and the local copy's. `hub_ssh_import` checks the request, refuses chats and busy
 * threads, fits the access to the caller and refreshes the queues before it calls `import_record`.
 * That function writes record and marker to the database before it changes the store. The access
 * is settled before the digest is taken, so the marker describes the thread as it is kept here.
 */
#include "core/hub/migration/record_import.h"

#include "core/model/db/import.h"
#include "core/model/db/settings.h"
#include "core/model/db/writer.h"
#include "core/hub/actor/hub_save.h"

#include <algorithm>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

bool chat_role(const Thread& t) { return t.bot || t.group || t.member_of; }

}  // namespace

base::Status import_record(StoredState& store, const std::string& source, MigrationRecord record) {
  if (!store.app_db) return base::Error("Mirvane could not open its database");
  const std::string identity = record.identity();
  const std::string key = "ssh_import/" + source + "/" + identity;
  MIRVANE_TRY(incoming, record_digest(record));
  // An equal marker ends the import before the local copy is looked at. A record edited or deleted
  // here is therefore left so, and the sender still gets success.
  const auto stored = db_settings_get_json<std::string>(*store.app_db, key);
  if (stored && *stored == incoming) return {};

  Thread* thread = std::get_if<Thread>(&record.body);
  Workspace* workspace = std::get_if<Workspace>(&record.body);
  if ((thread && thread->machine) || (workspace && workspace->device))
    return base::Error("only local records can be imported");

  std::optional<MigrationRecord> local;
  if (thread) {
    for (const auto& t : store.threads)
      if (t.id == thread->id) {
        local = MigrationRecord{t};
        break;
      }
  } else {
    for (const auto& w : store.workspaces)
      if (w.id == workspace->id) {
        local = MigrationRecord{w};
        break;
      }
  }
  if (local) {
    MIRVANE_TRY(here, record_digest(*local));
    // With marker A and a local copy A, an incoming B replaces it; with a local copy C, B is
    // refused. Without a marker only a local copy equal to the incoming one passes, and it gets
    // its marker below.
    if (here != incoming && !(stored && *stored == here))
      return base::make_error("{} already exists on this server with different contents", identity);
  } else if (stored) {
    return base::make_error("{} was removed on this server after import", identity);
  }

  db_writer_flush();
  if (thread) {
    // Record, marker key and digest go in with one call. The store changes only after it succeeds,
    // so an error leaves the list as it was.
    MIRVANE_TRY_STATUS(db_import_bulk(*store.app_db, key, incoming, thread, nullptr));
    auto& list = store.threads;
    // A replaced thread moves to the end of the list, unlike a workspace, which keeps its place.
    // `thread` points into `record`, so erasing the old entry does not touch it.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Thread& t) { return t.id == thread->id; }),
               list.end());
    list.push_back(std::move(*thread));
  } else {
    // The database call takes the whole workspace list, so the change is made on a copy that
    // replaces the store's list only once it is written.
    std::vector<Workspace> next = store.workspaces;
    auto it = std::find_if(next.begin(), next.end(),
                           [&](const Workspace& w) { return w.id == workspace->id; });
    if (it != next.end()) *it = *workspace;
    else next.push_back(*workspace);
    MIRVANE_TRY_STATUS(db_import_bulk(*store.app_db, key, incoming, nullptr, &next));
    store.workspaces = std::move(next);
  }
  save_desktop_changes(store);
  return {};
}

// A text reply is a refusal, a value is success.
HubReply hub_ssh_import(HubActor& hub, const codec::Value& params, const CallerVerdict& verdict,
                        const HubCtx& ctx) {
  auto& s = hub.state;
  const auto* source = params.is_object() ? params.find("source") : nullptr;
  if (!source || !source->is_string() || source->as_string().empty())
    return std::string("source is required");
  const auto* raw = params.find("record");
  // `params` is known to be an object here, as `source` was found in it. A missing record becomes
  // an empty value and fails in the reader like other wrong shapes.
  auto record = record_from_value(raw ? *raw : codec::Value());
  if (!record.ok()) return record.error().full();
  if (auto* t = std::get_if<Thread>(&record->body)) {
    if (chat_role(*t)) return std::string("bot chats belong to this device");
    // Must stay ahead of `import_record`, which takes the digest and stores the thread with the
    // access set here.
    t->access = access_within(t->access, verdict);
    // The incoming record can look plain while the thread with its id here is a chat, so both are
    // checked.
    if (const Thread* here = hub_state_thread(s, t->id)) {
      if (chat_role(*here)) return std::string("bot chats belong to this device");
      // A scheduled task's run in it counts as a running turn: its end
      // would land in the replaced thread.
      const bool task_run = std::any_of(s.task_runs.turns.begin(), s.task_runs.turns.end(),
                                        [&](const auto& e) { return e.second.second == t->id; });
      if (hub_is_thread_running(s, t->id) || task_run)
        return std::string("a turn is still running in the destination thread");
    }
  }
  // The store's save writes the threads' queue records: the current ones.
  hub_fill_queues(s);
  if (auto done = import_record(s.store, source->as_string(), std::move(*record)); !done.ok())
    return done.error().full();
  hub_emit(ctx, HubEvent::unit(HubEvent::Kind::WorkspacesChanged));
  hub_touch(ctx);
  return codec::Value(true);
}

}  // namespace mirvane::core
