// What the strip, the page list and the pane cards show of panes, tabs and
// pages: titles, agents and status marks.
#include "desktop/terminal_workspace/terminal_workspace.h"

#include "core/links/pty_host/agent_kind.h"
#include "core/model/terminal_model/terminal_titles.h"
#include "platform/home_dir.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

namespace mirvane::desktop {

namespace {

// True for an empty string too. The range from tab to carriage return also takes in newline,
// vertical tab and form feed.
bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

std::optional<std::string> home_folder() {
  auto home = platform::home_dir();
  if (!home.ok()) return std::nullopt;
  std::error_code ec;
  // The overload with an error code makes a failed check count as "no folder" instead of throwing.
  if (!std::filesystem::is_directory(*home, ec)) return std::nullopt;
  return home->string();
}

// The list does not own its elements: it stays valid here because the entries are built in place
// in a static array, whose lists live as long as it does.
struct AgentNames {
  std::string_view id, name;
  std::initializer_list<std::string_view> programs;
};
static_assert(std::is_trivially_destructible_v<AgentNames>);  // held in statics: no destructor runs at exit

// Matches the id exactly, case included. The pointer leads into a static table, so callers may
// keep it; null means an agent the table does not know.
const AgentNames* agent_names(std::string_view agent) {
  static const AgentNames kNames[] = {
      {"kimi", "Kimi", {"kimi"}},
      {"zari", "Zari", {"zari"}},
      {"codex", "Codex", {"codex"}},
      {"droid", "Droid", {"droid"}},
      {"claude", "Claude Code", {"claude", "claude-code"}},
      {"gemini", "Gemini", {"gemini"}},
      {"cursor", "Cursor", {"cursor", "cursor-agent"}},
      {"hermes", "Hermes", {"hermes"}},
      {"opencode", "OpenCode", {"opencode"}},
      {"kilocode", "Kilo Code", {"kilocode"}},
      {"openclaw", "OpenClaw", {"openclaw"}},
      {"antigravity", "Antigravity", {"agy", "antigravity"}},
  };
  for (const auto& n : kNames)
    if (n.id == agent) return &n;
  return nullptr;
}

std::string trim(std::string_view s) {
  while (!s.empty() && blank(s.substr(0, 1))) s.remove_prefix(1);
  while (!s.empty() && blank(s.substr(s.size() - 1))) s.remove_suffix(1);
  return std::string(s);
}

// Changes A to Z alone, so the bytes of UTF-8 text stay whole and the length is kept.
std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

std::string agent_title_name(std::string_view agent) {
  const AgentNames* n = agent_names(agent);
  return n ? std::string(n->name) : std::string("Agent");
}

// `program` must be a bare lower-case name, as `pane_label` prepares it. "agy" matches the agent
// "antigravity"; an agent missing from the table matches only its own id.
bool is_agent_program(std::string_view agent, std::string_view program) {
  const AgentNames* n = agent_names(agent);
  if (!n) return program == agent;
  return std::find(n->programs.begin(), n->programs.end(), program) != n->programs.end();
}

// Searches the tabs of the active page alone. The first tab that knows a folder for the pane
// decides, and the page's own folder stands in when none does.
std::optional<std::filesystem::path> TerminalWorkspace::pane_cwd(const std::string& pane_id) const {
  const core::TerminalPage* page = active_page();
  if (!page) return std::nullopt;
  for (const auto& tab : page->tabs)
    if (auto cwd = tab.pane_cwd(pane_id)) return cwd;
  return page->cwd;
}

// Builds the title and the smaller detail from one terminal title. The folder helps to turn that
// title into a path, and is taken from the session record, then the pane or page, then the home
// folder. Without an agent the title is a name or the shell; with one it is the agent's name or
// the agent's own title.
PaneLabel TerminalWorkspace::pane_label(const std::string& pane_id) const {
  const std::string shell = core::default_shell_name();
  const std::optional<std::string> title_text = pane_terminal_title(pane_id);
  std::optional<std::filesystem::path> folder;
  if (auto s = sessions_.find(pane_id); s != sessions_.end() && s->second.cwd && !s->second.cwd->empty())
    folder = std::filesystem::path(*s->second.cwd);
  if (!folder) folder = pane_cwd(pane_id);
  // `home_folder` looks on this computer, so its answer would be wrong for a pane on another
  // device.
  if (!folder && !device_)
    if (auto home = home_folder()) folder = std::filesystem::path(*home);
  const std::optional<std::string> display = core::path_from_terminal_title(title_text, folder);
  PaneLabel label;
  const std::optional<std::string> agent = pane_agent(pane_id);
  if (!agent) {
    const std::optional<std::string> name = pane_title_folder(pane_id);
    if (!name) {
      // With the path "/srv/app" and the name "app", the title becomes the shell's name and the
      // path moves to the detail. A path without a slash is compared whole, since `npos + 1` wraps
      // to 0.
      label.title = shell;
    } else if (display && (*display == *name || display->substr(display->rfind('/') + 1) == *name)) {
      label.title = shell;  // the title only says where the shell stands
    } else {
      label.title = *name;
    }
    if (display && *display != label.title) label.detail = display;
    return label;
  }
  const std::string name = agent_title_name(*agent);
  if (!title_text || blank(*title_text)) {
    label.title = name;
  } else {
    // Finds the program the title starts with: the first word, without its folders.
    // "/usr/bin/claude --resume" gives "claude".
    const std::string lower = ascii_lower(trim(*title_text));
    const size_t end = lower.find_first_of(" \t\n\r\f\v");
    const std::string word = lower.substr(0, end);
    const size_t slash = word.find_last_of("/\\");
    const std::string program = slash == std::string::npos ? word : word.substr(slash + 1);
    const bool own_title = !is_agent_program(*agent, program);
    // A title that is one word, or has " -" in it, is taken for a command line. So "claude" and
    // "claude --resume" both show "Claude Code", while "claude code" has neither mark and is kept
    // as the agent's own title.
    const bool bare = lower == word || lower.find(" -") != std::string::npos;
    label.title = !own_title && bare ? name : core::pane_title_from_terminal_title(trim(*title_text));
  }
  // The path is left out when the title already contains it.
  if (display && label.title.find(*display) == std::string::npos) label.detail = display;
  return label;
}

// The live terminal's title goes before the session record's. Blank titles are passed over, so a
// caller gets visible text or nothing.
std::optional<std::string> TerminalWorkspace::pane_terminal_title(const std::string& pane_id) const {
  if (auto it = terminals_.find(pane_id); it != terminals_.end() && !blank(it->second.title))
    return it->second.title;
  if (auto s = sessions_.find(pane_id); s != sessions_.end() && s->second.title && !blank(*s->second.title))
    return s->second.title;
  return std::nullopt;
}

std::optional<std::string> TerminalWorkspace::pane_agent(const std::string& pane_id) const {
  if (auto it = terminals_.find(pane_id); it != terminals_.end()) {
    if (it->second.agent) return it->second.agent;
    if (auto a = core::agent_kind_in_text(it->second.title)) return std::string(*a);
    // Ends here even when the session record names an agent: once a pane has a terminal, the
    // terminal alone decides. Title and status do fall back to the record.
    return std::nullopt;
  }
  if (auto s = sessions_.find(pane_id); s != sessions_.end()) {
    if (s->second.agent) return s->second.agent;
    if (s->second.title)
      if (auto a = core::agent_kind_in_text(*s->second.title)) return std::string(*a);
  }
  return std::nullopt;
}

std::optional<std::string> TerminalWorkspace::pane_status_kind(const std::string& pane_id) const {
  if (auto it = terminals_.find(pane_id); it != terminals_.end() && it->second.status_kind)
    return it->second.status_kind;
  if (auto s = sessions_.find(pane_id); s != sessions_.end()) return s->second.status_kind;
  return std::nullopt;
}

std::optional<std::string> TerminalWorkspace::pane_title_folder(const std::string& pane_id) const {
  const auto title = pane_terminal_title(pane_id);
  if (!title) return std::nullopt;
  return core::pane_title_from_terminal_title(*title);
}

// A name set on the tab goes first, then the focused pane's title, then the shell's name, so the
// label is not left blank by an empty title.
std::string TerminalWorkspace::tab_label(const core::TerminalTab& tab) const {
  if (tab.title && !blank(*tab.title)) return *tab.title;
  if (auto folder = pane_title_folder(tab.focused_pane); folder && !folder->empty()) return *folder;
  return core::default_shell_name();
}

std::optional<std::string> TerminalWorkspace::tab_status(const core::TerminalTab& tab) const {
  bool working = false;
  for (const auto& id : tab.pane_ids()) {
    const auto kind = pane_status_kind(id);
    // Waiting outranks working, so it ends the search at once, while working must wait until the
    // remaining panes have been looked at.
    if (kind == "waiting") return "waiting";
    working = working || kind == "working";
  }
  if (working) return "working";
  return std::nullopt;
}

// Lists up to three different agents, the focused pane's first; if that pane has none, the list is
// empty whatever the others run. Focused on codex beside claude, codex, gemini and droid, it gives
// codex, claude, gemini.
std::vector<std::string> TerminalWorkspace::tab_agents(const core::TerminalTab& tab) const {
  std::vector<std::string> out;
  auto first = pane_agent(tab.focused_pane);
  if (!first) return out;
  out.push_back(std::move(*first));
  for (const auto& id : tab.pane_ids()) {
    if (out.size() >= 3) break;
    if (id == tab.focused_pane) continue;
    auto agent = pane_agent(id);
    if (agent && std::find(out.begin(), out.end(), *agent) == out.end()) out.push_back(std::move(*agent));
  }
  return out;
}

std::optional<std::string> TerminalWorkspace::page_status(const core::TerminalPage& page) const {
  // The order is the rank: one waiting pane marks the page even if the others are done. A kind not
  // listed here gives no mark.
  static constexpr const char* kOrder[] = {"waiting", "working", "error", "done"};
  std::vector<std::optional<std::string>> kinds;
  for (const auto& id : page.pane_ids()) kinds.push_back(pane_status_kind(id));
  for (const char* k : kOrder)
    if (std::find(kinds.begin(), kinds.end(), std::optional<std::string>(k)) != kinds.end()) return std::string(k);
  return std::nullopt;
}

std::optional<std::string> TerminalWorkspace::page_agent(const core::TerminalPage& page) const {
  if (page.active_tab >= page.tabs.size()) return std::nullopt;
  return pane_agent(page.tabs[page.active_tab].focused_pane);
}

// Tries in turn the page's custom name, the agent pane's title and the shell with its path;
// `fallback` serves only when the shown workspace lacks the page. Without a usable title an agent
// appears by its id, "codex", not by its display name.
std::string TerminalWorkspace::page_display_title(const std::string& page_id, const std::string& fallback) const {
  const auto* ws = shown();
  const core::TerminalPage* page = ws ? ws->page(page_id) : nullptr;
  if (!page) return fallback;
  if (page->has_custom_name()) return page->name;
  std::optional<std::string> pane;
  if (page->active_tab < page->tabs.size()) pane = page->tabs[page->active_tab].focused_pane;
  if (pane)
    if (auto agent = pane_agent(*pane)) {
      auto folder = pane_title_folder(*pane);
      return folder && !folder->empty() ? *folder : *agent;
    }
  std::optional<std::filesystem::path> fallback_folder = page->cwd;
  if (!fallback_folder)
    if (auto home = home_folder()) fallback_folder = std::filesystem::path(*home);
  const auto short_title =
      core::path_from_terminal_title(pane ? pane_terminal_title(*pane) : std::nullopt, fallback_folder);
  const std::string shell = core::default_shell_name();
  // With the shell "bash" and the path "~/src" this gives "bash ~/src".
  return short_title ? shell + " " + *short_title : shell;
}

// An unnamed page offers the title on display, so the editing starts from what the user sees.
std::string TerminalWorkspace::page_rename_text(const core::TerminalPage& page) const {
  return page.has_custom_name() ? page.name : page_display_title(page.id, page.name);
}

}  // namespace mirvane::desktop
