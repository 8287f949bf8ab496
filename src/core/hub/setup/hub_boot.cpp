/*
 * Builds a hub from a stored state, in an order that matters. The store is repaired first, then
 * the files on disk, and both happen before any task starts. The store is then moved into the
 * hub's state, where the turn hooks are filled and the interrupted turns recovered. Each step that
 * changes records saves right after it, so a start that dies later keeps what was already
 * repaired. The first step on the finished hub publishes the live feed and may look for agents.
 */
#include "core/hub/setup/hub_boot.h"

#include "core/hub/actor/hub_live.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/bots/agent_detection.h"
#include "core/hub/actor/hub_startup.h"
#include "core/hub/runs/turn_recovery.h"
#include "core/hub/setup/hub_features.h"
#include "core/hub/setup/hub_queue_task.h"
#include "core/hub/tasks/hub_tasks.h"
#include "core/links/agents/home_isolated.h"
#include "core/links/inbox/hub_queue.h"
#include "core/links/remote/local_device_name.h"
#include "core/model/bots/bot_profile_files.h"
#include "core/model/threads/thread_paths.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace mirvane::core {

namespace fs = std::filesystem;

namespace {

bool is_bot_chat(const Thread& t) { return t.bot && !t.member_of && t.group; }
bool is_group_chat(const Thread& t) { return t.group && !t.bot; }

void repair_files(const StoredState& store) {
  // Ids come from stored records: only a plain folder name is used, so no
  // move reaches outside the app home.
  for (const auto& t : store.threads) {
    const fs::path own = app_threads_dir(t.id);
    if (is_group_chat(t) && !t.member_of) {
      if (auto g = t.group->group()) {
        auto dir = app_groups_dir(*g);
        if (!dir.ok()) continue;
        move_folder_entries(own, dir.value() / "workspace", t.id);
        move_file_if_absent(dir.value() / "MEMORY.md", dir.value() / "profile" / "MEMORY.md");
      }
      continue;
    }
    // Picks the bot whose workspace takes this thread's files. A bot's own thread names it
    // directly; a member thread gets it from its parent, and just when that parent is a bot chat.
    // With a group chat as parent it stays empty and nothing moves.
    std::optional<std::string> bot;
    if (t.bot && !t.member_of) {
      bot = t.bot;
    } else if (t.member_of) {
      // A member thread of a bot chat works in that bot's workspace.
      for (const auto& p : store.threads)
        if (p.id == *t.member_of && is_bot_chat(p)) bot = p.bot;
    }
    if (!bot) continue;
    auto dir = app_bots_dir(*bot);
    if (!dir.ok()) continue;
    const fs::path ws = dir.value() / "workspace";
    move_folder_entries(own, ws, t.id);
    move_folder_entries(dir.value() / "threads" / std::to_string(t.id), ws, t.id);
  }
  for (const auto& b : store.bots) {
    auto dir = app_bots_dir(b.id);
    if (!dir.ok()) continue;
    std::error_code ec;
    const fs::path threads = dir.value() / "threads";
    // The old folder goes once it is empty; anything left in it keeps it in place. Errors land in
    // ec, so a folder that cannot be read or removed does not stop the start.
    if (fs::is_directory(threads, ec) && fs::is_empty(threads, ec)) fs::remove(threads, ec);
    move_file_if_absent(dir.value() / "MEMORY.md", dir.value() / "profile" / "MEMORY.md");
  }
  write_all_profile_files(store.bots, store.groups);
}

}  // namespace

HubCell load_hub_from(StoredState store, LocalSpawner spawner, std::function<void(HubNote)> sink) {
  return HubCell::create(
      std::move(spawner), std::move(sink), [&](const HubCtx& ctx) {
        bool changed = hub_repair_store(store, local_device_name());
        if (store.app_db) repair_files(store);
        if (changed) save_desktop_changes(store);
        else sync_publish_store(store);
        hub_queue_task_start(ctx, sync_hub_install());
        if (hub_fail_interrupted_tasks(store)) save_desktop_changes(store);
        hub_task_tick_loop_start(ctx);
        hub_hosts_loop_start(ctx);
        HubActor actor;
        // The store is moved from here, so later steps must read and save through actor.state, not
        // store.
        actor.state = hub_state_new(std::move(store));
        hub_install_features(actor.state);
        // Has to run before the dispatch below, which finds its threads by the pending queues
        // filled here.
        if (hub_recover_stored_turns(actor.state)) save_desktop_changes(actor.state);
        hub_dispatch_recovered_start(ctx);
        return actor;
      });
}

void hub_service_started(HubActor& hub, const HubCtx& ctx) {
  hub_publish_live(hub.state);
  ctx.mark();
  const auto& bots = hub.state.store.bots;
  if (std::any_of(bots.begin(), bots.end(),
                  [](const Bot& b) { return !b.device && !b.cloud && b.agent.empty(); }))
    hub_list_agents(hub.state, ctx, std::nullopt);
}

std::optional<HubCell> load_hub(LocalSpawner spawner, std::function<void(HubNote)> sink) {
  StoredState store = db_open_and_load(agent_home_isolated);
  // Running on defaults without a database would accept every later edit
  // and lose it: the service does not start then (the loader has already
  // said why), and the file is left as it is.
  if (!store.app_db) return std::nullopt;
  return load_hub_from(std::move(store), std::move(spawner), std::move(sink));
}

}  // namespace mirvane::core
