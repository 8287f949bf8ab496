#include "core/links/setup/links_init.h"

#include "core/links/browser_use/tool_provider.h"
#include "core/links/control_socket/thread_endpoints.h"
#include "core/links/fs_ops/fs_ops.h"
#include "core/links/setup/service_roads.h"
#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"
#include "core/model/version.h"
#include "core/model/threads/labels.h"
#include "platform/env/env.h"
#include "platform/home_dir.h"
#include "platform/process.h"
#include "zorbel/agents/sandbox.h"
#include "zorbel/brand.h"

#include <cstring>
#include <filesystem>
#include <vector>

namespace mirvane::core {
namespace fs = std::filesystem;
namespace {

std::vector<std::string> split_path_list(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t sep = s.find(':', start);
    out.push_back(s.substr(start, sep - start));
    if (sep == std::string::npos) break;
    start = sep + 1;
  }
  return out;
}

// Compares folder names component by component, so "a/b/" equals "a//b".
bool same_folder(const std::string& a, const std::string& b) {
  auto components = [](const std::string& p) {
    std::vector<std::string> parts;
    for (const auto& c : fs::path(p)) {
      if (!c.empty() && c != "/" ) parts.push_back(c.string());
    }
    return std::make_pair(!p.empty() && p[0] == '/', parts);
  };
  return components(a) == components(b);
}

}  // namespace

std::optional<std::string> extended_agent_path(std::optional<std::string> path,
                                               std::optional<std::string> home,
                                               std::optional<std::string> profile,
                                               std::optional<std::string> local_app_data) {
  std::string base_home = home ? *home : (profile ? *profile : std::string());
  if (base_home.empty()) return std::nullopt;
  std::vector<fs::path> extra;
  if (local_app_data && !local_app_data->empty()) {
    fs::path l = *local_app_data;
    extra.push_back(l / "Antigravity" / "bin");
    extra.push_back(l / "agy" / "bin");
    extra.push_back(l / "Programs" / "Antigravity" / "bin");
    extra.push_back(l / "Programs" / "cursor" / "resources" / "app" / "bin");
  }
  fs::path h = base_home;
  extra.push_back(h / ".local" / "bin");
  extra.push_back(h / ".antigravity" / "antigravity" / "bin");
  extra.push_back(h / ".antigravity" / "bin");
  extra.push_back(h / ".cursor" / "bin");

  std::vector<std::string> entries;
  if (path) entries = split_path_list(*path);
  bool appended = false;
  for (const auto& folder : extra) {
    std::string f = folder.string();
    if (f.empty()) continue;
    bool present = false;
    for (const auto& e : entries) {
      if (same_folder(e, f)) { present = true; break; }
    }
    if (!present) {
      // A folder holding the list separator cannot be written into PATH;
      // PATH then stays as it was.
      if (f.find(':') != std::string::npos) return std::nullopt;
      entries.push_back(f);
      appended = true;
    }
  }
  if (!appended) return std::nullopt;
  std::string joined;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) joined += ':';
    joined += entries[i];
  }
  return joined;
}

base::Status links_init() {
  fs::path daemon_home = app_home_dir() / "agent";
  auto exe = platform::current_executable();
  if (!exe) return std::move(exe).error().context("locate the Mirvane executable");

  zorbel::Brand brand;
  brand.cli_name = "mirvane";
  brand.display_name = "Mirvane";
  brand.service_label = "app.mirvane.serve";
  brand.systemd_unit = "mirvane.service";
  brand.home_dir = daemon_home;
  brand.releases_base.reset();
  brand.spawn_exe = *exe;
  brand.host_exe = *exe;
  brand.app = std::make_pair(std::string("Mirvane"), std::string(kVersion));
  brand.isolated_agents_default = true;
  // The whole app home (device key, relay credential, cli.json, the app
  // database and its sealing key) stays out of hubs' reach, not only the
  // daemon home inside it; so do the threads' endpoints, which every
  // sandbox hides but for the thread's own.
  brand.hub_private_paths = never_shared_places();
  // Pictures attached to prompts and received over IM reach a turn as paths
  // into the app home.
  brand.agent_readable_paths = {app_images_dir()};
  if (auto s = zorbel::zorbel_set_brand(std::move(brand)); !s)
    return std::move(s).error().context("initialize Mirvane before using the agent SDK");

  // A thread refused for want of its sandbox is told so in the user's
  // language, its access level by the name the access picker shows.
  zorbel::sandbox_set_text_lookup(
      [](std::string_view text, const std::vector<std::pair<std::string_view, std::string_view>>& values) {
        std::string level;
        std::vector<I18nArg> shown(values.begin(), values.end());
        for (auto& [name, value] : shown)
          if (name == "level") value = level = access_mode_label(value);
        return i18n_translate_fmt(text, shown);
      });

  // The daemon home is always the one above; a variable the system keeps
  // would hand children another one.
  if (int e = platform::unset_env_or_errno("ZORBEL_HOME"))
    return base::Error(std::strerror(e)).context("remove ZORBEL_HOME from the environment");
  // Agents reach the browser tools through tools.list and tools.call.
  browser_tool_provider_register();
  // Links to this device's services and to other devices take the roads
  // of the folders above the bridge.
  service_roads_install(links_service_roads());

  // The home as home_dir takes it (USERPROFILE included): a relative one
  // would put folders of the working folder on the agents' search path.
  auto home = platform::home_dir();
  auto path = extended_agent_path(platform::get_env("PATH"),
                                  home.ok() ? std::optional(home->string()) : std::nullopt,
                                  std::nullopt, platform::get_env("LOCALAPPDATA"));
  if (path) {
    if (int e = platform::set_env_or_errno("PATH", *path))
      return base::Error(std::strerror(e)).context("extend PATH with the agents' folders");
  }
  // Every role may write to an agent's pipes; an agent that has gone must
  // give a write error there, not end this process.
  platform::ignore_broken_pipe_signal();
  return {};
}

}  // namespace mirvane::core
