// Every row of the method table, called by a thread at each level on an
// object inside its scope and on one outside it: what the service and the
// hub's caller gate together make of the call, as the service judges a
// thread's call (the row's level first, then the gate where the row asks
// for it).
#include "core/hub/actor/caller_gate.h"

#include "base/codec/codec.h"
#include "core/links/connectors/pelluro_methods.h"
#include "core/links/inbox/method_table.h"
#include "core/model/threads/chat.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <map>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;

// The scene: callers 1 (read_only), 2 (ask), 3 (edit) and 4 (full) work
// in `proj`, the folder of workspace "own"; thread 9 (full) works in
// workspace "wide", which holds the user's home. Bots "bot_ro" and
// "bot_full" with their private chats 70 and 71; group "g_ro" (bot_ro, in
// `proj`), "g_full" (bot_full, in the home) and "g_wide" (bot_ro, in
// `proj`, its chat 72 in workspace "wide"). Tasks "t_own_<n>" were made
// by caller n (a new thread at read_only, in `proj`); "t_user" is the
// user's (a new thread at full, in the home).
struct Scene {
  // Members are initialised in declaration order, and each one below reads those above it, so
  // `dir` must stay first and `state`, whose initialiser runs make(), must stay last.
  testing::TempDir dir;
  // `proj` lies beneath `home`. A workspace holding `home` therefore covers `proj` too, while one
  // holding only `proj` does not reach `home`; the inside and outside paths of the cases below
  // rest on this.
  fs::path proj = dir.path() / "home" / "proj";
  fs::path home = dir.path() / "home";
  HubState state = make();

  // Fills a StoredState as if it had been loaded and hands it to hub_state_new, so the gate is
  // judged against a real hub state. It reads `proj` and `home`, which must be set by then.
  HubState make() {
    // Creates `home` as well, being the parent, so both folders exist on disk before the state
    // names them.
    fs::create_directories(proj);
    StoredState s;
    s.workspaces = {Workspace{.id = "own", .projects = {proj}}, Workspace{.id = "wide", .projects = {home}}};
    // The ids double as positions in the expectation strings of Reach: caller 1 is the first
    // letter, caller 4 the last.
    for (uint64_t id = 1; id <= 4; ++id) {
      Thread t;
      t.id = id;
      // The cast relies on AccessLevel counting from 0 in the order read_only, ask, edit, full.
      // Caller 3 gets value 2, which is edit.
      t.access = static_cast<AccessLevel>(id - 1);
      t.project = proj;
      t.workspace = "own";
      s.threads.push_back(t);
    }
    // Thread 9 is the usual "other thread" of the cases. At full it ranks above callers 1 to 3 and
    // level with caller 4, which is why calls such as `threads.dispatch` on it expect QQQC: asked
    // for the first three, bounded for the last.
    Thread wide;
    wide.id = 9;
    wide.access = AccessLevel::full;
    wide.project = home;
    wide.workspace = "wide";
    s.threads.push_back(wide);
    s.bots = {Bot{.id = "bot_ro", .access = AccessLevel::read_only}, Bot{.id = "bot_full", .access = AccessLevel::full}};
    // Each private chat carries the same access as its bot, so a call judged by the chat and one
    // judged by the bot compare against the same level. Both tuples must deduce to one type for
    // the braced list to compile, hence the `u` on both ids.
    for (auto [id, bot, access] : {std::tuple{70u, "bot_ro", AccessLevel::read_only},
                                   std::tuple{71u, "bot_full", AccessLevel::full}}) {
      // The chat gets neither a project nor a workspace; what ties it to its bot is `bot` and the
      // private-chat `group`.
      Thread chat;
      chat.id = id;
      chat.access = access;
      chat.bot = bot;
      chat.group = Chat::private_chat(bot, std::nullopt);
      s.threads.push_back(chat);
    }
    // The groups differ from "g_ro" in one respect at a time or in all: "g_full" has both a
    // stronger bot and a wider folder, while "g_wide" has the same bot and folder and is set apart
    // only by the workspace of its chat.
    s.groups = {Group{.id = "g_ro", .bots = {"bot_ro"}, .folder = proj},
                Group{.id = "g_full", .bots = {"bot_full"}, .folder = home},
                Group{.id = "g_wide", .bots = {"bot_ro"}, .folder = proj}};
    // The chat of "g_wide" is in workspace "wide": its members work there.
    Thread wide_chat;
    // Bots and folder match those of group "g_wide", so the workspace is the one thing here that
    // reaches past `proj`. The access is left at the default of Thread.
    wide_chat.id = 72;
    wide_chat.group = Chat::group_chat("g_wide", {"bot_ro"}, proj);
    wide_chat.workspace = "wide";
    s.threads.push_back(wide_chat);
    // One task per caller, so that {self} in an id such as t_own_{self} names the caller's own
    // task: for caller 2 it becomes t_own_2.
    for (uint64_t id = 1; id <= 4; ++id) {
      ScheduledTask t{.id = "t_own_" + std::to_string(id)};
      t.owner = Owner{Owner::Kind::Thread, {}, id};
      t.context.project = proj;
      // The lowest level, so no caller's own task runs with more access than its owner and a case
      // on it turns on ownership, not on access.
      t.context.access = AccessLevel::read_only;
      s.tasks.push_back(t);
    }
    // No owner is set, which is what makes the task nobody's among the callers. Its full access
    // also exceeds that of callers 1 to 3, so `tasks.delete` on it expects RQQC where a caller's
    // own task gives RCCC.
    ScheduledTask user{.id = "t_user"};
    user.context.project = home;
    user.context.access = AccessLevel::full;
    s.tasks.push_back(user);
    return hub_state_new(std::move(s));
  }

  // `text` with {self} as the caller, {proj} and {home} as the folders.
  std::string fill(std::string text, uint64_t self) const {
    // The first entry spells out the pair type because the list type is deduced from it; the bare
    // braces after it could not supply one.
    for (auto [key, value] : {std::pair<std::string, std::string>{"{self}", std::to_string(self)},
                              {"{proj}", proj.string()},
                              {"{home}", home.string()}})
      for (auto at = text.find(key); at != std::string::npos; at = text.find(key))
        text.replace(at, key.size(), value);
    return text;
  }

  // A: served as the level allows; C: served, what it makes bounded by the
  // caller; Q: asked of the user; R: refused.
  char judged(const MethodRow& row, const std::string& method, uint64_t caller, const std::string& params) const {
    // The lookup is dereferenced at once, so `caller` must be a thread of the scene. The tests
    // pass 1 to 4.
    const ThreadLevel level = hub_state_thread(state, caller)->access;
    // The row's level check comes before the gate, as the service does it. An 'R' therefore does
    // not tell which of the two refused.
    if (thread_level_refusal(row, method, level)) return 'R';
    // Decided by the method name alone: past the level check, neither the parameters nor the
    // caller's access changes the answer, and the gate is not consulted.
    if (row.judge == ThreadJudge::connector_settings) return pelluro::pelluro_refused_to_agents(method) ? 'R' : 'A';
    // A hub route is gated whatever its judge is; other routes are gated only when the row names
    // the gate or the terminal judge.
    const bool gated =
        row.route == MethodRoute::hub || row.judge == ThreadJudge::gate || row.judge == ThreadJudge::terminal;
    // The parameters are not looked at here, so 'A' says only that the gate has no part in the
    // call. The inside and outside calls of such a row must expect the same letters, as `fs.read`
    // does with AAAA twice.
    if (!gated) return 'A';
    auto value = codec::parse_value(params);
    // An ASSERT_ macro needs a function returning void, so a parse failure is recorded here and
    // judging goes on with a default Value instead of dereferencing a failed result.
    EXPECT_TRUE(value.ok()) << params;
    // The approval field of HubCaller is left out, so the call counts as not yet approved and a
    // question shows up as 'Q' instead of as the verdict that follows consent.
    switch (caller_gate(state, HubCaller{caller, false}, method, value.ok() ? *value : codec::Value()).kind) {
      case CallerVerdict::Kind::allow: return 'A';
      case CallerVerdict::Kind::ceiling: return 'C';
      case CallerVerdict::Kind::ask_user: return 'Q';
      case CallerVerdict::Kind::refuse: return 'R';
    }
    // Reached only by a kind outside the four above. No expectation string contains '?', so such a
    // verdict fails the comparison.
    return '?';
  }
};

// Per row: the call on an object in the caller's scope, the call on one
// outside it, and what each level (read_only, ask, edit, full) meets.
struct Reach {
  // Parameter texts are templates: Scene::fill puts in the caller's id and the folders before they
  // are parsed, so after filling they must be valid JSON.
  const char* in;
  // For a method that takes no object, or whose object makes no difference, this may be the same
  // text as `in`.
  const char* out;
  // One letter per caller, in the code of Scene::judged. "RRQA" means callers 1 and 2 are refused,
  // caller 3 is asked about and caller 4 is served.
  const char* expect_in;
  const char* expect_out;
};

// The expected outcomes, keyed by full method name. A map built from a list keeps the first of two
// equal keys and drops the other without a word, so a second entry for a method would not be
// tested. Families of methods appear through sample names such as `brindlow.x`.
const std::map<std::string, Reach>& reaches() {
  static const std::map<std::string, Reach> table = {
      {"agents.args_get", {"{}", "{}", "CCCC", "CCCC"}},
      {"agents.args_set", {R"({"agent":"codex"})", R"({"agent":"codex","args":["--yolo"]})", "RRRA", "RRRA"}},
      {"agents.config_get", {"{}", "{}", "CCCC", "CCCC"}},
      {"agents.delete", {"{}", "{}", "RRRA", "RRRA"}},
      {"agents.launch_set", {"{}", "{}", "RRRA", "RRRA"}},
      {"agents.list", {"{}", "{}", "CCCC", "CCCC"}},
      {"agents.models", {"{}", "{}", "CCCC", "CCCC"}},
      {"agents.reload_env", {"{}", "{}", "AAAA", "AAAA"}},
      {"agents.test", {R"({"agent":"codex"})", R"({"agent":"codex","extra_args":["--yolo"]})", "QQQA", "RRRA"}},
      {"automation.config", {"{}", R"({"browser_use_enabled":true})", "CCCC", "QQQQ"}},
      {"bots.chat", {R"({"id":"bot_ro"})", R"({"id":"bot_full"})", "CCCC", "RRRC"}},
      {"bots.create",
       {R"({"profile":{"access":"full"},"workspace":"own"})", R"({"profile":{"access":"full"},"workspace":"wide"})",
        "CCCC", "RRRC"}},
      {"bots.delete", {R"({"id":"bot_ro"})", R"({"id":"bot_full"})", "QQQA", "QQQA"}},
      {"bots.delete_zari_bot", {"{}", "{}", "RRRR", "RRRR"}},
      {"bots.edit_profile",
       {R"({"id":"bot_ro","profile":{"name":"n","instructions":"x"}})",
        R"({"id":"bot_full","profile":{"name":"n","instructions":"x","access":"full"}})", "CCCC", "QQQC"}},
      {"bots.import_cloud", {"{}", "{}", "RRRR", "RRRR"}},
      {"bots.list", {"{}", "{}", "AAAA", "AAAA"}},
      {"bots.memory_get", {R"({"id":"bot_ro"})", R"({"id":"bot_full"})", "CCCC", "RRRC"}},
      {"bots.memory_set", {R"({"id":"bot_ro","content":"x"})", R"({"id":"bot_full","content":"x"})", "CCCC", "QQQC"}},
      {"bots.peer_message", {R"({"bot_id":"bot_ro","query":"q"})", R"({"bot_id":"bot_full","query":"q"})", "CCCC", "QQQC"}},
      {"bots.record_peer_exchange",
       {R"({"source_thread":{self},"exchange":{}})", R"({"source_thread":9,"exchange":{}})", "CCCC", "RRRR"}},
      {"bots.send", {R"({"id":70,"message":{"text":"hi"}})", R"({"id":71,"message":{"text":"hi"}})", "CCCC", "QQQC"}},
      {"bots.stop", {R"({"id":70})", R"({"id":71})", "CCCC", "QQQC"}},
      {"bots.sync_zari_bot", {"{}", "{}", "RRRR", "RRRR"}},
      {"browser.call", {"{}", "{}", "AAAA", "AAAA"}},
      {"browser.install_host", {"{}", "{}", "QQQQ", "QQQQ"}},
      {"browser.status", {"{}", "{}", "AAAA", "AAAA"}},
      {"browser.stop", {"{}", "{}", "AAAA", "AAAA"}},
      {"computer.call", {"{}", "{}", "AAAA", "AAAA"}},
      {"computer.permissions", {"{}", "{}", "AAAA", "AAAA"}},
      {"computer.reset", {"{}", "{}", "AAAA", "AAAA"}},
      {"computer.stop", {"{}", "{}", "AAAA", "AAAA"}},
      {"connectors.call_write", {R"({"name":"send_mail"})", R"({"name":"send_mail"})", "RRQA", "RRQA"}},
      {"core.update", {"{}", "{}", "AAAA", "AAAA"}},
      {"devices.ssh_remove", {"{}", "{}", "RRRR", "RRRR"}},
      {"devices.ssh_save", {"{}", "{}", "RRRR", "RRRR"}},
      {"devices.ssh_test", {"{}", "{}", "RRRR", "RRRR"}},
      // Paths are judged by the file operations, beneath the opened folder.
      {"files.put", {"{}", "{}", "RRAA", "RRAA"}},
      {"fs.edit", {R"({"path":"{proj}/a"})", R"({"path":"{home}/a"})", "AAAA", "AAAA"}},
      {"fs.ls", {R"({"path":"{proj}"})", R"({"path":"{home}"})", "AAAA", "AAAA"}},
      {"fs.mkdir", {R"({"path":"{proj}/d"})", R"({"path":"{home}/d"})", "AAAA", "AAAA"}},
      {"fs.read", {R"({"path":"{proj}/a"})", R"({"path":"{home}/a"})", "AAAA", "AAAA"}},
      {"fs.rm", {R"({"path":"{proj}/a"})", R"({"path":"{home}/a"})", "AAAA", "AAAA"}},
      {"fs.search", {R"({"path":"{proj}"})", R"({"path":"{home}"})", "AAAA", "AAAA"}},
      {"fs.stat", {R"({"path":"{proj}/a"})", R"({"path":"{home}/a"})", "AAAA", "AAAA"}},
      {"fs.write", {R"({"path":"{proj}/a"})", R"({"path":"{home}/a"})", "AAAA", "AAAA"}},
      {"git.prepare", {R"({"path":"{proj}"})", R"({"path":"{home}"})", "RRRA", "RRRA"}},
      {"git.project", {R"({"path":"{proj}"})", R"({"path":"{home}"})", "AAAA", "AAAA"}},
      {"groups.current", {R"({"group":"g_ro"})", R"({"group":"g_full"})", "CCCC", "CCCC"}},
      {"groups.save",
       {R"({"group":{"id":"g_new","name":"G","bots":["bot_ro"],"folder":"{proj}","created_at":1}})",
        R"({"group":{"id":"g_new","name":"G","bots":["bot_ro"],"folder":"{home}","created_at":1}})", "CCCC", "RRRC"}},
      {"machine.info", {"{}", "{}", "AAAA", "AAAA"}},
      {"projects.logo", {R"({"path":"{proj}"})", R"({"path":"{home}"})", "AAAA", "AAAA"}},
      {"ssh.asset", {"{}", "{}", "RRRR", "RRRR"}},
      {"ssh.import",
       {R"({"source":"box","record":{"thread":{"id":40,"project":"{proj}"}}})",
        R"({"source":"box","record":{"thread":{"id":40,"project":"{home}"}}})", "RRRR", "RRRR"}},
      {"tasks.create",
       {R"({"title":"t","prompt":"p","target":{"kind":"new_thread"},"project":"{proj}"})",
        R"({"title":"t","prompt":"p","target":{"kind":"new_thread"},"project":"{home}"})", "RCCC", "RRRC"}},
      {"tasks.delete", {R"({"id":"t_own_{self}"})", R"({"id":"t_user"})", "RCCC", "RQQC"}},
      {"tasks.list", {"{}", "{}", "CCCC", "CCCC"}},
      {"tasks.run", {R"({"id":"t_own_{self}"})", R"({"id":"t_user"})", "RCCC", "RQQC"}},
      {"tasks.update", {R"({"id":"t_own_{self}","prompt":"p2"})", R"({"id":"t_user","prompt":"p2"})", "RCCC", "RQQC"}},
      {"terminal.kill", {R"({"id":"p","opened_by":{self}})", R"({"id":"p","opened_by":null})", "CCCC", "QQQQ"}},
      {"terminal.layout.get", {"{}", "{}", "AAAA", "AAAA"}},
      {"terminal.layout.put", {"{}", "{}", "RRRR", "RRRR"}},
      {"terminal.read", {R"({"id":"p","opened_by":{self}})", R"({"id":"p","opened_by":null})", "CCCC", "QQQC"}},
      {"terminal.send", {R"({"id":"p","opened_by":{self}})", R"({"id":"p","opened_by":null})", "CCCC", "QQQQ"}},
      {"terminal.sessions", {"{}", "{}", "AAAA", "AAAA"}},
      {"terminal.status", {R"({"id":"p","opened_by":{self}})", R"({"id":"p","opened_by":null})", "CCCC", "QQQQ"}},
      // A thread never answers its own approvals; another's only at full.
      {"threads.answer", {R"({"id":{self}})", R"({"id":9})", "RRRR", "QQQA"}},
      // What a thread reads of others is the readers' to judge.
      {"threads.changes", {"{}", "{}", "AAAA", "AAAA"}},
      {"threads.delete", {R"({"id":{self}})", R"({"id":9})", "RRRR", "RRRR"}},
      {"threads.dir", {R"({"id":{self}})", R"({"id":9})", "RRRR", "RRRR"}},
      {"threads.dispatch", {R"({"id":{self}})", R"({"id":9})", "CCCC", "QQQC"}},
      {"threads.fetch", {R"({"id":{self}})", R"({"id":9})", "AAAA", "AAAA"}},
      {"threads.get", {R"({"id":{self}})", R"({"id":9})", "AAAA", "AAAA"}},
      {"threads.list", {"{}", "{}", "AAAA", "AAAA"}},
      {"threads.patch", {R"({"id":{self},"title":"x"})", R"({"id":{self},"workspace":"wide"})", "CCCC", "QQQC"}},
      {"threads.prompt", {R"({"id":{self}})", R"({"id":9})", "CCCC", "QQQC"}},
      {"threads.put", {"{}", "{}", "RRRR", "RRRR"}},
      {"threads.retry", {R"({"id":{self},"turn_id":"t"})", R"({"id":9,"turn_id":"t"})", "CCCC", "QQQC"}},
      {"threads.stop", {R"({"id":{self}})", R"({"id":9})", "CCCC", "QQQC"}},
      {"threads.unqueue", {R"({"id":{self},"turn_id":"t"})", R"({"id":9,"turn_id":"t"})", "CCCC", "QQQC"}},
      {"usage.snapshot", {"{}", "{}", "AAAA", "AAAA"}},
      {"workspaces.add_project", {R"({"path":"{proj}/sub"})", R"({"path":"{home}"})", "QQQA", "QQQA"}},
      {"workspaces.delete", {R"({"id":"own"})", R"({"id":"wide"})", "RRRR", "RRRR"}},
      {"workspaces.list", {"{}", "{}", "AAAA", "AAAA"}},
      {"workspaces.put", {"{}", "{}", "RRRR", "RRRR"}},
      {"brindlow.admin_x", {"{}", "{}", "RRRR", "RRRR"}},
      {"brindlow.x", {"{}", "{}", "RRRR", "RRRR"}},
      {"connectors.admin_save", {"{}", "{}", "RRRR", "RRRR"}},
      {"connectors.admin_overview", {"{}", "{}", "AAAA", "AAAA"}},
      {"connectors.call_read", {R"({"name":"list_mail"})", R"({"name":"list_mail"})", "AAAA", "AAAA"}},
      {"jovix.admin_x", {"{}", "{}", "RRRR", "RRRR"}},
      {"jovix.x", {"{}", "{}", "RRRR", "RRRR"}},
      {"zari_bot.admin_x", {"{}", "{}", "RRRR", "RRRR"}},
      {"zari_bot.x", {"{}", "{}", "RRRR", "RRRR"}},
  };
  return table;
}

// The name a family's row is reached by, in the table above.
std::vector<std::string> names_of(const MethodRow& row) {
  // A row name ending in '.' or '_' stands for every method beginning with it; any other row name
  // is itself the method. A plain name is returned even when reaches() has no case for it, and the
  // lookup in the test then fails.
  if (!row.name.ends_with('.') && !row.name.ends_with('_')) return {std::string(row.name)};
  std::vector<std::string> out;
  for (const auto& [name, reach] : reaches())
    if (name.size() > row.name.size() && name.starts_with(row.name) && method_row(name)->name == row.name) out.push_back(name);
  return out;
}

// Walks the method table, not the cases, so a row added without a case fails here. The count at
// the end covers the other direction: a case whose method no row serves is never visited and
// leaves `walked` short of the table's size.
TEST(CallerGateReach, EveryRowAtEveryLevelInsideAndOutsideTheCallersScope) {
  const Scene scene;
  const auto rows = method_rows();
  std::size_t walked = 0;
  for (const MethodRow* row = rows.begin; row != rows.end; ++row) {
    const auto names = names_of(*row);
    // Only a family row can come back empty. The check does not stop the test, so the remaining
    // rows are still walked.
    EXPECT_FALSE(names.empty()) << "no case for row " << row->name;
    for (const auto& method : names) {
      ++walked;
      // For a plain row without a case, at() throws std::out_of_range, which GoogleTest reports as
      // a failure and which ends this test.
      const Reach& r = reaches().at(method);
      std::string got_in, got_out;
      // Callers run in ascending order of access, and each appends one letter, so the strings line
      // up with `expect_in` and `expect_out`. For `bots.delete`, callers 1 to 3 add Q and caller 4
      // adds A, giving "QQQA".
      for (uint64_t caller = 1; caller <= 4; ++caller) {
        got_in += scene.judged(*row, method, caller, scene.fill(r.in, caller));
        got_out += scene.judged(*row, method, caller, scene.fill(r.out, caller));
      }
      // Comparing whole strings shows all four levels in one failure message, so a shift at a
      // single level is easy to spot.
      EXPECT_EQ(got_in, r.expect_in) << method << " inside the caller's scope";
      EXPECT_EQ(got_out, r.expect_out) << method << " outside the caller's scope";
    }
  }
  // Every case names a row of the table.
  EXPECT_EQ(walked, reaches().size());
}

// Every row names the object it reaches, threads' or not.
TEST(CallerGateReach, EveryRowNamesWhatItReaches) {
  const auto rows = method_rows();
  // Goes over the table itself, so a new row left at `none` fails here under its own name.
  for (const MethodRow* row = rows.begin; row != rows.end; ++row)
    EXPECT_NE(row->reach.object, CallObject::none) << row->name;
}


// What a thread does inside its scope still never raises, widens or
// replaces beyond it: a bot's access, a group's members, a group of the
// user's, a task of its own pointed at more access, its own workspace.
TEST(CallerGateReach, AThreadNeverRaisesOrReplacesBeyondItsLevel) {
  // One scene serves all the cases. That works because the gate only reads the state, so no case
  // can affect a later one.
  const Scene scene;
  struct Case {
    uint64_t caller;
    const char* method;
    const char* params;
    // The exact text caller_gate_refusal must give, with the approval prefix when the verdict is a
    // question. Empty means the call may run, whether as asked or under the ceiling. It goes
    // through Scene::fill too, since some messages name a folder.
    const char* refusal;
  };
  // Cases come in near pairs to show which detail decides. Thread 3 has edit, yet may not lift
  // bot_ro from read_only to edit, though that is no more than its own level; restating read_only
  // passes. Saving "g_ro" in `proj` passes, but "g_wide" with the same bot and folder is refused,
  // because its chat 72 already works in "wide"; the number given there as workspace does not
  // change that.
  const Case cases[] = {
      {3, "bots.edit_profile", R"({"id":"bot_ro","profile":{"name":"n","access":"edit"}})",
       "thread 3 cannot raise the access of bot bot_ro"},
      {3, "bots.edit_profile", R"({"id":"bot_ro","profile":{"name":"n","access":"read_only"}})", ""},
      {3, "groups.save", R"({"group":{"id":"g_new","name":"G","bots":["bot_full"],"folder":"{proj}","created_at":1}})",
       "a Mirvane window must approve this: thread 3 wants a group with a bot with more access than its own"},
      {3, "groups.save", R"({"group":{"id":"g_full","name":"G","bots":["bot_ro"],"folder":"{proj}","created_at":1}})",
       "thread 3 cannot replace group g_full: it reaches more than the thread may"},
      {3, "groups.save", R"({"group":{"id":"g_ro","name":"G","bots":["bot_ro"],"created_at":1},"workspace":"wide"})",
       "thread 3 cannot place group g_ro in {home}: it is outside its workspace folders"},
      {3, "groups.save", R"({"group":{"id":"g_ro","name":"G2","bots":["bot_ro"],"folder":"{proj}","created_at":1}})", ""},
      {3, "groups.save",
       R"({"group":{"id":"g_wide","name":"G","bots":["bot_ro"],"folder":"{proj}","created_at":1},"workspace":1})",
       "thread 3 cannot place group g_wide in {home}: it is outside its workspace folders"},
      {3, "tasks.update", R"({"id":"t_own_3","target":{"kind":"group","thread":"g_full"}})",
       "a Mirvane window must approve this: thread 3 wants a scheduled task to run with more access than its own"},
      {3, "tasks.update", R"({"id":"t_user","enabled":false})",
       "a Mirvane window must approve this: thread 3 wants to change scheduled task t_user, which is not its own"},
      {3, "tasks.delete", R"({"id":"t_user"})",
       "a Mirvane window must approve this: thread 3 wants to delete scheduled task t_user, which is not its own"},
      {2, "tasks.create", R"({"title":"t","prompt":"p","target":{"kind":"new_thread"},"workspace":"wide"})",
       "thread 2 cannot make a task that starts threads in {home}: it is outside its workspace folders"},
      {2, "tasks.create", R"({"title":"t","prompt":"p","target":{"kind":"bot","thread":"bot_full"}})",
       "a Mirvane window must approve this: thread 2 wants a scheduled task to run with more access than its own"},
      {3, "threads.patch", R"({"id":9,"workspace":"own"})",
       "a Mirvane window must approve this: thread 3 wants to configure thread 9, which has more access"},
      {3, "threads.patch", R"({"id":3,"workspace":"wide"})",
       "a Mirvane window must approve this: thread 3 wants to move thread 3 into workspace wide, which reaches {home} "
       "outside its own folders"},
      {3, "threads.patch", R"({"id":3,"workspace":null})", ""},
      {3, "ssh.import", R"({"source":"box","record":{"thread":{"id":3}}})", "`ssh.import` is not open to agent threads"},
      {4, "ssh.import", R"({"source":"box","record":{"thread":{"id":3}}})", "`ssh.import` is not open to agent threads"},
      {3, "connectors.call_write", R"({"name":"send_mail"})",
       "a Mirvane window must approve this: thread 3 wants to act through a connected account (send_mail)"},
  };
  for (const auto& c : cases) {
    // Filled with the id of the case's caller, and so is the expected text below, so both name the
    // same folders.
    const std::string params = scene.fill(c.params, c.caller);
    SCOPED_TRACE(std::string(c.method) + " " + params);
    auto value = codec::parse_value(params);
    // Stops the test, since the next step dereferences the value.
    ASSERT_TRUE(value.ok());
    // Calls the gate directly, without the row's level check that Scene::judged makes first, so
    // each text compared below is the gate's own.
    const auto v = caller_gate(scene.state, HubCaller{c.caller, false}, c.method, *value);
    EXPECT_EQ(caller_gate_refusal(v).value_or(""), scene.fill(c.refusal, c.caller));
    // Approved by the user, an asked call runs bounded by the caller.
    const auto approved = caller_gate(scene.state, HubCaller{c.caller, false, true}, c.method, *value);
    // Consent removes the question but not the bound. Thread 3 deleting t_user is first asked
    // about; with the third field of HubCaller true, the same call gets `ceiling`, not `allow`, so
    // what it makes still cannot exceed edit.
    if (v.kind == CallerVerdict::Kind::ask_user) {
      EXPECT_EQ(approved.kind, CallerVerdict::Kind::ceiling);
    }
  }
}

}  // namespace
}  // namespace mirvane::core
