/*
 * Turns the mirrored hub state and the popover's inputs into one page of plain rows. overview_page
 * picks a single builder in a fixed order: model picker, permissions, a bot's thread, a group
 * chat, and the project page for whatever is left. The builder sets the page's kind and pushes
 * rows in display order, so the order of the push_back calls is the layout. The state is only read
 * and the page is returned by value, so a caller sees changes only by building again. Bot page and
 * permissions page both ask selected_thread_access, which keeps the access row and the check mark
 * in agreement.
 */
#include "desktop/overview/overview_page.h"

#include "core/model/bots/bot_records.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/labels.h"
#include "core/model/lookup/workspace_lookup.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/panel/agent_panel_request.h"

#include <limits>

namespace mirvane::desktop {

namespace fs = std::filesystem;

namespace {

std::string tr(std::string_view text) { return std::string(core::i18n_translate(text)); }

// Fills only the common fields. Lead kind, tones, detail, tooltip and arg keep their defaults
// until the caller sets them. The icon lands in `lead_key`, so a caller that switches `lead` to a
// picture has to replace that key too.
OverviewRow row(std::string id, std::string icon, std::string label, std::string trailing, OverviewClick click) {
  OverviewRow r;
  r.id = std::move(id);
  r.lead_key = std::move(icon);
  r.label = std::move(label);
  r.trailing = std::move(trailing);
  r.click = click;
  return r;
}

// Null both when no workspace is active and when the active id is not in the store. workspace_row
// accepts null, so callers pass the result on unchecked.
const core::Workspace* active_workspace_record(const MirrorState& s, const OverviewInputs& in) {
  return in.active_workspace ? core::snapshot_find_by_id(s.store.workspaces, *in.active_workspace) : nullptr;
}

// `local_name` is the label when there is no workspace, with the plain "layers" icon.
OverviewRow workspace_row(const core::Workspace* ws, const std::string& local_name) {
  OverviewRow r = row("overview-workspace", "layers", ws ? ws->title : local_name, "chevron-right",
                      OverviewClick::OpenWorkspaceSettings);
  // The key is replaced even when the workspace has no icon: it then becomes empty, so "layers" is
  // not mistaken for an avatar key.
  if (ws) {
    r.lead = OverviewLead::WorkspaceAvatar;
    r.lead_key = ws->icon.value_or(std::string());
  }
  return r;
}

// Shared by the bot and the group page, under the same row id. When not clickable, the row keeps
// its name but loses both the trailing icon and the click. Without a folder the label is the
// untranslated word "workspace".
OverviewRow folder_row(const std::optional<fs::path>& folder, bool clickable) {
  OverviewRow r = row("overview-bot-folder", "folder-root",
                      folder ? core::project_display_name(*folder) : std::string("workspace"),
                      clickable ? "folder-tree" : "", clickable ? OverviewClick::ShowFolderSurface : OverviewClick::None);
  return r;
}

// Informative by default, as the group page uses it. The bot page adds the chevron and the click
// to open the permissions page.
OverviewRow access_row(std::string id, const std::string& access) {
  return row(std::move(id), access_icon(access), core::access_mode_label(access), "", OverviewClick::None);
}

// Starts from a neutral row without text or click, and each state changes only what differs from
// it. A state that sets no click, such as Detecting, therefore stays purely informative.
OverviewRow agent_row(const AgentRowState& a) {
  using K = AgentRowState::Kind;
  OverviewRow r = row("overview-bot-model", "bot", "", "", OverviewClick::None);
  switch (a.kind) {
    case K::Detecting:
      r.label = tr("Detecting agents…");
      r.tone = OverviewTone::Muted;
      break;
    case K::Unavailable:
      r.lead_key = "circle-alert";
      r.lead_tone = OverviewTone::Danger;
      r.label = tr("Agents unavailable");
      r.tone = OverviewTone::Danger;
      break;
    // These three differ only in their text; all of them lead to the agent settings.
    case K::EnableAgent:
    case K::InstallLocalAgent:
    case K::NoAgentInstalled:
      r.label = tr(a.kind == K::EnableAgent         ? "Enable an agent first"
                   : a.kind == K::InstallLocalAgent ? "Install a local agent first"
                                                    : "No agent installed");
      r.tone = OverviewTone::Muted;
      r.trailing = "chevron-right";
      r.click = OverviewClick::OpenAgentSettings;
      break;
    case K::Ready:
      r.lead = OverviewLead::AgentIcon;
      r.lead_key = a.agent;
      r.label = a.label;
      r.detail = a.detail.value_or(std::string());
      r.trailing = "chevron-right";
      r.inert = a.inert;
      // An inert row keeps its chevron and label but gives up its click as well, so code that
      // looks only at `click` does nothing either.
      r.click = a.inert ? OverviewClick::None : OverviewClick::OpenModelPicker;
      break;
  }
  return r;
}

// An empty string counts as blank too, since the search then finds nothing. This only tests the
// text and trims nothing: a model " m1 " is not blank and is shown with its spaces.
bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

// Cloud bots return early with their own rows, a caption and no tasks. Local bots go on to the
// agent, access and folder rows.
void bot_page(OverviewPage& page, const MirrorState& s, const OverviewInputs& in, const core::Bot& bot) {
  const core::Workspace* own = core::workspace_of_bot(s.store.workspaces, bot);
  // Three steps of fallback: the bot's own workspace, then the active one, then the local device's
  // name inside workspace_row.
  page.rows.push_back(workspace_row(own ? own : active_workspace_record(s, in), in.local_device_name));
  OverviewRow who = row("overview-bot", "", bot.name, "chevron-right", OverviewClick::OpenBotDialog);
  who.lead = OverviewLead::BotAvatar;
  who.lead_key = bot.id;
  who.arg = bot.id;
  if (bot.cloud) {
    page.kind = OverviewPageKind::CloudBot;
    // A cloud bot's row loses the chevron and the click it was built with, so it does not open the
    // bot dialog.
    who.trailing.clear();
    who.click = OverviewClick::None;
    page.rows.push_back(who);
    // The provider decides the leading picture, the service name and the read-only text together;
    // any other provider is presented as Brindlow.
    const bool webhook = bot.cloud->provider == "zari_bot";
    const bool named = bot.model && !blank(*bot.model);
    OverviewRow agent = row("overview-bot-model", webhook ? "" : "globe", "", "", OverviewClick::None);
    if (webhook) {
      agent.lead = OverviewLead::AgentIcon;
      agent.lead_key = "zari_bot";
      agent.label = named ? "Zari Bot · " + *bot.model : std::string("Zari Bot");
    } else {
      agent.label = named ? "Brindlow · " + *bot.model : tr("Brindlow Cloud Agent");
    }
    page.rows.push_back(agent);
    OverviewRow ro = row("overview-bot-readonly", "lock",
                         tr(webhook ? "Managed via Webhook · Read-only" : "Managed on Brindlow · Read-only"), "",
                         OverviewClick::None);
    ro.tone = OverviewTone::Muted;
    page.rows.push_back(ro);
    OverviewRow im = row("overview-cloud-bot-im", "send", tr("IM Channels"), "chevron-right",
                         OverviewClick::OpenBotImChannels);
    im.arg = bot.id;
    page.rows.push_back(im);
    // Copied as it is; an empty address means no caption.
    page.caption = bot.cloud->base_url;
    return;
  }
  page.kind = OverviewPageKind::Bot;
  page.rows.push_back(who);
  page.rows.push_back(agent_row(in.agent_row));
  // The thread's own access comes first, so a read-only thread of a bot with full access shows
  // "Read only".
  const std::string access = selected_thread_access(s, in.selected_thread).value_or(core::access_level_string(bot.access));
  OverviewRow acc = access_row("overview-bot-access", access);
  acc.trailing = "chevron-right";
  acc.click = OverviewClick::ShowPermissions;
  page.rows.push_back(acc);
  page.rows.push_back(folder_row(bot.folder, true));
  OverviewRow im = row("overview-bot-im", "send", tr("IM Channels"), "chevron-right", OverviewClick::OpenBotImChannels);
  im.arg = bot.id;
  page.rows.push_back(im);
  page.tasks = overview_tasks(s, in.selected_thread, in.now);
}

// The access of one member: its own thread's in the chat, else its bot's.
std::optional<std::string> group_member_access(const MirrorState& s, const core::Chat& chat, const std::string& bot) {
  // Works on a copy, which leaves the chat in the state untouched.
  core::Chat copy = chat;
  // "members" maps a bot id to the id of its thread in this chat. If the map, the bot's entry, an
  // unsigned number in it or the thread itself is missing, the lookup falls through to the bot's
  // access. With {"b": 11}, bot b uses the access of thread 11.
  if (const base::codec::Value* members = copy.object().find("members"); members && members->is_object())
    if (const base::codec::Value* id = members->find(bot); id && id->is_u64())
      if (const core::Thread* t = mirror_thread(s, id->as_u64())) return core::access_level_string(t->access);
  if (auto b = mirror_find_bot(s, bot)) return core::access_level_string(b->access);
  return std::nullopt;
}

// Reads the chat's bot ids leniently: a missing or malformed list gives an empty result, and
// entries that are not strings are dropped. The member count on the group page counts what is
// left.
std::vector<std::string> chat_bots(core::Chat chat) {
  std::vector<std::string> out;
  if (const base::codec::Value* bots = chat.object().find("bots"); bots && bots->is_array())
    for (const base::codec::Value& b : bots->as_array())
      if (b.is_string()) out.push_back(b.as_string());
  return out;
}

// Needs `t.group` to be set, since it is dereferenced without a check; overview_page tests it
// first.
void group_page(OverviewPage& page, const MirrorState& s, const OverviewInputs& in, const core::Thread& t) {
  page.kind = OverviewPageKind::Group;
  page.rows.push_back(workspace_row(active_workspace_record(s, in), in.local_device_name));
  // Kept in a local so that the group record looked up in it stays valid while the row below is
  // built.
  const std::vector<core::Group> groups = mirror_groups(s);
  const core::Group* group = core::snapshot_thread_group(groups, t);
  // Without a group record the chat's title stands in, and there is no dialog to open.
  OverviewRow g = row("overview-group", "", group ? group->name : core::display_thread_title(t.title),
                      group ? "chevron-right" : "", group ? OverviewClick::OpenGroupDialog : OverviewClick::None);
  g.lead = OverviewLead::GroupStack;
  // Both the picture key and the click argument are the thread's id, not the group's.
  g.lead_key = std::to_string(t.id);
  g.arg = std::to_string(t.id);
  page.rows.push_back(g);

  const std::vector<std::string> bots = chat_bots(*t.group);
  std::vector<std::string> names;
  // Collects at most two names and skips bots the state does not know, so a later known bot can
  // fill the place of an unknown one.
  for (const std::string& id : bots) {
    if (names.size() == 2) break;
    if (auto b = mirror_find_bot(s, id)) names.push_back(b->name);
  }
  const std::string n = std::to_string(bots.size());
  OverviewRow members = row("overview-group-members", "users", "", "", OverviewClick::None);
  for (std::size_t i = 0; i < names.size(); ++i) members.label += (i ? tr(", ") : std::string()) + names[i];
  // The count covers every listed bot, known or not. Five bots with two names give "and others (5
  // members)"; a single unknown bot gives an empty label and "1 member".
  if (!names.empty() && names.size() < bots.size())
    members.detail = core::i18n_translate_fmt("and others ({n} members)", {{"n", n}});
  else
    members.detail = core::i18n_translate_fmt(bots.size() == 1 ? "{n} member" : "{n} members", {{"n", n}});
  page.rows.push_back(members);

  std::optional<std::string> access;
  // Finds the access shared by all members. The first bot has nothing to compare with, hence `i >
  // 0`. An unknown bot or a differing access clears the result and stops: "ask", "ask" stays
  // "ask", while "ask", "edit" ends empty at the second bot. An empty list leaves it empty as
  // well, and empty becomes "Permissions by member".
  for (std::size_t i = 0; i < bots.size(); ++i) {
    auto a = group_member_access(s, *t.group, bots[i]);
    if (!a || (i > 0 && a != access)) {
      access.reset();
      break;
    }
    access = a;
  }
  page.rows.push_back(access ? access_row("overview-group-access", *access)
                             : row("overview-group-access", "shield", tr("Permissions by member"), "",
                                   OverviewClick::None));
  page.rows.push_back(folder_row(t.group->folder(), in.own_folder));
  OverviewRow im = row("overview-group-im", "send", tr("IM Channels"), "chevron-right",
                       OverviewClick::OpenGroupImChannels);
  im.arg = std::to_string(t.id);
  page.rows.push_back(im);
  page.tasks = overview_tasks(s, in.selected_thread, in.now);
}

// Also serves threads the other pages turn down, such as a bot's thread inside a group or one
// whose bot is unknown. `t` may be null.
void project_page(OverviewPage& page, const MirrorState& s, const OverviewInputs& in, const core::Thread* t) {
  page.kind = OverviewPageKind::Project;
  page.rows.push_back(workspace_row(active_workspace_record(s, in), in.local_device_name));
  // Git facts count only if they describe the window's present device and folder. After a move the
  // old ones are ignored, so the branch row says "Loading…" instead of naming the previous
  // folder's branch.
  const std::optional<OverviewGit> facts =
      in.git && in.folder && in.git->device == in.device && same_path(in.git->folder, *in.folder) ? in.git
                                                                                                   : std::nullopt;
  if (in.project_folder) {
    OverviewRow p = row("overview-project", "folder", core::project_display_name(*in.project_folder),
                        "external-link", OverviewClick::OpenProjectInEditor);
    p.tooltip = tr("Open in Editor");
    p.arg = in.project_folder->string();
    page.rows.push_back(p);
  }
  if (in.folder) {
    // The missing project is tested first because the next comparison dereferences it.
    const char* label = !in.project_folder                          ? "No project"
                        : !same_path(*in.folder, *in.project_folder) ? "Worktree"
                                                                     : "Current folder";
    page.rows.push_back(row("overview-worktree", "git-fork", tr(label), "folder-tree", OverviewClick::ShowFiles));
  }
  std::string branch;
  // Without facts, a folder means they are still to come, while no folder means there is just a
  // terminal to offer. A branch literally named "HEAD" is treated as detached, like a missing one.
  if (!facts) branch = tr(in.folder ? "Loading…" : "Terminal");
  else if (!facts->repo) branch = tr("Terminal");
  else if (!facts->branch || *facts->branch == "HEAD") branch = tr("Detached HEAD");
  else branch = *facts->branch;
  page.rows.push_back(row("overview-branch", "git-branch", branch, "square-terminal", OverviewClick::ShowTerminal));
  // A repository with no changes still gets its row, as "Diff (0)".
  if (facts && facts->repo)
    page.rows.push_back(row("overview-diff", "file-diff", tr("Diff") + " (" + std::to_string(facts->changed) + ")",
                            "chevron-right", OverviewClick::ShowDiff));
  if (t && t->context) {
    auto [text, warn] = overview_context_text(*t->context);
    OverviewRow c = row("overview-context", "chart-pie", text, "", OverviewClick::None);
    if (warn) c.tone = OverviewTone::Warning;
    page.rows.push_back(c);
  }
  page.tasks = overview_tasks(s, in.selected_thread, in.now);
}

void permissions_page(OverviewPage& page, const MirrorState& s, const OverviewInputs& in) {
  page.kind = OverviewPageKind::Permissions;
  // With no thread selected, the check mark falls on full access.
  std::string current = "full";
  if (auto a = selected_thread_access(s, in.selected_thread)) {
    current = *a;
  } else if (const core::Thread* t = in.selected_thread ? mirror_thread(s, *in.selected_thread) : nullptr;
             t && t->bot && !t->member_of) {
    if (auto b = mirror_find_bot(s, *t->bot)) current = core::access_level_string(b->access);
  }
  page.rows.push_back(row("overview-access-back", "chevron-left", tr("Permissions"), "", OverviewClick::Back));
  // The order here is the order on the page. Each key serves as id suffix, icon lookup and click
  // argument, and has to match the text of core::access_level_string, or the current access would
  // have no check mark.
  static constexpr std::pair<const char*, const char*> kModes[] = {
      {"full", "Full access"}, {"edit", "Auto edit"}, {"ask", "Ask first"}, {"read_only", "Read only"}};
  for (const auto& [key, label] : kModes) {
    OverviewRow r = row(std::string("overview-access-") + key, access_icon(key), tr(label), "", OverviewClick::SetAccess);
    r.arg = key;
    r.checked = current == key;
    if (r.checked) r.trailing = "check";
    page.rows.push_back(r);
  }
}

}  // namespace

// Expects the access key, not its label: "Read only" would get the open lock.
std::string access_icon(std::string_view access) {
  if (access == "ask") return "shield-question-mark";
  if (access == "read_only") return "lock";
  if (access == "edit") return "file-pen";
  return "lock-open";
}

// No selection and an unknown id give the same answer. A member thread of a group is left out
// here; group_member_access reads its access instead.
std::optional<std::string> selected_thread_access(const MirrorState& state, std::optional<uint64_t> thread) {
  const core::Thread* t = thread ? mirror_thread(state, *thread) : nullptr;
  if (!t || !t->bot || t->member_of) return std::nullopt;
  return core::access_level_string(t->access);
}

std::pair<std::string, bool> overview_context_text(const core::ContextUsage& usage) {
  const std::string used = core::format_count_compact(usage.tokens);
  // A window of zero is treated like an unknown one: there is no share to compute, so only the
  // used count is shown, without a warning.
  if (!usage.window || *usage.window == 0) return {core::i18n_translate_fmt("Context {used}", {{"used", used}}), false};
  const std::string window = core::format_count_compact(*usage.window);
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // Compares tokens * 10 with window * 8, which tests for 80 % without rounding. 160000 of 200000
  // gives 1600000 on both sides and warns; 79999 of 100000 gives 799990 against 800000 and does
  // not. Each product is capped at the largest value before it could wrap.
  const uint64_t tokens10 = usage.tokens > kMax / 10 ? kMax : usage.tokens * 10;
  const uint64_t window8 = *usage.window > kMax / 8 ? kMax : *usage.window * 8;
  return {core::i18n_translate_fmt("Context {used} / {window}", {{"used", used}, {"window", window}}),
          tokens10 >= window8};
}

// The order of the tests is the precedence. Picker and permissions are checked before the
// selection is even looked up.
OverviewPage overview_page(const MirrorState& state, const OverviewInputs& in) {
  OverviewPage page;
  if (in.model_picker) {
    page.kind = OverviewPageKind::ModelPicker;
    return page;
  }
  if (in.permissions) {
    permissions_page(page, state, in);
    return page;
  }
  const core::Thread* t = in.selected_thread ? mirror_thread(state, *in.selected_thread) : nullptr;
  // A thread whose bot is unknown fails the inner test and, because it has a bot, the group test
  // below too, so it ends on the project page.
  if (t && t->bot && !t->member_of) {
    if (auto bot = mirror_find_bot(state, *t->bot)) {
      bot_page(page, state, in, *bot);
      return page;
    }
  }
  if (t && t->group && !t->bot) {
    group_page(page, state, in, *t);
    return page;
  }
  project_page(page, state, in, t);
  return page;
}

}  // namespace mirvane::desktop
