/*
 * Answers the panel's questions about devices from caches and fills the gaps with background jobs.
 * A lookup returns what is known at once; on a miss it marks the key as taken, starts a job
 * through an await_ method and returns nothing for now. The job's result comes back through post
 * to a store_ method, which fills the cache, raises the revision and notifies, so that the next
 * draw asks again and finds it. The jobs themselves come in through set_jobs, and without them a
 * miss just stays unknown.
 */
#include "desktop/panel/panel_tasks.h"

#include "base/runtime.h"
#include "core/links/agent_calls/device_agents.h"
#include "core/links/connectors/pelluro_icons.h"
#include "core/links/zorbel_bridge/session_methods.h"
#include "desktop/panel/agent_panel.h"

#include <boost/asio/co_spawn.hpp>

#include <algorithm>
#include <memory>

namespace mirvane::desktop {

namespace fs = std::filesystem;

std::optional<fs::path> copy_image_job(const DeviceFileCalls& calls, const fs::path& temp, const std::string& device,
                                       const std::string& path) {
  // Without a cache directory there is nowhere to copy to, so the device is not asked at all.
  auto dir = preview_cache_dir(temp);
  if (!dir.ok()) return std::nullopt;
  return copy_device_image(calls, dir.value(), device, path);
}

base::Result<fs::path> bot_folder_job(const std::string& device, const std::string& bot) {
  // wait blocks the calling thread, so this belongs on the blocking runner, where await_bot_folder
  // sends it. An empty optional means the task gave no result, which becomes an error like any
  // other.
  std::optional<base::Result<fs::path>> r =
      core::device_bot_folder_task(core::device_zorbel_service(device), bot).wait();
  if (!r) return base::Error("the agent runtime stopped");
  return std::move(*r);
}

PanelJobs panel_jobs_default(Post post, fs::path temp) {
  return panel_device_jobs(std::move(post), device_files_call_default(), device_file_calls_default(), std::move(temp));
}

PanelJobs panel_device_jobs(Post post, DeviceFilesCall stat, DeviceFileCalls calls, fs::path temp) {
  PanelJobs jobs;
  jobs.runner = blocking_pool_runner();
  jobs.post = std::move(post);
  jobs.file_mtimes = [stat = std::move(stat)](const std::string& device, const std::vector<std::string>& paths) {
    return probe_file_mtimes(stat, device, paths);
  };
  jobs.image_copy = [calls = std::move(calls), temp = std::move(temp)](const std::string& device,
                                                                      const std::string& path) {
    return copy_image_job(calls, temp, device, path);
  };
  jobs.bot_folder = bot_folder_job;
  // Unlike the other jobs this one is a coroutine on the agent runtime and does not go through the
  // runner. An exception leaves done uncalled, so the panel is not told to redraw.
  jobs.connector_avatar = [](std::string name, std::string url, std::function<void()> done) {
    core::pelluro::IconPairs pairs{{std::move(name), std::move(url)}};
    boost::asio::co_spawn(base::agent_runtime().executor(),
                          core::pelluro::pelluro_cache_connector_icons(std::move(pairs)),
                          [done = std::move(done)](std::exception_ptr failed, uint64_t) {
                            if (!failed) done();
                          });
  };
  return jobs;
}

void AgentPanel::set_jobs(PanelJobs jobs) { jobs_ = std::move(jobs); }

// The lookups capture the panel by reference, so they must not be called after it is gone. They
// expose two counters: revision for file results and avatar_revision for avatars, so a reader can
// tell which kind changed.
TranscriptLookups transcript_lookups(AgentPanel& panel) {
  TranscriptLookups lookups;
  lookups.image_local_copy = [&panel](const std::string& device, const std::string& path) {
    return panel.device_image_local_copy(device, path);
  };
  lookups.file_mtimes = [&panel](const std::string& device, const std::vector<std::string>& paths) {
    return panel.device_file_mtimes(device, paths);
  };
  lookups.revision = [&panel] { return panel.caches().cache_revision; };
  lookups.turn_finished = [&panel] { panel.clear_turn_caches(); };
  lookups.connector_avatar = [&panel](const std::string& connector, const std::string& url) {
    panel.request_connector_avatar(connector, url);
  };
  lookups.avatar_revision = [&panel] { return panel.caches().change_counter; };
  lookups.task_title = [&panel](const std::string& id) { return panel.scheduled_task_title(id); };
  return lookups;
}

std::optional<std::string> AgentPanel::scheduled_task_title(const std::string& id) const {
  const MirrorState* s = state_();
  if (!s) return std::nullopt;
  for (const core::ScheduledTask& task : s->store.tasks)
    if (task.id == id) return task.title;
  return std::nullopt;
}

// Drops finished image copies and file times so that a later draw fetches them afresh. Bot folders
// are left alone, and so is mtime_pending, which keeps a running probe from being started twice.
void AgentPanel::clear_turn_caches() {
  // Entries still being made stay, so a key never has two tasks at once.
  std::erase_if(caches_.image_copy_cache, [](const auto& entry) { return !entry.second.pending; });
  caches_.file_mtime_cache.clear();
  // The caller draws next; the raised revision makes it ask again.
  ++caches_.cache_revision;
}

std::optional<fs::path> AgentPanel::device_image_local_copy(const std::string& device, const std::string& path) {
  PanelTaskKey key(device, path);
  if (auto found = caches_.image_copy_cache.find(key); found != caches_.image_copy_cache.end()) {
    // A finished entry may itself hold no path: a failed copy is remembered as none and not tried
    // again until clear_turn_caches removes it.
    return found->second.pending ? std::nullopt : found->second.result;
  }
  if (!jobs_.image_copy || !jobs_.post) return std::nullopt;
  // The entry goes in before the job starts, so another call for the same key finds it and starts
  // no second copy.
  caches_.image_copy_cache.emplace(key, PanelTaskEntry<std::optional<fs::path>>{});
  await_image_copy(device, path, std::move(key));
  return std::nullopt;
}

// The answer has one slot per path, in the order given, and a slot without a known time is empty.
// With "a" cached as 7, asking for a, b, b returns 7, none, none and probes b once.
std::vector<std::optional<uint64_t>> AgentPanel::device_file_mtimes(const std::string& device,
                                                                    const std::vector<std::string>& paths) {
  std::vector<std::optional<uint64_t>> known;
  std::vector<std::string> probe;
  for (const std::string& path : paths) {
    PanelTaskKey key(device, path);
    if (auto found = caches_.file_mtime_cache.find(key); found != caches_.file_mtime_cache.end()) {
      // A cached none counts as an answer too, so a file whose time could not be read is not
      // probed at every draw.
      known.push_back(found->second);
      continue;
    }
    known.emplace_back();
    if (caches_.mtime_pending.count(key) == 0 && std::find(probe.begin(), probe.end(), path) == probe.end()) {
      probe.push_back(path);
    }
  }
  if (!probe.empty() && jobs_.file_mtimes && jobs_.post) {
    // Marked only when a probe really starts; with no job set the paths stay free for a later
    // call.
    for (const std::string& path : probe) caches_.mtime_pending.emplace(device, path);
    await_file_mtimes(device, std::move(probe));
  }
  return known;
}

std::optional<fs::path> AgentPanel::device_bot_folder(const std::string& device, const std::string& bot) {
  PanelTaskKey key(device, bot);
  if (auto found = caches_.bot_folder_cache.find(key); found != caches_.bot_folder_cache.end()) {
    return found->second.pending ? std::nullopt : found->second.result;
  }
  // Checked before the entry is made: otherwise the key would be taken with no job to complete it.
  if (!jobs_.bot_folder || !jobs_.post) return std::nullopt;
  caches_.bot_folder_cache.emplace(key, PanelTaskEntry<std::optional<fs::path>>{});
  await_bot_folder(device, bot, std::move(key));
  return std::nullopt;
}

// Reads the cache without starting a job, so it gives none until device_bot_folder has been asked
// and its job has finished.
std::optional<fs::path> AgentPanel::cached_bot_work_dir(const std::string& device, const std::string& bot) const {
  auto found = caches_.bot_folder_cache.find(PanelTaskKey(device, bot));
  if (found == caches_.bot_folder_cache.end() || found->second.pending) return std::nullopt;
  return found->second.result;
}

void AgentPanel::request_connector_avatar(const std::string& name, const std::string& url) {
  if (!jobs_.connector_avatar || !jobs_.post) return;
  // The set is keyed by name alone, so a second request for a name starts nothing, even with
  // another url.
  if (!caches_.avatar_fetches.insert(name).second) return;
  await_connector_avatar(name, url);
}

void AgentPanel::store_bot_folder(const PanelTaskKey& key, std::optional<fs::path> result) {
  caches_.bot_folder_cache[key] = PanelTaskEntry<std::optional<fs::path>>{false, std::move(result)};
  // Raised before notify, so whoever is told already sees the new revision.
  ++caches_.cache_revision;
  notify();
}

void AgentPanel::store_image_copy(const PanelTaskKey& key, std::optional<fs::path> result) {
  caches_.image_copy_cache[key] = PanelTaskEntry<std::optional<fs::path>>{false, std::move(result)};
  ++caches_.cache_revision;
  notify();
}

void AgentPanel::store_file_mtimes(const std::string& device, const std::vector<std::string>& paths,
                                   const std::vector<std::optional<uint64_t>>& times) {
  // Stops at the shorter list: with three paths and two times, the third path gets no cache entry
  // and is merely released from pending below.
  for (size_t k = 0; k < paths.size() && k < times.size(); ++k) {
    caches_.file_mtime_cache[PanelTaskKey(device, paths[k])] = times[k];
  }
  // A path left without a time may be asked for again.
  for (const std::string& path : paths) caches_.mtime_pending.erase(PanelTaskKey(device, path));
  ++caches_.cache_revision;
  notify();
}

// Each task below holds the panel only weakly: its result is dropped once
// the panel is gone, and the job still runs to its end.

void AgentPanel::await_connector_avatar(std::string name, std::string url) {
  jobs_.connector_avatar(std::move(name), std::move(url),
                         [post = jobs_.post, alive = std::weak_ptr<int>(alive_), self = this] {
                           // done may be called on a runtime thread, so the panel is touched only
                           // inside the posted function. The alive check sits there as well, since
                           // the panel can go between the fetch ending and the post running.
                           post([alive, self] {
                             if (!alive.lock()) return;
                             // This raises change_counter and leaves cache_revision as it was,
                             // because no image copy, file time or folder has changed.
                             ++self->caches_.change_counter;
                             self->notify();
                           });
                         });
}

void AgentPanel::await_bot_folder(std::string device, std::string bot, PanelTaskKey key) {
  using Folder = std::optional<fs::path>;
  run_blocking<Folder>(
      jobs_.runner, jobs_.post,
      [job = jobs_.bot_folder, device = std::move(device), bot = std::move(bot)]() -> base::Result<Folder> {
        base::Result<fs::path> r = job(device, bot);
        // A failed lookup becomes a successful result holding no folder, so it is cached like an
        // answer.
        if (!r.ok()) return Folder();
        return Folder(std::move(r).value());
      },
      [alive = std::weak_ptr<int>(alive_), self = this, key = std::move(key)](base::Result<Folder> r) {
        if (!alive.lock()) return;
        // Every failure, a stopped runtime included, is no folder.
        self->store_bot_folder(key, r.ok() ? std::move(r).value() : Folder());
      });
}

void AgentPanel::await_image_copy(std::string device, std::string path, PanelTaskKey key) {
  using Copy = std::optional<fs::path>;
  run_blocking<Copy>(
      jobs_.runner, jobs_.post,
      [job = jobs_.image_copy, device = std::move(device), path = std::move(path)]() -> base::Result<Copy> {
        return job(device, path);
      },
      [alive = std::weak_ptr<int>(alive_), self = this, key = std::move(key)](base::Result<Copy> r) {
        if (!alive.lock()) return;
        // Storing a none on failure also replaces the waiting entry; without it the key would stay
        // taken and clear_turn_caches would keep it.
        self->store_image_copy(key, r.ok() ? std::move(r).value() : Copy());
      });
}

void AgentPanel::await_file_mtimes(std::string device, std::vector<std::string> paths) {
  using Times = std::vector<std::optional<uint64_t>>;
  // Both functions copy device and paths: the job needs them for the probe, and the completion
  // needs them to match times to keys.
  run_blocking<Times>(
      jobs_.runner, jobs_.post,
      [job = jobs_.file_mtimes, device, paths]() -> base::Result<Times> { return job(device, paths); },
      [alive = std::weak_ptr<int>(alive_), self = this, device, paths](base::Result<Times> r) {
        if (!alive.lock()) return;
        // A failed probe is stored as one none per path, so the whole batch counts as answered
        // until the next clear_turn_caches.
        self->store_file_mtimes(device, paths, r.ok() ? r.value() : Times(paths.size()));
      });
}

}  // namespace mirvane::desktop
