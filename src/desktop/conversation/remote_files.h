// Files a turn on another device points to: the file references in its
// replies' links and images, the thread files folders, the turn's time
// window and the device probe of modification times ("sh", else
// PowerShell, the paths always arguments of their own). The probe blocks:
// run it on the blocking pool.
#pragma once

#include "core/links/exec/device_exec.h"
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

// One optional Unix time per line, `count` of them.
std::vector<std::optional<uint64_t>> parse_mtime_lines(std::string_view text, size_t count);

using DeviceExec = std::function<base::Result<core::ExecOutput>(
    const std::string& device, const std::filesystem::path& cwd, const std::vector<std::string>& argv)>;
DeviceExec device_exec_default();

// The modification times of regular files on `device`, one per path.
std::vector<std::optional<uint64_t>> probe_file_mtimes(const DeviceExec& exec, const std::string& device,
                                                       const std::vector<std::string>& paths);

}  // namespace mirvane::desktop
