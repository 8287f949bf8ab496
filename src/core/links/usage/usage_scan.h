// The usage scan: every token the coding agents recorded in their own
// session files on this device since a given time, plus the program's own
// thread turns for agents without such files.
#pragma once

#include "core/model/threads/thread.h"
#include "core/links/usage/usage_file_cache.h"
#include "core/links/usage/usage_records.h"
#include "platform/file_stamp.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mirvane::core {

struct UsageScan {
  std::vector<UsageEvent> events;  // source order, unsorted
  // The windows of the latest Codex record that carried rate limits.
  std::optional<std::vector<LimitWindow>> codex_limits;
};

// Where the tools keep their files.
struct UsageScanPlaces {
  std::filesystem::path home;           // the user's home ("" when unknown)
  std::filesystem::path agent_homes;    // the agent daemon's isolated homes ("agents")
  std::optional<std::string> codex_home;         // CODEX_HOME
  std::optional<std::string> claude_config_dir;  // CLAUDE_CONFIG_DIR
  bool operator==(const UsageScanPlaces&) const = default;
};

// The places of this process: HOME (else USERPROFILE), the agent daemon's
// home, and the tools' own folder variables.
UsageScanPlaces usage_scan_places();

// The files one scan reads, each with its stamp, source by source in the
// order of the scan. Two equal lists name the same files in the same
// versions.
struct UsageScanFile {
  std::filesystem::path path;  // canonical
  std::optional<platform::FileStamp> stamp;  // none: its metadata did not read
  std::string session;  // for sources that name sessions by folder, else ""
  bool operator==(const UsageScanFile&) const = default;
};
struct UsageScanSource {
  std::string id;
  std::vector<UsageScanFile> files;
  bool operator==(const UsageScanSource&) const = default;
};
using UsageScanFiles = std::vector<UsageScanSource>;

// What one source's files held at one scan; never changed once made, so it
// may be shared and read on any thread.
struct UsageSourceEvents {
  std::string id;                  // the source's
  std::vector<UsageEvent> events;  // file order, each at or after `since`
  // The windows of the latest record that carried rate limits (Codex only).
  std::optional<std::vector<LimitWindow>> limits;
  int64_t since = 0;
  std::vector<int64_t> times;  // the events' times in ascending order, when kept
  // A cut in (shifting_from, shifting_until] would keep other copies of some
  // replies than this scan did (ClaudeReplyMerge); none when from >= until.
  int64_t shifting_from = std::numeric_limits<int64_t>::max();
  int64_t shifting_until = std::numeric_limits<int64_t>::min();

  // How many events are before `cut` (needs `times`).
  size_t count_before(int64_t cut) const;
  // True when the events at or after `cut` are exactly what a scan of the
  // same files at `cut` gives.
  bool holds_for(int64_t cut) const {
    return cut >= since && (cut <= shifting_from || cut > shifting_until);
  }
};

// Blocking; never fails. `agents` empty lists every source; otherwise the
// sources whose id it holds exactly. Walks the folders and reads the files'
// stamps, no file's contents.
UsageScanFiles list_usage_files(const UsageScanPlaces& places, const std::vector<std::string>& agents,
                                int64_t since);
// Blocking; never fails. Each of the source's files through `cache` (only
// those whose stamp it does not hold are parsed); `times` left empty. An
// unknown id gives no events.
UsageSourceEvents read_usage_source(const UsageScanSource& files, UsageFileCache& cache, int64_t since);

// Blocking; never fails. `agents` empty runs every source; otherwise the
// sources whose id it holds exactly. A scan of its own, every file through
// `cache`; usage_scan_memo.h keeps whole scans.
UsageScan scan_agent_usage(const UsageScanPlaces& places, UsageFileCache& cache,
                           const std::vector<std::string>& agents, const std::vector<Thread>& threads,
                           int64_t since);

}  // namespace mirvane::core
