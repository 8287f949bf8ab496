// The agent panel's background tasks and the caches they fill: copies of
// other devices' images, modification times of files on a device, bot
// folders on a device and connector avatars. Each task copies its inputs,
// runs its job off the UI thread and hands the result back through `post`
// with a weak hold on the panel: a result that arrives after the panel is
// gone is dropped. Job failures are results (none, an absent time).
#pragma once

#include "base/result.h"
#include "desktop/conversation/device_image_copy.h"
#include "desktop/conversation/remote_files.h"
#include "desktop/conversation/transcript_lookups.h"
#include "desktop/service/blocking_job.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::desktop {

// (device id, file path or bot id), as the callers pass them.
using PanelTaskKey = std::pair<std::string, std::string>;

// A cache entry of a task that runs once per key: pending until its
// result is stored.
template <class T>
struct PanelTaskEntry {
  bool pending = true;
  T result{};
  bool operator==(const PanelTaskEntry&) const = default;
};

struct PanelCaches {
  // Modification times in Unix seconds; absent: not a regular file, or
  // the probe failed.
  std::map<PanelTaskKey, std::optional<uint64_t>> file_mtime_cache;
  std::map<PanelTaskKey, PanelTaskEntry<std::optional<std::filesystem::path>>> bot_folder_cache;
  std::map<PanelTaskKey, PanelTaskEntry<std::optional<std::filesystem::path>>> image_copy_cache;
  // Raised after every store into one of the three caches.
  uint64_t cache_revision = 0;
  // Raised when a connector avatar arrived.
  uint64_t change_counter = 0;
  // Times being probed, so a path is asked for once.
  std::set<PanelTaskKey> mtime_pending;
  // Connectors whose avatar fetch was started, for the panel's lifetime.
  std::set<std::string> avatar_fetches;
};

// What the tasks run. Blocking jobs run through `runner`; results come
// back through `post` on the UI thread.
struct PanelJobs {
  BlockingRunner runner;
  Post post;
  std::function<std::vector<std::optional<uint64_t>>(const std::string& device, const std::vector<std::string>& paths)>
      file_mtimes;
  std::function<std::optional<std::filesystem::path>(const std::string& device, const std::string& path)> image_copy;
  std::function<base::Result<std::filesystem::path>(const std::string& device, const std::string& bot)> bot_folder;
  // Starts the download of one avatar into the connector icon cache;
  // `done` runs, on any thread, only when the download ended normally.
  std::function<void(std::string name, std::string url, std::function<void()> done)> connector_avatar;
};

// The real jobs: the device probe and copy, the bot folder through the
// device's agent service, the avatar through the connector icon cache on
// the agent runtime. `temp`: the folder of the private preview folder.
PanelJobs panel_jobs_default(Post post, std::filesystem::path temp);
// The same with the probe of file times and the copy going through `stat`
// and `calls`.
PanelJobs panel_device_jobs(Post post, DeviceFilesCall stat, DeviceFileCalls calls, std::filesystem::path temp);

// The job of the image-copy task: the device image copy through `calls`
// into the private preview folder under `temp`; none on every failure.
std::optional<std::filesystem::path> copy_image_job(const DeviceFileCalls& calls, const std::filesystem::path& temp,
                                                    const std::string& device, const std::string& path);

// The job of the bot-folder task: finds or makes the bot's folder on
// `device` through its agent service, waiting for the answer; a stopped
// agent runtime is an error.
base::Result<std::filesystem::path> bot_folder_job(const std::string& device, const std::string& bot);

class AgentPanel;
// The transcript's look-ups answered from the panel's caches; the panel
// outlives the view they are given to.
TranscriptLookups transcript_lookups(AgentPanel& panel);

}  // namespace mirvane::desktop
