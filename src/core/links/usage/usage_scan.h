// The usage scan: every token the coding agents recorded in their own
// session files on this device since a given time, plus the program's own
// thread turns for agents without such files.
#pragma once

#include "core/model/threads/thread.h"
#include "core/links/usage/usage_file_cache.h"
#include "core/links/usage/usage_records.h"

#include <cstdint>
#include <filesystem>
#include <optional>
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
};

// The places of this process: HOME (else USERPROFILE), the agent daemon's
// home, and the tools' own folder variables.
UsageScanPlaces usage_scan_places();

// Blocking; never fails. `agents` empty runs every source; otherwise the
// sources whose id it holds exactly.
UsageScan scan_agent_usage(const std::vector<std::string>& agents, const std::vector<Thread>& threads,
                           int64_t since);
UsageScan scan_agent_usage(const UsageScanPlaces& places, UsageFileCache& cache,
                           const std::vector<std::string>& agents, const std::vector<Thread>& threads,
                           int64_t since);

}  // namespace mirvane::core
