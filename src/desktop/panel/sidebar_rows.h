// The rows of the sidebar's list, worked out from the mirrored hub state
// and a panel's list state: section headers, project rows with their
// threads, the chats, the bot chats, the Archived group, and the "More"
// rows that lift the caps (5 projects; 3 threads of a project, 8 of other
// groups, 30 of the flat list). Plain data; the view draws the rows and
// sends their clicks back to the panel.
#pragma once

#include "core/model/desktop_core/prefs.h"
#include "desktop/bots/bots_section.h"
#include "desktop/mirror/mirror_state.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace mirvane::desktop {

enum class ThreadRowStatus : uint8_t { Running, Attention, Failed, Unread, Idle };

// A thread row's status dot: stopping or waiting for an approval first,
// then running, a failed prompt or a last Error item, unread, idle.
ThreadRowStatus thread_row_status(const MirrorState& state, const core::Thread& thread, bool stopping);

// The opacity of a running thread's dot at `progress` (0..1) of its 1.2 s
// cycle: 0.35 at the faintest, 1 at the brightest.
double running_pulse_opacity(double progress);
inline constexpr int kRunningPulseMs = 1200;

// What the list keeps per panel between rebuilds (not saved).
struct SidebarListState {
  // Section numbers folded in the "list" layout.
  std::set<int> collapsed_sections;
  std::vector<std::filesystem::path> expanded_projects;
  bool show_all_projects = false;
  bool show_archived = false;
  bool show_all_flat_threads = false;
  // Groups shown whole: a project folder, none for the chats, "archived:".
  std::set<std::optional<std::string>> uncapped_groups;
  // The project filter's folder: only it is listed.
  std::optional<std::filesystem::path> picked_project;

  // Drops the keys of folders no longer offered and of threads gone.
  void prune(const std::vector<std::filesystem::path>& folders);
};

// Where the panel stands while the rows are built.
struct SidebarContext {
  std::optional<std::string> workspace;
  std::optional<std::string> device;
  std::optional<std::filesystem::path> folder;
  std::optional<uint64_t> selected;
  // The effective sidebar tab (0 projects .. 3 terminal).
  int tab = 0;
  bool bots_available = false;
  // A terminal workspace is there to list its pages.
  bool terminal = false;
  core::SidebarLayout layout = core::SidebarLayout::Bottom;
  // Threads whose running turn is being stopped.
  const std::unordered_set<uint64_t>* stopping = nullptr;
  // Threads of other devices whose transcript is not held here: listed
  // though they hold no items yet.
  const std::unordered_set<uint64_t>* unloaded = nullptr;
};

enum class SidebarRowKind : uint8_t {
  SectionHeader,
  Project,
  Thread,
  MoreThreads,
  MoreProjects,
  Empty,
  Archived,
  // A bot or group chat of the Bots section.
  Bot,
};

struct SidebarRow {
  explicit SidebarRow(SidebarRowKind k) : kind(k) {}

  SidebarRowKind kind;
  // The element id ("projects-section", "project-/src/api", "thread:7",
  // "more-chats", ...), the view's objectName of the row.
  std::string id;
  // The translated label: a header's title, a project's name, a thread's
  // title, "More ({n})", an empty list's text, "Archived".
  std::string text;
  uint64_t thread = 0;
  std::optional<std::filesystem::path> folder;
  // A More row's group key.
  std::optional<std::string> group;
  int section = 0;
  // A collapsed project's thread count, the Archived row's count.
  std::size_t count = 0;
  bool foldable = false;
  bool collapsed = false;
  bool expanded = false;
  bool highlighted = false;
  // A project row: one of its threads runs.
  bool running = false;
  bool in_project = false;
  bool flat = false;
  bool settled = false;
  bool selected = false;
  ThreadRowStatus status = ThreadRowStatus::Idle;
  // A Bot row's look.
  std::optional<BotsRowLook> bot;
};

// The folders of the workspace's Projects section before the sort, the
// filter and the cap: its saved folders, then those of its live threads,
// the removed ones left out; most recently active first.
std::vector<std::filesystem::path> visible_projects(const MirrorState& state,
                                                    const std::optional<std::string>& workspace,
                                                    const std::unordered_set<uint64_t>* unloaded = nullptr);

// The list's rows in order.
std::vector<SidebarRow> sidebar_rows(const MirrorState& state, const SidebarContext& context,
                                     const SidebarListState& list);

// Group ordering of threads with equal times: the ids' decimal texts.
bool thread_before_in_group(const core::Thread& a, const core::Thread& b);

// The element id of a group's More row.
std::string more_row_id(const std::optional<std::string>& group, bool flat);

}  // namespace mirvane::desktop
