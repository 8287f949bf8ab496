/*
 * Answers the sync methods by name, through one small handler for nearly each of them. Thread,
 * workspace and bot reads come from the published copies, while changes to threads and workspaces
 * go to the hub as messages, and their ok reply carries no outcome from the hub. thread_put and
 * thread_delete first change the published copy, and send nothing when that is refused. Terminal
 * layouts bypass the hub and live in their own store. Handlers parse their params before they
 * change anything and return the first error they meet.
 */
#include "core/serve/dispatch/sync_handlers.h"

#include "base/codec/codec.h"
#include "base/diag.h"
#include "base/utf8.h"
#include "core/model/version.h"
#include "core/hub/bot_state/bot_memory.h"
#include "core/links/remote/local_device_name.h"
#include "core/links/inbox/hub_queue.h"
#include "core/hub/bot_state/methods_bots_list.h"
#include "core/links/live/feed_handler.h"
#include "core/links/live/feed_hash.h"
#include "core/links/sync/device_params.h"
#include "core/links/sync/sync_state.h"
#include "core/model/terminal_model/workspace_store.h"
#include "core/model/threads/git.h"
#include "core/model/threads/thread_paths.h"
#include "core/model/threads/worktree.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

namespace mirvane::core {

namespace codec = base::codec;
namespace fs = std::filesystem;

namespace {

using Reply = base::Result<codec::Value>;

// A file name on Unix-like systems can hold any bytes, while JSON text has to be UTF-8. Failing
// here gives a clear error instead of a path the other side could not decode.
base::Result<std::string> path_text(const fs::path& p) {
  std::string s = p.string();
  if (!base::is_valid_utf8(s)) return base::Error("path contains invalid UTF-8 characters");
  return s;
}

base::Result<std::uint64_t> thread_id(const codec::Value& params) {
  auto id = u64_param(params, "id");
  if (!id) return base::Error("id is required");
  return *id;
}

base::Result<fs::path> folder_param(const codec::Value& params) {
  auto p = text_param(params, "path");
  if (!p) return base::Error("path is required");
  return fs::path(*p);
}

// null, or [project folder, Worktree].
base::Result<std::optional<std::pair<fs::path, Worktree>>> checkout_param(const codec::Value& params) {
  // No checkout is a success with an empty optional, which callers must keep apart from an error.
  const codec::Value* v = device_param(params, "checkout");
  if (!v) return std::optional<std::pair<fs::path, Worktree>>();
  // The tests run left to right and each makes the next one legal: as_array needs an array, and
  // [0] needs the size to be known.
  if (!v->is_array() || v->as_array().size() != 2 || !v->as_array()[0].is_string())
    return base::Error("checkout must be null or [project folder, worktree]");
  auto wt = codec::from_value<Worktree>(v->as_array()[1]);
  if (!wt.ok()) return std::move(wt).error().context("invalid checkout worktree");
  return std::optional<std::pair<fs::path, Worktree>>(
      std::pair{fs::path(v->as_array()[0].as_string()), std::move(wt).value()});
}

Reply thread_list(const ThreadReach& reach) {
  codec::Value out = codec::Value::array();
  for (const auto& t : sync_published_threads()) {
    // Threads out of the caller's reach are dropped without a sign. One without items is left out
    // too, though threads.get can still return it.
    if (t.items.empty() || !reach.reaches(t.id)) continue;
    const ThreadSyncVersion v = thread_sync_version(t);
    codec::Value e = codec::Value::object();
    e.set("id", t.id);
    e.set("updated_at", v.updated_at);
    e.set("items", v.items);
    e.set("title", v.title);
    e.set("settled", v.settled);
    e.set("agent", v.agent);
    e.set("last", v.last);
    // As decimal text: the hash uses all 64 bits, past what JSON readers
    // such as JavaScript hold exactly.
    e.set("content", std::to_string(v.content));
    out.push_back(std::move(e));
  }
  return out;
}

Reply thread_put(const codec::Value& params) {
  const codec::Value* given = device_param(params, "thread");
  auto thread = Thread::from_json_value(given ? *given : codec::Value());
  if (!thread.ok()) return std::move(thread).error();
  // The copy is stored first, and a refusal ends the call before the hub hears of the thread. The
  // thread is moved into the message only afterwards, since storing still reads it.
  if (auto refused = sync_store_thread_copy(*thread)) return base::Error(std::move(*refused));
  sync_hub_send(HubMessage{HubMessage::ThreadPush{std::move(thread).value()}});
  return ok_reply();
}

Reply thread_delete(const codec::Value& params) {
  // Every param is read and checked before anything changes, so a bad
  // checkout fails the call with the copy still published.
  MIRVANE_TRY(id, thread_id(params));
  MIRVANE_TRY(checkout, checkout_param(params));
  SyncRemoved removed = sync_remove_thread_copy(id);
  if (removed.refused) return base::Error("thread is private to this device");
  // The caller's checkout counts only when this device has no copy of the thread, or its copy
  // names no worktree. Otherwise the one given is ignored.
  if (checkout && (!removed.copy || !removed.copy->worktree)) {
    const auto& [project, wt] = *checkout;
    const bool in_use = sync_worktree_in_use(wt);
    // An invalid checkout is logged and kept, one in use is kept silently, and the removal's
    // result is dropped: none of these stops the deletion of the thread.
    if (auto valid = worktree_prepare(wt, project); !valid.ok()) {
      base::diag(fmt::format("kept worktree {}: {}", wt.path.string(), valid.error().full()));
    } else if (!in_use) {
      // A dirty checkout or an unmerged branch is kept by the removal.
      (void)worktree_remove_locked(wt);
    }
  }
  // Sent even when no copy was found, so an id unknown here also gets an ok reply.
  sync_hub_send(HubMessage{HubMessage::ThreadDelete{id}});
  return ok_reply();
}

Reply thread_dir(const codec::Value& params) {
  MIRVANE_TRY(id, thread_id(params));
  const fs::path dir = app_threads_dir(id);
  std::error_code ec;
  // An existing folder is no error, so the call can be repeated and gives the same path.
  fs::create_directories(dir, ec);
  if (ec) return base::make_error("cannot create {}: {}", dir.string(), ec.message());
  MIRVANE_TRY(text, path_text(dir));
  codec::Value out = codec::Value::object();
  out.set("path", std::move(text));
  return out;
}

Reply git_project(const codec::Value& params) {
  MIRVANE_TRY(path, folder_param(params));
  auto info = worktree_info_for_path(path);
  // A folder with no worktree info is a normal answer, null, rather than an error.
  if (!info) return codec::Value();
  return codec::to_value(*info);
}

Reply git_prepare(const codec::Value& params) {
  MIRVANE_TRY(path, folder_param(params));
  const std::optional<std::string> branch = text_param(params, "branch");
  // With neither a worktree nor a branch given, this stays the folder itself and is returned
  // unchanged.
  fs::path cwd = path;
  if (const codec::Value* given = device_param(params, "worktree")) {
    auto wt = codec::from_value<Worktree>(*given);
    if (!wt.ok()) return std::move(wt).error();
    // Validation comes before the add, so a worktree that fails it is never added. The branch is
    // handed to the add, and no switch is run in the given folder.
    MIRVANE_TRY_STATUS(worktree_prepare(*wt, path));
    MIRVANE_TRY_STATUS(worktree_add_locked(*wt, branch));
    cwd = worktree_rebase_path(*wt, path);
  } else if (branch) {
    // Requires a local branch of exactly this name: "main" is looked up as refs/heads/main, so a
    // tag or a branch known only on a remote fails before the work tree is touched.
    MIRVANE_TRY(shown, git_command_output(path, {"show-ref", "--verify", "--", "refs/heads/" + *branch}));
    (void)shown;
    // --no-guess keeps git from creating a local branch out of a remote one with the same name,
    // and "--" ends the options, so a name starting with "-" is not read as one.
    MIRVANE_TRY(switched, git_command_output(path, {"switch", "--no-guess", "--", *branch},
                                             GitLimits{}.work_tree));
    (void)switched;
  }
  MIRVANE_TRY(text, path_text(cwd));
  codec::Value out = codec::Value::object();
  out.set("cwd", std::move(text));
  return out;
}

Reply machine_info() {
  codec::Value out = codec::Value::object();
  out.set("name", local_device_name());
  out.set("threads", 2);
  out.set("version", kVersion);
  // A desktop installation: its updates come through the desktop app.
  out.set("self_update", false);
  return out;
}

Reply workspace_put(const codec::Value& params) {
  const codec::Value* given = device_param(params, "workspace");
  auto ws = Workspace::read_json_value(given ? *given : codec::Value());
  if (!ws.ok()) return std::move(ws).error();
  // The sender's device fields are cleared, so whatever it put there does not reach the hub.
  ws->device.reset();
  ws->device_name.reset();
  sync_hub_send(HubMessage{HubMessage::WorkspacePut{std::move(ws).value()}});
  return ok_reply();
}

Reply workspace_delete(const codec::Value& params) {
  auto id = text_param(params, "id");
  if (!id) return base::Error("id is required");
  // The id is not looked up here, so an unknown one is passed on and answered with ok as well.
  sync_hub_send(HubMessage{HubMessage::WorkspaceDelete{std::move(*id)}});
  return ok_reply();
}

// Shared by layout_get and layout_put so that both use the same entry; a missing or empty
// workspace means "local".
std::string layout_key(const codec::Value& params) {
  auto w = text_param(params, "workspace");
  return w && !w->empty() ? *w : std::string("local");
}

Reply layout_get(const codec::Value& params) {
  const std::string key = layout_key(params);
  TerminalWorkspaceStore store = TerminalWorkspaceStore::load();
  // A workspace with no stored layout gets this default one, not an error.
  WorkspaceTerminals layout;
  if (const WorkspaceTerminals* found = store.workspace(key)) layout = *found;
  MIRVANE_TRY(v, codec::to_value(layout));
  codec::Value out = codec::Value::object();
  out.set("workspace", key);
  out.set("layout", std::move(v));
  return out;
}

Reply layout_put(const codec::Value& params) {
  const std::string key = layout_key(params);
  const codec::Value* given = device_param(params, "layout");
  auto layout = codec::from_value<WorkspaceTerminals>(given ? *given : codec::Value());
  if (!layout.ok()) return std::move(layout).error();
  // Parsing and normalizing come before the transaction, so a bad layout fails the call with the
  // store untouched.
  layout->normalize();
  // One read-change-write transaction, so concurrent puts of other
  // workspaces are not lost.
  MIRVANE_TRY_STATUS(TerminalWorkspaceStore::update([&](TerminalWorkspaceStore& store) {
    // Replaces the workspace's whole layout; nothing of the old one is merged in.
    store.workspace_mut(key) = *layout;
    return true;
  }));
  return ok_reply();
}

Reply bots_list() {
  auto [bots, groups] = sync_published_bots();
  return bots_list_value(bots, groups);
}

}  // namespace

// Only threads.get and threads.list consult reach; the other methods ignore it, so a new one that
// returns thread data has to test it itself.
Reply handle_sync_request(std::string_view method, const codec::Value& params, const ThreadReach& reach) {
  if (method == "bots.list") return bots_list();
  if (method == "threads.get") {
    MIRVANE_TRY(id, thread_id(params));
    // Tested before the lookup, so the answer for an unreachable id does not tell whether such a
    // thread exists.
    if (!reach.reaches(id)) return base::Error(feed_unreached(id));
    auto t = sync_published_thread(id);
    // A reachable id with no published thread replies null, which the caller must tell apart from
    // a failure.
    if (!t) return codec::Value();
    return t->serialize_value();
  }
  if (method == "threads.list") return thread_list(reach);
  if (method == "threads.put") return thread_put(params);
  if (method == "threads.dir") return thread_dir(params);
  if (method == "threads.delete") return thread_delete(params);
  if (method == "git.project") return git_project(params);
  if (method == "git.prepare") return git_prepare(params);
  if (method == "machine.info") return machine_info();
  if (method == "workspaces.put") return workspace_put(params);
  if (method == "workspaces.list") return codec::to_value(sync_published_workspaces());
  if (method == "workspaces.delete") return workspace_delete(params);
  if (is_bot_memory_method(method)) return bot_memory_method(method, params);
  if (method == "terminal.layout.get") return layout_get(params);
  if (method == "terminal.layout.put") return layout_put(params);
  return base::make_error("unknown method '{}'", method);
}

}  // namespace mirvane::core
