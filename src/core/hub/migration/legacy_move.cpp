/*
 * Moves the workspaces and plain threads kept here for an SSH server over to it, then drops the
 * local copies. The start copies the records and takes a JSON snapshot of them on the hub, the
 * transfer runs on the agent runtime, and the finish runs on the hub again. `ssh_imports` holds
 * the device from start to finish, so a second move for it cannot begin meanwhile. The finish
 * collects the records once more and goes on only when they still match the snapshot.
 */
#include "core/hub/migration/legacy_move.h"

#include "base/base64.h"
#include "base/diag.h"
#include "base/files.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/hub/runs/device_upkeep.h"
#include "core/hub/actor/hub_save.h"
#include "core/links/live/feed_client.h"
#include "core/links/live/remote_feed.h"
#include "core/model/paths.h"
#include "core/model/rt/local_task.h"
#include "core/links/ssh/ssh_json.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

namespace mirvane::core {

namespace codec = base::codec;
namespace fs = std::filesystem;

namespace {

// Whether `p` lies under `dir`, component by component.
bool under(const fs::path& p, const fs::path& dir) {
  // With `dir` /h/images, /h/images/a.png passes, while /h/images2/a.png fails at its second name,
  // which a plain string prefix test would let through. `dir` itself also counts as under it.
  auto it = p.begin();
  for (const auto& part : dir) {
    // A trailing slash gives `dir` an empty last component, which must not be compared with a file
    // name.
    if (part.empty()) continue;
    if (it == p.end() || *it != part) return false;
    ++it;
  }
  return true;
}

// Uploads one image under the images folder and gives its path on the
// server; other paths come back unchanged.
asio::awaitable<base::Result<fs::path>> upload_image(const LegacyCall& call, const fs::path& path) {
  // The first test compares only the text of the paths, so a path elsewhere is returned without
  // touching the disk or the server.
  const fs::path images = app_home_dir() / "images";
  if (!under(path.lexically_normal(), images.lexically_normal())) co_return path;
  std::error_code ec;
  // Resolving symbolic links lets the second `under` test catch a link in the images folder that
  // leads out of it. A file that is gone does not stop the move: its path is kept as it is.
  fs::path real = fs::canonical(path, ec);
  if (ec == std::errc::no_such_file_or_directory) co_return path;
  if (ec) co_return base::Error(ec.message()).context(path.string());
  fs::path real_images = fs::canonical(images, ec);
  if (ec) co_return base::Error(ec.message()).context(images.string());
  if (!under(real, real_images))
    co_return base::make_error("attachment outside the Mirvane profile: {}", path.string());
  const std::string name = real.filename().string();
  if (name.empty()) co_return base::Error("invalid attachment name");
  auto bytes = base::read_file(real);
  if (!bytes.ok()) co_return std::move(bytes).error();
  codec::Value params = codec::Value::object();
  params.set("name", codec::Value(name));
  params.set("data", codec::Value(base::base64_encode(*bytes)));
  auto reply = co_await call("ssh.asset", std::move(params));
  if (!reply.ok()) co_return std::move(reply).error();
  // The record would otherwise go out with a path that means nothing on the server, so a reply
  // without a string `path` fails the move.
  const auto* p = reply->is_object() ? reply->find("path") : nullptr;
  if (!p || !p->is_string()) co_return base::Error("server did not return the attachment path");
  co_return fs::path(p->as_string());
}

// Replaces the paths in place and stops at the first failure, with the paths before it already
// rewritten. That touches only the copies that `legacy_move_records` owns.
asio::awaitable<base::Status> rewrite_images(const LegacyCall& call,
                                             std::vector<fs::path>& paths) {
  for (auto& path : paths) {
    auto next = co_await upload_image(call, path);
    if (!next.ok()) co_return std::move(next).error();
    path = std::move(*next);
  }
  co_return base::Status{};
}

}  // namespace

// Start and finish both collect through this function, so their JSON can be compared. Clearing the
// device fields matters twice: the records become local ones, and `import_record` refuses a record
// that still names a device.
std::vector<MigrationRecord> collect_legacy_records(const HubState& state,
                                                    const std::string& device) {
  std::vector<MigrationRecord> out;
  for (const auto& w : state.store.workspaces) {
    if (w.device != device) continue;
    Workspace copy = w;
    copy.device.reset();
    copy.device_name.reset();
    out.push_back({std::move(copy)});
  }
  for (const auto& t : state.store.threads) {
    if (t.machine != device || t.bot || t.group || t.member_of) continue;
    Thread copy = t;
    copy.machine.reset();
    copy.machine_name.reset();
    out.push_back({std::move(copy)});
  }
  return out;
}

// The parameters are taken by value so that the coroutine owns them across its suspensions.
// Records sent before a failure are not taken back here.
asio::awaitable<base::Status> legacy_move_records(LegacyCall call, std::string source,
                                                  std::vector<MigrationRecord> records) {
  for (auto& record : records) {
    if (auto* t = std::get_if<Thread>(&record.body)) {
      for (auto& item : t->items) {
        // Only user messages and tool items carry image paths; other kinds of item leave the
        // pointer null and are passed over.
        std::vector<fs::path>* paths = nullptr;
        if (auto* u = item.get<UserMessage>()) paths = &u->images;
        else if (auto* tool = item.get<ToolItem>()) paths = &tool->images;
        if (!paths) continue;
        auto done = co_await rewrite_images(call, *paths);
        if (!done.ok()) co_return done;
      }
    }
    // The record is written out only after its images are uploaded, because the value carries the
    // rewritten paths.
    auto value = migration_record_to_value(record);
    if (!value.ok()) co_return std::move(value).error();
    codec::Value params = codec::Value::object();
    params.set("source", codec::Value(source));
    params.set("record", std::move(*value));
    auto reply = co_await call("ssh.import", std::move(params));
    if (!reply.ok()) co_return std::move(reply).error();
  }
  co_return base::Status{};
}

// Returns without a word when there is nothing to do. Everything up to the spawn runs in one go on
// the hub, so the checks, the mark in `ssh_imports` and the copies belong to the same state.
void hub_start_legacy_import(HubActor& hub, const HubCtx& ctx, const std::string& device,
                             LegacyCall call) {
  auto& s = hub.state;
  if (device.rfind("ssh:", 0) != 0) return;
  // Cuts off the four characters of the prefix: "ssh:box-1" gives the entry id "box-1".
  const std::string id = device.substr(4);
  auto server = ssh_server_entry(id);
  if (!server) return;
  // Only a `core` that is the boolean true ends the start here; a missing or differently typed one
  // counts as not yet moved.
  const auto* core = server->find("core");
  if (core && core->is_bool() && core->as_bool()) return;
  if (hub.ssh_imports.count(device) || hub_machine_busy(s, device)) return;
  hub.ssh_imports.insert(device);
  // The snapshot is taken before any upload, so it holds the local image paths. The finish can
  // therefore compare it with the state here, although the transferred copies get server paths.
  auto records = collect_legacy_records(s, device);
  auto snapshot = migration_items_to_json(records);
  // The server keeps what it took under the entry that sent it: the same
  // entry sends the same records, whatever this device is called.
  const std::string source = id;
  // A lambda coroutine's captures live in the function object, not in the coroutine frame, so
  // `call` must outlive each call made through it. `legacy_move_records` keeps its own copy while
  // it awaits.
  if (!call)
    call = [device](std::string method,
                    codec::Value params) -> asio::awaitable<base::Result<codec::Value>> {
      auto r = co_await device_mirvane_call(device, std::move(method), std::move(params));
      co_return r;
    };
  rt_local_detach(rt_local_spawn(
      ctx, [call = std::move(call), source, records = std::move(records), device,
            snapshot = std::move(snapshot),
            server = std::move(*server)](HubCtx c) mutable -> asio::awaitable<void> {
        // The transfer waits on the runtime, not on the hub's thread.
        auto [tx, rx] = base::make_oneshot<base::Status>();
        // The result comes back through the one-shot channel, which leaves the hub's loop free
        // while images and records are sent.
        asio::co_spawn(
            base::agent_runtime().executor(),
            [call, source, records = std::move(records),
             tx = std::move(tx)]() mutable -> asio::awaitable<void> {
              // Moving the sender into the frame ties its life to the coroutine's own.
              auto sender = std::move(tx);
              auto done = co_await legacy_move_records(call, source, std::move(records));
              sender.send(std::move(done));
            },
            asio::detached);
        auto outcome = co_await rx.async_receive(asio::use_awaitable);
        // An empty outcome means that no status arrived, which is different from a status that
        // holds an error; both reach the finish as a text.
        std::optional<std::string> error;
        if (!outcome) error = "the agent runtime stopped";
        else if (!outcome->ok()) error = outcome->error().full();
        (void)rt_local_ctx_update(c, [&](HubActor& h, const HubCtx& hc) {
          hub_finish_legacy_import(h, hc, device, snapshot, server, error);
        });
      }));
}

// Each return before the commit leaves the local records in place, so a later start can collect
// and send them again.
void hub_finish_legacy_import(HubActor& hub, const HubCtx& ctx, const std::string& device,
                              const base::Result<codec::Value>& snapshot,
                              const codec::Value& server, const std::optional<std::string>& error) {
  auto& s = hub.state;
  // Comes first so that none of the returns below leaves the device marked as moving.
  hub.ssh_imports.erase(device);
  if (error) {
    base::diag(fmt::format("importing legacy data on {}: {}", device, *error));
    return;
  }
  // A thread renamed from "A" to "B" during the transfer makes the two values differ. The server
  // then holds "A", and dropping the copy here would lose "B".
  auto now = migration_items_to_json(collect_legacy_records(s, device));
  if (!snapshot.ok() || !now.ok()) return;
  // Sorting the members keeps a mere change of map order from counting as an edit. The order of
  // the records in the list still counts.
  if (!(canonical_json(*now) == canonical_json(*snapshot))) return;
  // Asked a second time because a turn may have begun during the transfer without having changed a
  // record yet.
  if (hub_machine_busy(s, device)) return;
  // The commit stands before the drop: when it fails, the copies are still here.
  base::Status committed = ssh_migration_commit(server);
  if (!committed.ok()) {
    base::diag(fmt::format("committing SSH migration: {}", committed.error().full()));
    return;
  }
  // The server keeps the records now; this device forgets its copies.
  hub_drop_threads_of(s, ctx, device);
  save_desktop_changes(s);
  hub_emit(ctx, HubEvent::unit(HubEvent::Kind::WorkspacesChanged));
  hub_touch(ctx);
}

}  // namespace mirvane::core
