/*
 * Builds the sidebar's rows from a const snapshot of hub state and the panel's own list state,
 * keeping nothing between calls. sidebar_rows sorts the eligible threads in one pass into project
 * groups, a flat list, chats and archived, then walks the sections in a fixed order: Projects,
 * Chats, Bots, Terminal, Archived. RowBuilder collects the rows and applies the caps, so each
 * thread list must be sorted before it reaches group(). The buckets hold pointers into the store's
 * threads, which must stay unchanged for the length of the call.
 */
#include "desktop/panel/sidebar_rows.h"

#include "base/unicode_case.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/labels.h"
#include "core/model/lookup/workspace_lookup.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/panel/agent_panel_request.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <map>
#include <unordered_map>

namespace mirvane::desktop {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kProjectCap = 5;
constexpr std::size_t kProjectThreadCap = 3;
constexpr std::size_t kGroupCap = 8;
constexpr std::size_t kFlatCap = 30;
// Key of the Archived group in uncapped_groups. It shares that set with folder strings, so prune
// has to tell it apart from a path.
constexpr std::string_view kArchivedGroup = "archived:";

// The form a folder is grouped and ordered by: "a//b/" and "a/b" are one.
fs::path folder_key(const fs::path& p) {
  fs::path n = p.lexically_normal();
  // A trailing slash leaves a normal form without a file name: "a//b/" becomes "a/b/", and the
  // parent path is then "a/b". The root "/" has no relative part and is kept as it is.
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

bool folder_listed(const std::vector<fs::path>& list, const fs::path& folder) {
  return std::any_of(list.begin(), list.end(), [&](const fs::path& f) { return same_path(f, folder); });
}

// With no pick everything matches, threads without a folder included; with a pick a thread without
// a folder never does.
bool picked_matches(const std::optional<fs::path>& picked, const std::optional<fs::path>& folder) {
  if (!picked) return true;
  return folder && same_path(*picked, *folder);
}

// Null when the panel has no workspace, so callers test the result before reading its folders.
const core::Workspace* active_workspace(const MirrorState& s, const std::optional<std::string>& id) {
  return id ? core::snapshot_find_by_id(s.store.workspaces, *id) : nullptr;
}

// Listed at all: a plain thread with content, in the panel's workspace.
bool eligible(const MirrorState& s, const core::Thread& t, const std::optional<std::string>& workspace,
              const std::unordered_set<uint64_t>* unloaded) {
  if (t.bot || t.group || t.member_of || !workspace) return false;
  // An empty thread is let through only if its id is in `unloaded`; there, having no items means
  // the transcript is elsewhere, not that the thread is untouched.
  if (!mirror_thread_nonempty(s, t) && !(unloaded && unloaded->count(t.id) > 0)) return false;
  const core::Workspace* ws = core::snapshot_thread_workspace(s.store.workspaces, t);
  return ws && ws->id == *workspace;
}

// Newest first; equal times by numeric id (the flat list and the chats).
void sort_by_time(std::vector<const core::Thread*>& v) {
  std::stable_sort(v.begin(), v.end(), [](const core::Thread* a, const core::Thread* b) {
    if (a->updated_at != b->updated_at) return a->updated_at > b->updated_at;
    // Numeric order puts 9 before 10, the reverse of thread_before_in_group. Distinct ids leave no
    // ties.
    return a->id < b->id;
  });
}

std::string count_text(std::string_view key, std::size_t n) {
  const std::string digits = std::to_string(n);
  return core::i18n_translate_fmt(key, {{"n", digits}});
}

// Appends rows to `out` in call order. It keeps references to its three inputs, so it must not
// outlive them; sidebar_rows also pushes its project, bot and archived rows straight into `out`.
class RowBuilder {
 public:
  RowBuilder(const MirrorState& s, const SidebarContext& c, const SidebarListState& l)
      : s_(s), c_(c), l_(l) {}

  void header(std::string id, std::string_view title, int section, bool collapsed) {
    SidebarRow r(SidebarRowKind::SectionHeader);
    r.id = std::move(id);
    r.text = core::i18n_translate_owned(title);
    r.section = section;
    r.foldable = c_.layout == core::SidebarLayout::List;
    r.collapsed = collapsed;
    out.push_back(std::move(r));
  }

  void empty(std::string id, std::string_view text) {
    SidebarRow r(SidebarRowKind::Empty);
    r.id = std::move(id);
    r.text = core::i18n_translate_owned(text);
    out.push_back(std::move(r));
  }

  void thread_row(const core::Thread& t, bool in_project, bool flat) {
    SidebarRow r(SidebarRowKind::Thread);
    // The prefix separates threads nested under a project row from those of the flat list, the
    // chats and Archived, which share "thread:".
    r.id = std::string(in_project ? "project-thread:" : "thread:") + std::to_string(t.id);
    r.text = core::display_thread_title(t.title);
    r.thread = t.id;
    r.folder = t.project;
    r.in_project = in_project;
    r.flat = flat;
    r.settled = t.settled;
    // An empty selection compares unequal to every id. On the terminal tab (3) no thread row is
    // marked, even if one is still selected.
    r.selected = c_.selected == t.id && c_.tab != 3;
    const bool stopping = c_.stopping && c_.stopping->count(t.id) > 0;
    r.status = thread_row_status(s_, t, stopping);
    out.push_back(std::move(r));
  }

  // Up to the group's cap, then its More row.
  void group(const std::optional<std::string>& key, const std::vector<const core::Thread*>& threads,
             bool in_project, bool flat) {
    // The flat list has its own switch and ignores `key`; other groups are uncapped by finding
    // their key in uncapped_groups. With 20 chats and no such key, limit is 8 and the More row
    // counts 12.
    std::size_t limit = threads.size();
    if (flat) {
      if (!l_.show_all_flat_threads) limit = std::min(limit, kFlatCap);
    } else if (l_.uncapped_groups.count(key) == 0) {
      limit = std::min(limit, in_project ? kProjectThreadCap : kGroupCap);
    }
    for (std::size_t i = 0; i < limit; ++i) thread_row(*threads[i], in_project, flat);
    // A group exactly at its cap gets no More row, so a count of 0 is never shown.
    if (limit >= threads.size()) return;
    SidebarRow r(SidebarRowKind::MoreThreads);
    r.id = more_row_id(key, flat);
    r.text = count_text("More ({n})", threads.size() - limit);
    r.group = key;
    r.flat = flat;
    r.count = threads.size() - limit;
    out.push_back(std::move(r));
  }

  std::vector<SidebarRow> out;

 private:
  const MirrorState& s_;
  const SidebarContext& c_;
  const SidebarListState& l_;
};

}  // namespace

ThreadRowStatus thread_row_status(const MirrorState& s, const core::Thread& t, bool stopping) {
  if (stopping) return ThreadRowStatus::Attention;
  if (s.running.count(t.id) > 0) {
    // Walks back through the current turn only: the first TurnEnd met ends the search, so an
    // undecided approval left in an earlier turn doesn't raise Attention.
    for (auto it = t.items.rbegin(); it != t.items.rend(); ++it) {
      if (it->is<core::TurnEnd>()) break;
      if (const auto* a = it->get<core::ApprovalItem>(); a && !a->decision) return ThreadRowStatus::Attention;
    }
    return ThreadRowStatus::Running;
  }
  bool failed = false;
  // Only the front of the prompt queue is looked at; a failed prompt further back does not mark
  // the row.
  if (auto q = s.pending.find(t.id); q != s.pending.end() && !q->second.empty())
    failed = std::holds_alternative<core::PromptState::Failed>(q->second.front().state.state);
  if (!failed) {
    for (auto it = t.items.rbegin(); it != t.items.rend(); ++it) {
      // Plans and turn ends say nothing about the outcome, so they are skipped and the last other
      // item decides. Error, plan, end gives Failed; error, reply does not.
      if (it->is<core::PlanItem>() || it->is<core::TurnEnd>()) continue;
      failed = it->is<core::ErrorItem>();
      break;
    }
  }
  if (failed) return ThreadRowStatus::Failed;
  if (s.unread.count(t.id) > 0) return ThreadRowStatus::Unread;
  return ThreadRowStatus::Idle;
}

double running_pulse_opacity(double progress) {
  // x runs from -1 to 1, and so does the mean of x and its cube, which makes eased run from 0 to
  // 1. At progress 1/12, x is 0.5, eased is about 0.656 and the opacity about 0.78. The cube
  // flattens the curve near the middle and steepens it towards both ends.
  const double x = std::sin(2.0 * std::numbers::pi * progress);
  const double eased = (1.0 + (x + x * x * x) / 2.0) / 2.0;
  return 0.35 + 0.65 * eased;
}

void SidebarListState::prune(const std::vector<fs::path>& folders) {
  std::erase_if(expanded_projects, [&](const fs::path& f) { return !folder_listed(folders, f); });
  // The chats' empty key and the Archived key name no folder and are kept; without that test they
  // would be dropped on each prune and their lists capped again.
  std::erase_if(uncapped_groups, [&](const std::optional<std::string>& key) {
    return key && *key != kArchivedGroup && !folder_listed(folders, fs::path(*key));
  });
}

// Compares ids as text, so at equal times 10 comes before 9. sidebar_rows orders the threads under
// each project with it.
bool thread_before_in_group(const core::Thread& a, const core::Thread& b) {
  if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
  return std::to_string(a.id) < std::to_string(b.id);
}

std::string more_row_id(const std::optional<std::string>& group, bool flat) {
  // Tested before the group because the flat list passes an empty key just as the chats do; in the
  // list layout both can show a More row, and the two ids must differ.
  if (flat) return "more-flat-threads";
  if (!group) return "more-chats";
  if (*group == kArchivedGroup) return "more-archived";
  return "more-project-" + *group;
}

std::vector<fs::path> visible_projects(const MirrorState& s, const std::optional<std::string>& workspace,
                                       const std::unordered_set<uint64_t>* unloaded) {
  const core::Workspace* ws = active_workspace(s, workspace);
  if (!ws) return {};
  std::vector<fs::path> list = ws->projects;
  // Runs parallel to `list`: latest[i] is the newest live thread time of list[i], so every push to
  // one needs a push to the other. Folders without live threads stay at 0.
  std::vector<uint64_t> latest(list.size(), 0);
  for (const auto& t : s.store.threads) {
    if (t.settled || !t.project || !eligible(s, t, workspace, unloaded)) continue;
    std::size_t i = 0;
    while (i < list.size() && !same_path(list[i], *t.project)) ++i;
    if (i == list.size()) {
      list.push_back(*t.project);
      latest.push_back(0);
    }
    latest[i] = std::max(latest[i], t.updated_at);
  }
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!folder_listed(ws->removed_projects, list[i])) order.push_back(i);
  // Sorts indexes rather than folders so both vectors stay aligned. Being stable, it keeps saved
  // order among equal times, as for all the folders at 0.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return latest[a] > latest[b]; });
  std::vector<fs::path> out;
  out.reserve(order.size());
  for (std::size_t i : order) out.push_back(list[i]);
  return out;
}

std::vector<SidebarRow> sidebar_rows(const MirrorState& s, const SidebarContext& c, const SidebarListState& l) {
  RowBuilder b(s, c, l);
  const bool list_layout = c.layout == core::SidebarLayout::List;
  const core::SidebarTabs tabs = s.store.prefs.sidebar_tabs;
  // In the list layout Projects also appears when all four section switches are off, so the
  // sidebar isn't left without a section. In other layouts the current tab decides.
  const bool projects_shown = list_layout ? (tabs.projects || (!tabs.chats && !tabs.bots && !tabs.terminal)) : c.tab == 0;
  const bool chats_shown = list_layout ? tabs.chats : c.tab == 1;
  const bool bots_shown = list_layout ? c.bots_available : c.tab == 2;
  const bool terminal_shown = list_layout && tabs.terminal && c.terminal;
  // Folding counts in the list layout only; a section folded there shows its rows again under
  // another layout, though its number stays in the set.
  auto collapsed = [&](int section) { return list_layout && l.collapsed_sections.count(section) > 0; };

  const core::Workspace* ws = active_workspace(s, c.workspace);
  // A named const vector, so both arms of the conditional below are the same kind of lvalue and
  // `removed` binds without a copy.
  const std::vector<fs::path> no_folders;
  const std::vector<fs::path>& removed = ws ? ws->removed_projects : no_folders;

  // One pass: the live threads by their folder, the chats, the archived.
  std::map<fs::path, std::pair<fs::path, std::vector<const core::Thread*>>> groups;
  std::vector<const core::Thread*> chats;
  std::vector<const core::Thread*> archived;
  std::vector<const core::Thread*> flat;
  for (const auto& t : s.store.threads) {
    if (!eligible(s, t, c.workspace, c.unloaded)) continue;
    if (t.settled) {
      archived.push_back(&t);
    } else if (!t.project) {
      chats.push_back(&t);
    } else {
      auto& g = groups[folder_key(*t.project)];
      // The first thread's spelling of the folder becomes the one shown. This has to run before
      // the push, while the empty vector still marks a new group.
      if (g.second.empty()) g.first = *t.project;
      g.second.push_back(&t);
      // The flat list has no project rows to filter later, so the pick and the removed folders are
      // applied here, thread by thread.
      if (picked_matches(l.picked_project, t.project) && !folder_listed(removed, *t.project)) flat.push_back(&t);
    }
  }
  for (auto& [key, g] : groups)
    std::stable_sort(g.second.begin(), g.second.end(),
                     [](const core::Thread* a, const core::Thread* b) { return thread_before_in_group(*a, *b); });
  // Looks up by normalized key, so a saved "/api/" finds the threads of "/api". Null means the
  // folder has no live threads.
  auto group_of = [&](const fs::path& folder) -> const std::vector<const core::Thread*>* {
    auto it = groups.find(folder_key(folder));
    return it == groups.end() ? nullptr : &it->second.second;
  };

  if (projects_shown) {
    b.header("projects-section", "Projects", 0, collapsed(0));
    if (!collapsed(0) && !s.store.prefs.flat_project_threads) {
      // Saved folders come first in their saved order, then folders known only from threads in
      // path order. If neither sort below applies, this order stands.
      std::vector<fs::path> folders = ws ? ws->projects : std::vector<fs::path>{};
      for (const auto& [key, g] : groups)
        if (!folder_listed(folders, g.first)) folders.push_back(g.first);
      std::erase_if(folders, [&](const fs::path& f) { return folder_listed(removed, f); });
      if (s.store.prefs.project_sort == core::ProjectSort::Name) {
        std::vector<std::pair<std::string, fs::path>> keyed;
        for (auto& f : folders) keyed.emplace_back(base::unicode_lower(core::project_display_name(f)), f);
        // Names are lowercased once, ahead of the sort. Equal names fall back to the path, so
        // "/a/api" precedes "/z/api".
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
          if (a.first != b.first) return a.first < b.first;
          return folder_key(a.second) < folder_key(b.second);
        });
        for (std::size_t i = 0; i < folders.size(); ++i) folders[i] = keyed[i].second;
      } else if (s.store.prefs.project_sort == core::ProjectSort::Recent) {
        std::vector<std::pair<uint64_t, fs::path>> keyed;
        for (auto& f : folders) {
          const auto* g = group_of(f);
          // Each group is already sorted newest first, so its front holds the latest time.
          uint64_t key = g && !g->empty() ? g->front()->updated_at : 0;
          // A folder from the preferences without thread activity gets 1, which lifts it above the
          // other idle folders at 0 but keeps it below those with real times.
          if (key == 0 && folder_listed(s.store.prefs.projects, f)) key = 1;
          keyed.emplace_back(key, f);
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
          if (a.first != b.first) return a.first > b.first;
          return folder_key(a.second) < folder_key(b.second);
        });
        for (std::size_t i = 0; i < folders.size(); ++i) folders[i] = keyed[i].second;
      }
      if (l.picked_project) {
        std::erase_if(folders, [&](const fs::path& f) { return !same_path(f, *l.picked_project); });
        // A picked folder that isn't in the list still gets its row, so a filtered view is never
        // empty.
        if (folders.empty()) folders.push_back(*l.picked_project);
      }
      std::size_t hidden = 0;
      // The cap comes after the sort, so the first five in the chosen order stay: 7 folders leave
      // 2 hidden. A pick leaves one folder and needs no cap.
      if (!l.show_all_projects && !l.picked_project && folders.size() > kProjectCap) {
        hidden = folders.size() - kProjectCap;
        folders.resize(kProjectCap);
      }
      if (folders.empty()) b.empty("projects-empty", "Open a folder to start a project");
      const std::vector<const core::Thread*> none;
      for (const auto& f : folders) {
        const auto* found = group_of(f);
        const auto& threads = found ? *found : none;
        SidebarRow r(SidebarRowKind::Project);
        r.id = "project-" + f.string();
        r.text = core::project_display_name(f);
        r.folder = f;
        r.section = 0;
        r.expanded = l.picked_project.has_value() || folder_listed(l.expanded_projects, f);
        // An expanded project lists its threads below, so the count is given only while it is
        // folded.
        r.count = r.expanded ? 0 : threads.size();
        // Looks at the whole group, so a running thread behind the cap or in a folded project
        // still marks the row.
        r.running = std::any_of(threads.begin(), threads.end(),
                                [&](const core::Thread* t) { return s.running.count(t->id) > 0; });
        r.highlighted = c.folder && same_path(*c.folder, f) && c.tab != 3 && !c.selected;
        // Copied out because r is moved from on the next line.
        const bool expanded = r.expanded;
        b.out.push_back(std::move(r));
        if (expanded) b.group(f.string(), threads, true, false);
      }
      if (hidden > 0) {
        SidebarRow r(SidebarRowKind::MoreProjects);
        r.id = "show-more-projects";
        r.text = count_text("More projects ({n})", hidden);
        r.count = hidden;
        b.out.push_back(std::move(r));
      }
    } else if (!collapsed(0)) {
      sort_by_time(flat);
      if (flat.empty()) {
        // visible_projects ignores the pick, so a picked folder without threads reads "No threads
        // yet" as long as the workspace has some folder to offer.
        b.empty("projects-empty", visible_projects(s, c.workspace, c.unloaded).empty() ? "Open a folder to start a project"
                                                                             : "No threads yet");
      } else {
        b.group(std::nullopt, flat, false, true);
      }
    }
  }

  if (chats_shown) {
    b.header("chats-section", "Chats", 1, collapsed(1));
    if (!collapsed(1)) {
      sort_by_time(chats);
      if (chats.empty()) b.empty("chats-empty", "No chats yet");
      else b.group(std::nullopt, chats, false, false);
    }
  }

  if (bots_shown) {
    b.header("bots-section", "Bots", 2, collapsed(2));
    if (!collapsed(2)) {
      const std::vector<BotsSectionEntry> entries = bots_section_entries(s, c.workspace);
      if (entries.empty()) b.empty("bots-empty", "No bots yet");
      // On the terminal tab no conversation counts as shown, in line with the thread rows.
      const std::optional<uint64_t> shown = c.tab != 3 ? selected_conversation(s, c.selected) : std::nullopt;
      for (const BotsSectionEntry& e : entries) {
        SidebarRow r(SidebarRowKind::Bot);
        r.bot = bots_row_look(s, e, shown);
        r.id = r.bot->id;
        r.text = r.bot->name;
        r.thread = r.bot->thread.value_or(0);
        r.section = 2;
        r.selected = r.bot->selected;
        b.out.push_back(std::move(r));
      }
    }
  }

  if (terminal_shown) b.header("terminal-section", "Terminal", 3, collapsed(3));

  // The archived threads of the sections shown, newest first.
  std::erase_if(archived, [&](const core::Thread* t) {
    // A pick narrows the archived project threads but leaves archived chats alone. Folding a
    // section doesn't matter here, and neither does a folder's removal: its archived threads stay
    // listed.
    if (!t->project) return !chats_shown;
    return !projects_shown || !picked_matches(l.picked_project, t->project);
  });
  if (!archived.empty()) {
    // Compares times only; the stable sort leaves equal times in store order.
    std::stable_sort(archived.begin(), archived.end(),
                     [](const core::Thread* a, const core::Thread* b) { return a->updated_at > b->updated_at; });
    SidebarRow r(SidebarRowKind::Archived);
    r.id = "archived";
    r.text = core::i18n_translate_owned("Archived");
    // Unlike a project's count, this one stays when the group is open.
    r.count = archived.size();
    r.expanded = l.show_archived;
    b.out.push_back(std::move(r));
    if (l.show_archived) b.group(std::string(kArchivedGroup), archived, false, false);
  }
  // A member of a local object is not moved implicitly, so without std::move the whole vector
  // would be copied.
  return std::move(b.out);
}

}  // namespace mirvane::desktop
