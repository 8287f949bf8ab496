// Files a turn on another device points to: the file references in its
// replies' links and images, the thread files folders, the turn's time
// window and the modification times of files on the device (the "fs.stat"
// method of its service). The probe blocks: run it on the blocking pool.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/model/threads/chat_item.h"
#include "desktop/conversation/transcript_turns.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// The window of seconds a turn's own file changes fall in.
struct TurnWindow {
  bool present = false;
  uint64_t start = 0;
  uint64_t end = 0;
  // Some work item may have changed files.
  bool changes_files = false;
  bool contains(uint64_t mtime) const { return present && changes_files && start <= mtime && mtime <= end; }
};
// `now`: this computer's clock in Unix seconds, none before the epoch.
TurnWindow turn_window(const std::vector<core::ChatItem>& items, const TranscriptTurn& turn, bool running,
                       std::optional<uint64_t> now);

// ".mirvane" or ".mirvane-dev".
bool is_app_home_folder_name(std::string_view name);
// `path` lies in ".../threads/{digits}/files/"; without `any_home`, the
// threads folder must be `app_home`'s, else any app home's.
bool is_thread_file_path(const std::filesystem::path& path, bool any_home, const std::filesystem::path& app_home);

// The file a reply's link names: "file:" addresses and paths, relative ones
// under `folder`, "~/" under `home` (refused without one); `inside`: it
// pointed at a place in the file ("#part", ":line", ":line:column").
struct FileLinkTarget {
  std::filesystem::path path;
  bool inside = false;
};
std::optional<FileLinkTarget> file_link_target(std::string_view address,
                                               const std::optional<std::filesystem::path>& folder,
                                               const std::optional<std::filesystem::path>& home);

// The links and images of one reply that may name a file of the device:
// every image address, and links to images and documents that do not
// point into the file ("#part", ":line").
void collect_remote_file_refs(std::string_view markdown, const std::optional<std::filesystem::path>& folder,
                              std::vector<std::filesystem::path>& refs);

// One blocking call of a method of a device's service.
using DeviceFilesCall = std::function<base::Result<base::codec::Value>(
    const std::string& device, std::string method, base::codec::Value params)>;
// `core::device_rpc_call` as the user.
DeviceFilesCall device_files_call_default();

// The modification time in Unix seconds of a regular file (links followed)
// in a reply of "fs.stat"; none for anything else.
std::optional<uint64_t> file_mtime_of_stat_reply(const base::codec::Value& reply);

// The modification times of regular files on `device`, one per path, each
// asked with "fs.stat". The first call that fails leaves that path and
// every later one without a time (the device is most likely out of reach).
std::vector<std::optional<uint64_t>> probe_file_mtimes(const DeviceFilesCall& call, const std::string& device,
                                                       const std::vector<std::string>& paths);

}  // namespace mirvane::desktop
