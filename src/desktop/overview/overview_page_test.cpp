/*
 * Checks the overview's pages and the helpers around them against small hand-built states. A test
 * fills a Fixture with bots, groups and threads, sets the inputs, builds a page and looks rows up
 * by id; several tests run a table of cases through the same steps. Bots are edited as typed
 * records and must be encoded into the state again before a page can see the change, whereas
 * threads are edited in the state directly. The picker choice, the IM target and the task action
 * are called directly, without a page.
 */
#include "desktop/overview/overview_page.h"

#include "desktop/overview/overview_im_target.h"

#include "base/codec/codec.h"
#include "core/model/bots/chat_fields.h"
#include "core/model/threads/labels.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
using K = AgentRowState::Kind;

// Starts with one active workspace, "ws", and a local device name, but no bots, threads, folder or
// git facts. What a test does not add is therefore absent from the page.
struct Fixture {
  Fixture() {
    core::Workspace ws;
    ws.id = "ws";
    ws.title = "Studio";
    state.store.workspaces.push_back(ws);
    in.active_workspace = "ws";
    in.local_device_name = "this-pc";
  }
  // Adds a bot and encodes it at once. The returned reference points into `bots`, not into the
  // state: later edits show only after sync_bots(), and the next bot() call may move the vector's
  // elements and leave the reference dangling.
  core::Bot& bot(const std::string& id, core::AccessLevel access = core::AccessLevel::full) {
    core::Bot b;
    b.id = id;
    b.name = "Bot " + id;
    b.avatar = "B";
    b.agent = "claude";
    b.access = std::move(access);
    b.workspace = "ws";
    bots.push_back(b);
    sync_bots();
    return bots.back();
  }
  // Encodes the whole list again, replacing the old records, so it can be called after any number
  // of edits.
  void sync_bots() {
    state.store.bots.clear();
    for (const auto& b : bots) state.store.bots.push_back(core::record_value(b));
  }
  // Encodes the group straight away and keeps no typed copy, so a group cannot be edited
  // afterwards the way a bot can.
  void group(const std::string& id, std::vector<std::string> members) {
    core::Group g;
    g.id = id;
    g.name = "Group " + id;
    g.bots = std::move(members);
    state.store.groups.push_back(core::record_value(g));
  }
  // Returns the thread inside the state itself, so edits take effect without a sync. Tests finish
  // with one thread before adding the next, because adding may move the stored ones.
  core::Thread& thread(uint64_t id) {
    core::Thread t;
    t.id = id;
    t.title = "thread " + std::to_string(id);
    t.agent = "claude";
    t.access = core::AccessLevel::full;
    state.store.threads.push_back(std::move(t));
    return state.store.threads.back();
  }
  // A chat of `members` in group `group_id` (none: a bot's own chat).
  static core::Chat chat(std::vector<std::string> members, std::optional<std::string> group_id,
                         codec::Value member_threads = codec::Value::object()) {
    // Writes the raw fields that the page code reads. `member_threads` maps bot ids to thread ids;
    // left empty, each member falls back to its bot's own access. Without `group_id` the key is
    // missing altogether, not empty.
    core::Chat c;
    codec::Value list = codec::Value::array();
    for (auto& m : members) list.push_back(codec::Value(m));
    c.value.set("bots", std::move(list));
    c.value.set("messages", codec::Value::array());
    c.value.set("members", std::move(member_threads));
    if (group_id) c.value.set("group", codec::Value(*group_id));
    return c;
  }
  // Builds afresh on each call, so a test can change the state between two calls and compare.
  OverviewPage page() { return overview_page(state, in); }

  MirrorState state;
  // The typed originals of the bots; the state holds only their encoded form.
  std::vector<core::Bot> bots;
  OverviewInputs in;
};

// Keeps the order, so comparing with a list checks both which rows exist and how they are
// arranged.
std::vector<std::string> ids(const OverviewPage& p) {
  std::vector<std::string> out;
  for (const auto& r : p.rows) out.push_back(r.id);
  return out;
}

// Null when the page has no such row, which tests use to check for absence. The pointer leads into
// the page: with a temporary from f.page() it is good only until the end of that expression, so
// tests that keep it store the page first.
const OverviewRow* find(const OverviewPage& p, std::string_view id) {
  for (const auto& r : p.rows)
    if (r.id == id) return &r;
  return nullptr;
}

// Covers the choice of page and its precedence. The four threads stand for a local bot, a cloud
// bot, a group chat and a plain thread.
TEST(OverviewPage, EachSelectionGetsItsPageWithItsRowsInOrder) {
  Fixture f;
  f.bot("local");
  core::Bot& cloud = f.bot("hook");
  cloud.cloud = core::CloudAgent{"zari_bot", "a1", ""};
  // The cloud part was set after bot() had encoded the record, so without this the page would
  // treat "hook" as a local bot.
  f.sync_bots();
  f.group("g", {"local"});
  f.thread(1).bot = "local";
  f.thread(2).bot = "hook";
  // A group chat has a chat but no bot of its own; with a bot set it would not reach the group
  // page.
  core::Thread& g = f.thread(3);
  g.group = Fixture::chat({"local"}, "g");
  f.thread(4);

  struct Case {
    std::optional<uint64_t> thread;
    bool permissions;
    OverviewPageKind kind;
    std::vector<std::string> rows;
    // Last and defaulted, so only the picker cases have to mention it.
    bool picker = false;
  };
  // The project cases have just two rows because the inputs carry no folder, project or git facts.
  // The picker case with permissions set shows that the picker wins.
  const std::vector<Case> cases = {
      {1, false, OverviewPageKind::Bot,
       {"overview-workspace", "overview-bot", "overview-bot-model", "overview-bot-access", "overview-bot-folder",
        "overview-bot-im"}},
      {2, false, OverviewPageKind::CloudBot,
       {"overview-workspace", "overview-bot", "overview-bot-model", "overview-bot-readonly", "overview-cloud-bot-im"}},
      {3, false, OverviewPageKind::Group,
       {"overview-workspace", "overview-group", "overview-group-members", "overview-group-access",
        "overview-bot-folder", "overview-group-im"}},
      {4, false, OverviewPageKind::Project, {"overview-workspace", "overview-branch"}},
      // An unknown thread counts as no selection.
      {99, false, OverviewPageKind::Project, {"overview-workspace", "overview-branch"}},
      {1, true, OverviewPageKind::Permissions,
       {"overview-access-back", "overview-access-full", "overview-access-edit", "overview-access-ask",
        "overview-access-read_only"}},
      // The model picker draws itself, and wins over the permissions page.
      {1, true, OverviewPageKind::ModelPicker, {}, true},
      {4, false, OverviewPageKind::ModelPicker, {}, true},
  };
  for (const Case& c : cases) {
    // One fixture serves all cases, so each of these inputs is set every time; otherwise a value
    // would leak into the next case.
    f.in.selected_thread = c.thread;
    f.in.permissions = c.permissions;
    f.in.model_picker = c.picker;
    const OverviewPage p = f.page();
    EXPECT_EQ(p.kind, c.kind) << (c.thread ? *c.thread : 0);
    EXPECT_EQ(ids(p), c.rows) << (c.thread ? *c.thread : 0);
  }
}

// Follows one bot page through its fallbacks for access and workspace.
TEST(OverviewPage, BotRowsReadTheThreadsAccessAndTheWorkspace) {
  Fixture f;
  core::Bot& b = f.bot("b", core::AccessLevel::full);
  b.folder = "/work/api";
  // With its workspace cleared and its device set elsewhere, the bot has no workspace of its own
  // to find, which forces the fallback to the active one.
  b.workspace.reset();
  b.device = "elsewhere";
  f.sync_bots();
  f.thread(1).bot = "b";
  // Differs from the bot's full access on purpose, so the test can tell which of the two the row
  // shows.
  f.state.store.threads.back().access = core::AccessLevel::read_only;
  f.in.selected_thread = 1;
  OverviewPage p = f.page();
  // The thread's access wins over the bot's.
  EXPECT_EQ(find(p, "overview-bot-access")->label, "Read only");
  EXPECT_EQ(find(p, "overview-bot-access")->lead_key, "lock");
  EXPECT_EQ(find(p, "overview-bot-access")->click, OverviewClick::ShowPermissions);
  EXPECT_EQ(find(p, "overview-bot-folder")->label, "api");
  EXPECT_EQ(find(p, "overview-bot-folder")->click, OverviewClick::ShowFolderSurface);
  // No workspace on the bot's device: the active one.
  EXPECT_EQ(find(p, "overview-workspace")->label, "Studio");
  // Takes away the last workspace, leaving only the device name and the plain icon.
  f.in.active_workspace.reset();
  p = f.page();
  EXPECT_EQ(find(p, "overview-workspace")->label, "this-pc");
  EXPECT_EQ(find(p, "overview-workspace")->lead_key, "layers");
  // Permissions page: the check mark sits on the thread's access.
  f.in.permissions = true;
  p = f.page();
  EXPECT_TRUE(find(p, "overview-access-read_only")->checked);
  EXPECT_FALSE(find(p, "overview-access-full")->checked);
  f.in.permissions = false;
  // Back on the bot page, a change of the thread's access alone is enough to alter the row.
  f.state.store.threads.back().access = core::AccessLevel::full;
  EXPECT_EQ(find(f.page(), "overview-bot-access")->lead_key, "lock-open");
  EXPECT_EQ(find(f.page(), "overview-bot-access")->label, "Full access");
}

// Covers how provider and model form the agent's label, and which parts of a cloud bot's page
// cannot be clicked.
TEST(OverviewPage, CloudAndWebhookBotsNameTheirServiceAndModel) {
  struct Case {
    std::string provider;
    std::optional<std::string> model;
    std::string base_url;
    std::string label;
    std::string readonly;
  };
  // A model of three spaces counts as none, leaving the bare service name. " m1 " keeps its
  // spaces, hence the two spaces after the dot. The missing model on Brindlow selects the longer
  // "Brindlow Cloud Agent".
  const std::vector<Case> cases = {
      {"zari_bot", std::string("   "), "", "Zari Bot", "Managed via Webhook · Read-only"},
      {"zari_bot", std::string(" m1 "), "", "Zari Bot ·  m1 ", "Managed via Webhook · Read-only"},
      {"brindlow", std::nullopt, "https://agents.example", "Brindlow Cloud Agent", "Managed on Brindlow · Read-only"},
      {"brindlow", std::string("gpt"), "", "Brindlow · gpt", "Managed on Brindlow · Read-only"},
  };
  for (const Case& c : cases) {
    Fixture f;
    core::Bot& b = f.bot("c");
    b.cloud = core::CloudAgent{c.provider, "x", c.base_url};
    b.model = c.model;
    // Cloud part and model are both set after the bot was encoded, so one sync has to follow them.
    f.sync_bots();
    f.thread(1).bot = "c";
    f.in.selected_thread = 1;
    const OverviewPage p = f.page();
    EXPECT_EQ(find(p, "overview-bot-model")->label, c.label);
    EXPECT_EQ(find(p, "overview-bot-readonly")->label, c.readonly);
    EXPECT_EQ(find(p, "overview-bot")->click, OverviewClick::None);
    EXPECT_EQ(p.caption, c.base_url);
    EXPECT_FALSE(p.tasks);
  }
}

// Takes one thread through the agent row's states by changing the agent list, the enabled agents
// and the running set in turn.
TEST(OverviewPage, AgentRowFollowsDetectionAndTheResolvedAgent) {
  Fixture f;
  f.bot("b");
  core::Thread& t = f.thread(1);
  t.bot = "b";
  t.model = "opus";
  t.effort = "high";
  f.in.selected_thread = 1;
  f.state.store.prefs.enabled_agents = {"claude"};
  // Computes the row's state for the given panel device, then builds the page around it. The row
  // is returned by value because the page is a temporary that ends with the statement.
  auto row_for = [&](const std::optional<std::string>& panel_device) {
    f.in.agent_row = agent_row_state(f.state, 1, panel_device);
    return *find(f.page(), "overview-bot-model");
  };
  // Nothing listed yet: detecting, informative only.
  OverviewRow r = row_for(std::nullopt);
  EXPECT_EQ(r.label, "Detecting agents…");
  EXPECT_EQ(r.click, OverviewClick::None);
  EXPECT_TRUE(r.trailing.empty());
  // The entry under no device is this device's. It holds either an error text or a list of agents;
  // here the text stands for a failed listing.
  f.state.agents[std::nullopt] = std::string("spawn failed");
  r = row_for(std::nullopt);
  EXPECT_EQ(r.label, "Agents unavailable");
  EXPECT_EQ(r.tone, OverviewTone::Danger);
  EXPECT_EQ(r.lead_key, "circle-alert");

  zorbel::AgentInfo codex;
  codex.id = "codex";
  codex.available = true;
  f.state.agents[std::nullopt] = std::vector<zorbel::AgentInfo>{codex};
  // Codex can be used but nothing is enabled, so the row asks for enabling rather than installing.
  f.state.store.prefs.enabled_agents = {};
  EXPECT_EQ(row_for(std::nullopt).label, "Enable an agent first");
  EXPECT_EQ(row_for(std::nullopt).click, OverviewClick::OpenAgentSettings);
  codex.available = false;
  // The list holds a copy of `codex`, so the changed flag has to be stored again.
  f.state.agents[std::nullopt] = std::vector<zorbel::AgentInfo>{codex};
  EXPECT_EQ(row_for(std::nullopt).label, "Install a local agent first");
  // Same agent list, but seen from another panel device: the text no longer speaks of a local
  // agent.
  EXPECT_EQ(row_for(std::string("far")).label, "No agent installed");

  zorbel::AgentInfo claude;
  claude.id = "claude";
  claude.available = true;
  // Now the thread's own agent is listed and enabled, so the row shows the thread's model in the
  // label and its effort as muted detail.
  f.state.agents[std::nullopt] = std::vector<zorbel::AgentInfo>{claude};
  f.state.store.prefs.enabled_agents = {"claude"};
  r = row_for(std::nullopt);
  EXPECT_EQ(r.lead, OverviewLead::AgentIcon);
  EXPECT_EQ(r.label, "Claude Code · opus");
  EXPECT_EQ(r.detail, "High");
  EXPECT_EQ(r.click, OverviewClick::OpenModelPicker);
  // A busy thread's row is inert until the turn ends.
  f.state.running.insert(1);
  r = row_for(std::nullopt);
  EXPECT_TRUE(r.inert);
  EXPECT_EQ(r.click, OverviewClick::None);
}

// Calls overview_picker_choice directly; no page is built. One agent, claude, is available and
// enabled throughout.
TEST(OverviewPage, ThePickerOpensOnTheThreadsOwnChoiceAndNeverForACloudBot) {
  Fixture f;
  f.bot("b");
  core::Bot& cloud = f.bot("c");
  cloud.cloud = core::CloudAgent{"brindlow", "a1", ""};
  f.sync_bots();
  zorbel::AgentInfo claude;
  claude.id = "claude";
  claude.available = true;
  f.state.agents[std::nullopt] = std::vector<zorbel::AgentInfo>{claude};
  f.state.store.prefs.enabled_agents = {"claude"};
  core::Thread& plain = f.thread(1);
  // Agent, model and effort are all set, and all three come back in the first case.
  plain.model = "opus";
  plain.effort = "high";
  core::Thread& bot = f.thread(2);
  // Has a model but no effort, and the expected choice leaves the effort empty too.
  bot.bot = "b";
  bot.model = "sonnet";
  // The bot's own agent is not here: another one answers, on its default.
  core::Thread& other = f.thread(3);
  other.bot = "b";
  other.agent = "gemini";
  other.model = "pro";
  // Neither a model nor an effort is carried over from gemini to claude, since the expected choice
  // has both empty.
  f.thread(4).bot = "c";
  // A thread without an agent has nothing to open the picker on.
  f.thread(5).agent.clear();
  struct Case {
    std::optional<uint64_t> thread;
    std::optional<OverviewPickerChoice> want;
  };
  // Thread 4 belongs to the cloud bot, so it gets no choice although an agent is ready.
  const std::vector<Case> cases = {
      {1, OverviewPickerChoice{"claude", "opus", "high"}},
      {2, OverviewPickerChoice{"claude", "sonnet", std::nullopt}},
      {3, OverviewPickerChoice{"claude", std::nullopt, std::nullopt}},
      {4, std::nullopt},
      {5, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(overview_picker_choice(f.state, c.thread), c.want) << *c.thread;
}

// Covers the group page's names, count, shared access and title over different mixes of known and
// unknown members.
TEST(OverviewPage, GroupMembersAccessAndTitle) {
  struct Case {
    std::vector<std::string> members;
    // Only these bots get a record. Members not listed here remain ids that the state cannot
    // resolve.
    std::vector<std::pair<std::string, std::string>> known;  // bot, access
    bool group_known;
    std::string names;
    std::string count;
    std::string access;
    std::string access_icon;
  };
  // In the first case the two known bots agree on "edit", yet the third is unknown, so the row
  // says "Permissions by member". The pair with "ask" and "ask" shares its access, the pair with
  // "ask" and "edit" does not, and an empty group has none to share.
  const std::vector<Case> cases = {
      {{"a", "b", "c", "d", "e"}, {{"a", "edit"}, {"b", "edit"}}, true, "Bot a, Bot b", "and others (5 members)",
       "Permissions by member", "shield"},
      {{"a"}, {{"a", "edit"}}, true, "Bot a", "1 member", "Auto edit", "file-pen"},
      {{"ghost"}, {}, true, "", "1 member", "Permissions by member", "shield"},
      {{"a", "b"}, {{"a", "ask"}, {"b", "ask"}}, false, "Bot a, Bot b", "2 members", "Ask first",
       "shield-question-mark"},
      {{"a", "b"}, {{"a", "ask"}, {"b", "edit"}}, true, "Bot a, Bot b", "2 members", "Permissions by member",
       "shield"},
      {{}, {}, true, "", "0 members", "Permissions by member", "shield"},
  };
  for (const Case& c : cases) {
    Fixture f;
    // The parsed access is dereferenced unchecked, so the table may hold only valid access texts.
    for (const auto& [id, access] : c.known) f.bot(id, *core::parse_access_level(access));
    if (c.group_known) f.group("g", c.members);
    core::Thread& t = f.thread(7);
    t.title = "Old title";
    // The chat names group "g" in every case, even where no record was added. That is what makes
    // the title fall back to the thread's.
    t.group = Fixture::chat(c.members, std::string("g"));
    f.in.selected_thread = 7;
    const OverviewPage p = f.page();
    const OverviewRow* members = find(p, "overview-group-members");
    EXPECT_EQ(members->label, c.names);
    EXPECT_EQ(members->detail, c.count);
    EXPECT_EQ(find(p, "overview-group-access")->label, c.access);
    EXPECT_EQ(find(p, "overview-group-access")->lead_key, c.access_icon);
    const OverviewRow* g = find(p, "overview-group");
    EXPECT_EQ(g->label, c.group_known ? "Group g" : "Old title");
    EXPECT_EQ(g->click, c.group_known ? OverviewClick::OpenGroupDialog : OverviewClick::None);
  }
}

// Both bots have "edit", so any difference in the group's access has to come from a member's
// thread.
TEST(OverviewPage, AMemberThreadsOwnAccessCounts) {
  Fixture f;
  f.bot("a", core::AccessLevel::edit);
  f.bot("b", core::AccessLevel::edit);
  // Added first, which is why threads.front() below refers to this thread.
  f.thread(11).access = core::AccessLevel::read_only;
  codec::Value members = codec::Value::object();
  // The id has to be an unsigned number: group_member_access ignores other types and would use the
  // bot's access.
  members.set("b", codec::Value(uint64_t{11}));
  f.thread(7).group = Fixture::chat({"a", "b"}, std::nullopt, std::move(members));
  f.in.selected_thread = 7;
  // Bot a gives "edit" through its record and bot b "read_only" through thread 11, so no access is
  // shared.
  EXPECT_EQ(find(f.page(), "overview-group-access")->label, "Permissions by member");
  // Raises the thread to "edit". Now thread and record agree, and the row names the access.
  f.state.store.threads.front().access = core::AccessLevel::edit;
  EXPECT_EQ(find(f.page(), "overview-group-access")->label, "Auto edit");
  // Without a folder of the window's own, the group's folder row only informs.
  EXPECT_EQ(find(f.page(), "overview-bot-folder")->click, OverviewClick::None);
  EXPECT_EQ(find(f.page(), "overview-bot-folder")->label, "workspace");
  f.in.own_folder = true;
  EXPECT_EQ(find(f.page(), "overview-bot-folder")->click, OverviewClick::ShowFolderSurface);
}

// Covers the project, folder, branch and diff rows for matching, missing and mismatched git facts.
TEST(OverviewPage, ProjectRowsFollowTheFolderAndItsGitFacts) {
  struct Case {
    std::optional<std::string> project;
    std::optional<std::string> folder;
    std::optional<OverviewGit> git;
    std::string worktree;  // empty: no row
    std::string branch;
    std::string diff;  // empty: no row
  };
  // The trailing slash is deliberate: the facts must still match the folder "/w/app".
  const OverviewGit repo_main{std::nullopt, "/w/app/", true, "main", 12};
  // A missing branch name and the literal "HEAD" in the next value are two forms of the same
  // detached state.
  const OverviewGit detached{std::nullopt, "/w/app", true, std::nullopt, 0};
  const OverviewGit literal_head{std::nullopt, "/w/app", true, "HEAD", 1};
  const OverviewGit plain{std::nullopt, "/w/app", false, std::nullopt, 0};
  // Differs from the window's location only in its device, while path and branch look right.
  const OverviewGit other_device{std::string("far"), "/w/app", true, "main", 3};
  // The second case has a folder other than the project's, which makes it a worktree. The last has
  // no folder at all: its worktree row is missing and its branch row offers just the terminal
  // instead of "Loading…".
  const std::vector<Case> cases = {
      {"/w/app", "/w/app", repo_main, "Current folder", "main", "Diff (12)"},
      {"/w/app", "/w/app-wt", std::nullopt, "Worktree", "Loading…", ""},
      {std::nullopt, "/w/app", detached, "No project", "Detached HEAD", "Diff (0)"},
      {"/w/app", "/w/app", literal_head, "Current folder", "Detached HEAD", "Diff (1)"},
      {"/w/app", "/w/app", plain, "Current folder", "Terminal", ""},
      // Facts of another device are stale for this location.
      {"/w/app", "/w/app", other_device, "Current folder", "Loading…", ""},
      {std::nullopt, std::nullopt, std::nullopt, "", "Terminal", ""},
  };
  for (const Case& c : cases) {
    Fixture f;
    if (c.project) f.in.project_folder = *c.project;
    if (c.folder) f.in.folder = *c.folder;
    f.in.git = c.git;
    const OverviewPage p = f.page();
    const OverviewRow* wt = find(p, "overview-worktree");
    // A missing row reads as an empty string here, so the same check covers both the label and the
    // absence.
    EXPECT_EQ(wt ? wt->label : std::string(), c.worktree);
    EXPECT_EQ(find(p, "overview-branch")->label, c.branch);
    EXPECT_EQ(find(p, "overview-branch")->click, OverviewClick::ShowTerminal);
    const OverviewRow* diff = find(p, "overview-diff");
    EXPECT_EQ(diff ? diff->label : std::string(), c.diff);
    // The project row depends on the project folder alone, whatever the git facts say.
    EXPECT_EQ(find(p, "overview-project") != nullptr, c.project.has_value());
  }
}

// Checks the text and the 80 % limit on the function itself, then once more through a page.
TEST(OverviewPage, ContextTextAndItsWarning) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct Case {
    uint64_t tokens;
    std::optional<uint64_t> window;
    std::string text;
    bool warn;
  };
  // 79999 of 100000 is displayed as 80k but does not warn, since the limit is tested on the exact
  // counts and not on the rounded text. A window of 0 behaves like no window.
  const std::vector<Case> cases = {
      {1234, 200000, "Context 1.2k / 200k", false},
      {160000, 200000, "Context 160k / 200k", true},
      {80000, 100000, "Context 80k / 100k", true},
      {79999, 100000, "Context 80k / 100k", false},
      {1234, 0, "Context 1.2k", false},
      {1234, std::nullopt, "Context 1.2k", false},
      // Both products saturate instead of wrapping.
      {kMax, kMax, "Context " + core::format_count_compact(kMax) + " / " + core::format_count_compact(kMax), true},
      {kMax / 9, kMax, "", true},
  };
  for (const Case& c : cases) {
    const auto [text, warn] = overview_context_text({c.tokens, c.window});
    // An empty text in the table means that only the warning is checked.
    if (!c.text.empty()) {
      EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(warn, c.warn) << c.tokens;
  }
  Fixture f;
  // Exactly 80 % of the window, the smallest count that warns for this size.
  f.thread(1).context = core::ContextUsage{160000, 200000};
  f.in.selected_thread = 1;
  const OverviewPage p = f.page();
  const OverviewRow* row = find(p, "overview-context");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->tone, OverviewTone::Warning);
}

// Shows which tasks belong to a thread: those aimed at its bot and those aimed at the thread
// itself.
TEST(OverviewPage, TasksOfTheThreadInStateOrderWithTheirSwitchState) {
  Fixture f;
  f.bot("b");
  f.thread(1).bot = "b";
  f.thread(2);
  // Aims a task either at a bot by its id, with thread 0, or at a thread by number, with an empty
  // id.
  auto task = [&](std::string id, core::Target::Kind kind, std::string target, uint64_t thread, bool enabled) {
    core::ScheduledTask t;
    t.id = id;
    t.title = "Task " + id;
    t.enabled = enabled;
    t.schedule.kind = core::ScheduleKind::Cron;
    t.schedule.expr = "0 9 * * *";
    t.target.kind = kind;
    t.target.id = std::move(target);
    t.target.thread = thread;
    t.last_status = core::RunStatus::Failed;
    f.state.store.tasks.push_back(t);
  };
  task("t1", core::Target::Kind::Bot, "b", 0, true);
  // Belongs to the other thread, so it has to be filtered out.
  task("t2", core::Target::Kind::Thread, "", 2, true);
  // Switched off but still listed, with "Paused" in place of a next run.
  task("t3", core::Target::Kind::Thread, "", 1, false);
  f.in.selected_thread = 1;
  const OverviewPage p = f.page();
  // An assertion rather than an expectation, because the lines below dereference the section.
  ASSERT_TRUE(p.tasks);
  ASSERT_EQ(p.tasks->rows.size(), 2u);
  EXPECT_EQ(p.tasks->rows[0].id, "t1");
  EXPECT_EQ(p.tasks->rows[1].id, "t3");
  EXPECT_FALSE(p.tasks->rows[1].enabled);
  EXPECT_NE(p.tasks->rows[1].next_run.find("Paused"), std::string::npos) << p.tasks->rows[1].next_run;
  EXPECT_EQ(p.tasks->rows[0].last_status, core::RunStatus::Failed);
  // A thread without tasks has no section at all.
  f.state.store.tasks.clear();
  EXPECT_FALSE(f.page().tasks);
  // The action is a tagged array holding the task's id and the wanted switch state.
  EXPECT_EQ(enable_task_action("t3", true), codec::parse_value(R"({"EnableTask":["t3",true]})").value());
}

// Checks overview_im_target on bare rows, covering bots, groups and rows that lead nowhere.
TEST(OverviewPage, IMChannelRowsNameTheirBotOrGroupAndItsDevice) {
  Fixture f;
  core::Bot& far = f.bot("far");
  far.device = "box";
  f.sync_bots();
  f.group("g", {"far"});
  core::Thread& grouped = f.thread(1);
  grouped.group = Fixture::chat({"far"}, "g");
  // The group's device is expected from the thread's machine, while a bot's comes from its own
  // record.
  grouped.machine = "box";
  // The group record is gone: the chat's title names it.
  f.thread(2).group = Fixture::chat({"far"}, "gone");
  // A bot's own chat carries no group id.
  f.thread(3).group = Fixture::chat({"far"}, std::nullopt);
  // Sets only the click and the argument, which are enough to name a target; id and label stay
  // empty.
  auto im = [](OverviewClick click, std::string arg) {
    OverviewRow r;
    r.click = click;
    r.arg = std::move(arg);
    return r;
  };
  struct Case {
    OverviewRow row;
    std::optional<ImDialogTarget> want;
  };
  // A group row's argument is a thread id, while the target carries the group's id: "1" leads to
  // "g". Thread 2 still gives a target without a group record, because its chat names a group.
  // "1x" must not be read as thread 1, and a click of another kind gives none even with a known
  // bot.
  const std::vector<Case> cases = {
      {im(OverviewClick::OpenBotImChannels, "far"), ImDialogTarget{"bot", "far", "Bot far", "box"}},
      {im(OverviewClick::OpenBotImChannels, "none"), std::nullopt},
      {im(OverviewClick::OpenGroupImChannels, "1"), ImDialogTarget{"group", "g", "Group g", "box"}},
      {im(OverviewClick::OpenGroupImChannels, "2"), ImDialogTarget{"group", "gone", "thread 2", std::nullopt}},
      {im(OverviewClick::OpenGroupImChannels, "3"), std::nullopt},
      {im(OverviewClick::OpenGroupImChannels, "99"), std::nullopt},
      {im(OverviewClick::OpenGroupImChannels, "1x"), std::nullopt},
      {im(OverviewClick::OpenBotDialog, "far"), std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<ImDialogTarget> got = overview_im_target(f.state, c.row);
    // Stops if only one side has a target, so that after the next line both can be dereferenced.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.row.arg;
    if (!got) continue;
    EXPECT_EQ(got->kind, c.want->kind) << c.row.arg;
    EXPECT_EQ(got->id, c.want->id) << c.row.arg;
    EXPECT_EQ(got->name, c.want->name) << c.row.arg;
    EXPECT_EQ(got->device, c.want->device) << c.row.arg;
  }
}

}  // namespace
}  // namespace mirvane::desktop
