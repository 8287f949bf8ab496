// The daemon's files in its home and the helpers around `daemon.json`, the
// announcement through which a running daemon tells other processes of the
// same user its process id, port and token.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zorbel {

// The daemon home joined with "config.json", "daemon.json", "sessions.json".
std::filesystem::path config_json_path();
std::filesystem::path daemon_json_path();
std::filesystem::path sessions_json_path();

struct DaemonFile {
  uint32_t pid = 0;
  uint16_t port = 0;
  std::string token;
  std::string version;
};

// Compact JSON {"pid","port","token","version"} in that order.
std::string daemon_file_text(const DaemonFile& file);

// Writes daemon.json atomically, readable by the user only (it holds the
// token that admits a client).
mirvane::base::Status daemon_file_write(const DaemonFile& file);

// The `pid` of daemon.json when the file reads, parses and holds a
// non-negative integer there (its low 32 bits); otherwise none.
std::optional<uint32_t> daemon_json_read_pid();

// Whether a process with that id is alive (a zombie is not). A check that
// cannot be made counts as alive, so that a daemon never starts over a
// possibly live one.
bool process_is_running(uint32_t pid);

// Removes daemon.json when it names this process (a newer daemon's file
// stays).
void daemon_file_remove_if_own();

// The process-wide list of daemon homes served in this process.
// running_home_add fails (false) when an equal path is in the list already.
bool running_home_add(const std::filesystem::path& home);
// Removes every entry equal to `home` (compared component by component).
void running_home_remove(const std::filesystem::path& home);
// Removes every entry equal to the current daemon home.
void daemon_prune_home_paths();

// Whether a service manager runs this daemon; this daemon is always started
// by the program's own service, so false.
bool daemon_is_service_managed();

// The daemon's start time in milliseconds since the Unix epoch, fixed the
// first time it is asked for (0 before 1970).
uint64_t daemon_started_at();

// The name the system knows the host application by: the stem of the
// nearest ".app" folder around the brand's `spawn_exe`, else the brand's
// display name.
std::string app_display_name();

// Two paths naming the same place, compared component by component.
bool paths_equal_normalized(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace zorbel
