// The user's desktop preferences as the desktop keeps them in memory and
// saves them through the service. The service stores each field under a
// settings key of its own (core/model/db/settings_keys.h).
#pragma once

#include "base/codec/codec.h"
#include "core/model/threads/access_level.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// Which sidebar tabs are shown. Read from an object of four booleans (a
// missing member counts as shown) or an array of four booleans.
struct SidebarTabs {
  bool projects = true;
  bool chats = true;
  bool bots = true;
  bool terminal = true;

  bool operator==(const SidebarTabs&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("SidebarTabs", defaulted("projects", &SidebarTabs::projects),
                  defaulted("chats", &SidebarTabs::chats), defaulted("bots", &SidebarTabs::bots),
                  defaulted("terminal", &SidebarTabs::terminal));
  }
};

// The font of the transcript: a family (none: the default font) and a size
// from 0 to 255. A key left out (of an object, or at the end of the array
// form) takes its default.
struct Typography {
  std::optional<std::string> family;
  uint32_t size = 14;

  bool operator==(const Typography&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Typography", defaulted("family", &Typography::family),
                  defaulted("size", &Typography::size));
  }
  static bool codec_read(base::codec::Value& v, Typography& out, base::codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const Typography& t) {
    w.begin_object();
    base::codec::write_fields(w, t);
    w.end_object();
  }
};

enum class SidebarLayout { Bottom, Left, List };
constexpr std::array<std::string_view, 3> codec_enum_names(SidebarLayout) {
  return {"bottom", "left", "list"};
}

enum class ProjectSort { Added, Name, Recent };
constexpr std::array<std::string_view, 3> codec_enum_names(ProjectSort) {
  return {"added", "name", "recent"};
}

// A favourite: a pair of texts, written as a two-element array.
struct Favorite {
  std::string first;
  std::string second;

  bool operator==(const Favorite&) const = default;
  static bool codec_read(base::codec::Value& v, Favorite& out, base::codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const Favorite& f) {
    w.begin_array();
    w.string(f.first);
    w.string(f.second);
    w.end_array();
  }
};

// One set of chat tabs: the project and workspace it belongs to, the
// threads of its tabs (null for an empty tab) and the active tab.
struct TabSet {
  std::optional<std::filesystem::path> project;
  std::optional<std::string> workspace;
  std::vector<std::optional<uint64_t>> tabs;
  uint64_t active = 0;

  bool operator==(const TabSet&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    // `project` and `workspace` may be left out of an object (none), but
    // the array form holds all four elements.
    return record("TabSet", optional("project", &TabSet::project),
                  optional("workspace", &TabSet::workspace), required("tabs", &TabSet::tabs),
                  required("active", &TabSet::active));
  }
};

struct Prefs {
  std::optional<std::string> agent;
  AccessLevel access = AccessLevel::full;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::vector<Favorite> favorites;
  std::vector<std::filesystem::path> projects;
  std::optional<std::filesystem::path> last_project;
  // The sidebar tab shown (key `sidebar_tab`).
  std::optional<std::string> tab;
  SidebarTabs sidebar_tabs;
  SidebarLayout sidebar_layout = SidebarLayout::Bottom;
  bool sidebar_usage = true;
  std::optional<std::string> theme;
  Typography typography;
  std::optional<std::string> machine;
  std::vector<TabSet> tabs;
  std::optional<std::string> language;
  bool flat_project_threads = false;
  ProjectSort project_sort = ProjectSort::Added;
  // Agent id -> extra command-line arguments.
  std::map<std::string, std::vector<std::string>> agent_args;
  // Agents enabled on this computer, in the order the user enabled them.
  std::vector<std::string> enabled_agents;
  // Agents enabled on another device, by device id. A device without an
  // entry follows this computer's list until the first change made for it.
  std::map<std::string, std::vector<std::string>> remote_enabled_agents;
  // Device id -> the folder last browsed there.
  std::map<std::string, std::filesystem::path> remote_dirs;
  std::optional<std::string> active_workspace;
  std::vector<std::string> windows;
  // Workspace id -> theme name.
  std::map<std::string, std::string> workspace_themes;

  bool operator==(const Prefs&) const = default;
};

}  // namespace mirvane::core
