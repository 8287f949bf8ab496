// The host program's identity, given to the agent-link library once at
// start-up. Everything in the library that names the program, finds its
// home folder or starts the program again reads it from here.
#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorbel {

struct Brand {
  std::string cli_name = "zorbel";
  std::string display_name = "zorbel";
  std::string service_label = "dev.zorbel.daemon";
  std::string systemd_unit = "zorbel.service";
  std::optional<std::filesystem::path> home_dir;
  std::optional<std::string> releases_base = std::string("https://releases.zorbel.dev");
  std::optional<std::filesystem::path> spawn_exe;
  std::optional<std::filesystem::path> host_exe;
  // Application name and version.
  std::optional<std::pair<std::string, std::string>> app;
  // Values of a hub link's switches that the link leaves unset.
  bool computer_use_default = false;
  bool isolated_agents_default = false;
  // Folders and files that hub links may never read or change through the
  // machine tools, on top of the daemon home and the agents' credentials:
  // the host's app home with its keys, tokens and database.
  std::vector<std::filesystem::path> hub_private_paths;
  // Folders inside those that an agent held in its sandbox still reads
  // (never writes): the pictures the host hands to turns by path. Made when
  // missing, so a picture saved after the agent started is seen.
  std::vector<std::filesystem::path> agent_readable_paths;
  bool instructions_default = false;
  // App patterns computer use refuses on top of its built-in list.
  std::vector<std::string> extra_blocked_apps;
  // The hubs this build may link to (a URL, or a prefix followed by "/");
  // none: every hub.
  std::optional<std::vector<std::string>> allowed_hubs;
};

// Whether the brand admits a hub link to `url`.
bool brand_allows_hub(const Brand& brand, std::string_view url);

inline constexpr const char* kLibraryVersion = "0.3.28";

// Installs the brand. Refused when a brand was already set, or when the
// brand was read (and so fixed at its defaults) before this call.
mirvane::base::Status zorbel_set_brand(Brand brand);

// The installed brand, or the defaults when none was set (which fixes them).
const Brand& zorbel_brand();

// The version the library reports: the application's when it has one.
std::string zorbel_brand_version();

}  // namespace zorbel
