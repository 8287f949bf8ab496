/*
 * Calls the "tasks." methods by name with JSON parameters on a hub built from a fixed set of
 * threads, bots and groups, and compares the reply or the exact error text with what is expected.
 * The tests then read the hub's state, and in some cases the SQLite tables, to see what the call
 * left behind. The calling thread is passed beside the parameters; a default caller stands for the
 * user. Since the error texts and the JSON key order are compared literally, rewording a message
 * or reordering a reply breaks these tests.
 */
#include "core/hub/tasks/methods_tasks.h"

#include "core/model/db/task_store.h"
#include "core/hub/tasks/hub_task_runs.h"
#include "core/hub/actor/hub_test_support.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::HubFixture;

// The default access "edit" matters to later tests: it is the ceiling that a task made by such a
// thread is measured against. The id also shapes title and folder, so thread 3 is "t3" in
// /work/p3.
Thread thread(uint64_t id, std::string access = "edit") {
  Thread t;
  t.id = id;
  t.title = "t" + std::to_string(id);
  t.agent = "codex";
  t.access = stored_access_level(access);
  t.project = "/work/p" + std::to_string(id);
  t.items = {AssistantItem{"hello"}};
  return t;
}

// The access "ask" lies below the threads' "edit", which lets a test tell whether a task took its
// access from the bot or from the caller. Without a device the bot is local; with one it counts as
// a bot elsewhere.
Bot bot(std::string id, std::optional<std::string> device = std::nullopt) {
  return Bot{.id = std::move(id), .name = "B", .agent = "claude", .model = "m1", .access = AccessLevel::ask,
             .folder = "/bots/x", .device = std::move(device)};
}

// The group's id sits inside the chat's JSON value under "group", not in a field of its own. It
// has to equal the id of a Group in the store for the two to belong together.
Chat chat_of_group(std::string group) {
  Chat c;
  c.value.set("group", codec::Value(std::move(group)));
  return c;
}

// A store with threads of every role: a plain one (1), a read-only one
// (2), one on another device (3), a bot's private chat (4) with a member
// (5), a group chat (6) with a member (7).
StoredState roles_store() {
  // Indexes run one below the ids: threads[2] is thread 3 and threads[5] is thread 6. The
  // member_of fields hold ids, not indexes, so threads[4] with member_of 4 is thread 5 under
  // thread 4. Inserting a thread in the middle would silently give these roles to other threads.
  StoredState s;
  // The order counts: a task made without a calling thread is expected to take the first agent,
  // "gemini".
  s.prefs.enabled_agents = {"gemini", "claude"};
  s.threads = {thread(1), thread(2, "read_only"), thread(3), thread(4), thread(5), thread(6),
               thread(7)};
  s.threads[2].machine = "peer:x";
  s.threads[3].bot = "bot_a";
  s.threads[3].group = Chat{};
  s.threads[4].member_of = 4;
  s.threads[4].bot = "bot_a";
  s.threads[5].group = chat_of_group("g1");
  s.threads[6].member_of = 6;
  s.threads[6].bot = "bot_a";
  s.bots = {bot("bot_a"), bot("bot_far", "peer:x")};
  s.groups = {Group{.id = "g1", .name = "G", .bots = {"bot_a"}}};
  return s;
}

// Gives "<absent>" for a missing key and also for a value that is no string, so a null or a number
// reads the same as no key at all. Tests that must tell null from missing use find() directly.
std::string text(const codec::Value& v, std::string_view key) {
  const codec::Value* m = v.find(key);
  return m && m->is_string() ? m->as_string() : "<absent>";
}

// Counts the tasks in the hub's memory; the database is checked separately where a test needs it.
size_t task_count(HubFixture& f) {
  return f.read([](const HubState& s) { return s.store.tasks.size(); });
}

// One valid task is made first, so that the update cases with a real id get past the lookup and
// fail on the field under test. Everything after it must be refused and leave the count at one.
TEST(TaskMethods, BadInputGetsItsTextAndStoresNothing) {
  HubFixture f(roles_store());
  const std::string id = text(
      f.ok("tasks.create", R"({"title":"T","prompt":"P","schedule_kind":"every","schedule_expr":"1h"})"),
      "id");
  const size_t before = task_count(f);
  struct Case {
    const char* method;
    std::string params;
    std::string error;
  };
  // A fragment without braces, spliced into the objects below. Being a std::string, it also lets
  // the raw literals beside it be joined with +.
  const std::string sched = R"("kind":"every","expr":"1h")";
  // The create cases pin the order of the checks: title, prompt, schedule kind, expression. A
  // value of the wrong type counts as not given, so the id 7 yields "id is required" and the
  // prompt 5 yields "prompt cannot be empty". Among the schedules, 1m is 60 seconds and falls
  // below the 300 second minimum, "0 9 * *" has four cron fields instead of five, and "2 h" fails
  // because of its space.
  const Case cases[] = {
      {"tasks.create", R"({"prompt":"P",)" + sched + "}", "title is required"},
      {"tasks.create", R"({"title":"  ","prompt":"P",)" + sched + "}", "title is required"},
      {"tasks.create", R"({"title":"T",)" + sched + "}", "prompt is required"},
      {"tasks.create", R"({"title":"T","prompt":"P"})", "schedule kind is required (every, cron, or at)"},
      {"tasks.create", R"({"title":"T","prompt":"P","kind":"every"})", "schedule expression is required"},
      {"tasks.create", R"({"title":"T","prompt":"P","kind":"weekly","expr":"x"})",
       "invalid schedule kind 'weekly' (expected every, cron, or at)"},
      {"tasks.create", R"({"title":"T","prompt":"P","kind":"every","expr":"1m"})",
       "minimum interval is 5m (300s)"},
      {"tasks.create", R"({"title":"T","prompt":"P","schedule":{"kind":"cron","expr":"0 9 * *"}})",
       "That is not a cron expression like 0 9 * * 1-5."},
      {"tasks.create", R"({"title":"T","prompt":"P","kind":"at","expr":"2001-01-01 10:00"})",
       "one-time schedule must be in the future"},
      {"tasks.create", R"({"title":"T","prompt":"P",)" + sched + R"(,"target":{"kind":"planet"}})",
       "invalid target: unknown variant `planet`, expected one of `new_thread`, `thread`, `bot`, `group`"},
      {"tasks.create", R"({"title":"T","prompt":"P",)" + sched + R"(,"missed":"twice"})",
       "invalid missed policy: unknown variant `twice`, expected `once` or `skip`"},
      {"tasks.create", R"({"title":"T","prompt":"P",)" + sched + R"(,"target":{"kind":"thread","thread":99}})",
       "thread 99 not found"},
      // The destination is judged before the missed-run policy.
      {"tasks.create", R"({"title":"T","prompt":"P",)" + sched + R"(,"target":{"kind":"thread","thread":99},"missed":"twice"})",
       "thread 99 not found"},
      {"tasks.create", R"({"title":"T","prompt":"P",)" + sched + R"(,"target":{"kind":"thread","thread":3}})",
       "cannot bind a local task to a remote thread"},
      {"tasks.create", R"({"title":"T","prompt":"P",)" + sched + R"(,"target":{"kind":"bot","thread":"bot_far"}})",
       "bot bot_far not found"},
      {"tasks.create", R"({"title":"T","prompt":"P",)" + sched + R"(,"target":{"kind":"group","thread":"g9"}})",
       "group g9 not found"},
      {"tasks.update", R"({"title":"T"})", "id is required"},
      {"tasks.update", R"({"id":"  "})", "id is required"},
      {"tasks.update", R"({"id":"task_nope"})", "scheduled task task_nope not found"},
      {"tasks.update", R"({"id":")" + id + R"(","title":"   "})", "title cannot be empty"},
      {"tasks.update", R"({"id":")" + id + R"(","prompt":5})", "prompt cannot be empty"},
      {"tasks.update", R"({"id":")" + id + R"(","expr":"2 h"})",
       "invalid interval (use a duration like 5m, 30m, 2h, 1h30m)"},
      {"tasks.update", R"({"id":")" + id + R"(","missed":true})",
       "invalid missed policy: invalid type: boolean `true`, expected string or map"},
      {"tasks.delete", R"({})", "id is required"},
      {"tasks.delete", R"({"id":"task_nope"})", "scheduled task task_nope not found"},
      {"tasks.run", R"({"id":7})", "id is required"},
      {"tasks.run", R"({"id":"task_nope"})", "scheduled task task_nope not found"},
      {"tasks.list2", R"({})", "unknown method 'tasks.list2'"},
  };
  // The count is compared after each call and not once at the end, so a failure names the case
  // that stored or removed something.
  for (const auto& c : cases) {
    EXPECT_EQ(f.error(c.method, c.params), c.error) << c.method << " " << c.params;
    EXPECT_EQ(task_count(f), before) << c.params;
  }
  // The refused update left the task as it was.
  auto kept = f.read([&](const HubState& s) { return s.store.tasks.back(); });
  // back() is the task made at the top, since the count stayed at one. "T" and "1h" are the values
  // it was created with.
  EXPECT_EQ(kept.title, "T");
  EXPECT_EQ(kept.schedule.expr, "1h");
}

// First come the calls that are refused because of the thread they come from, then a table of the
// target, owner, freshness and access that a task gets by default from its caller.
TEST(TaskMethods, CallingThreadDecidesWhetherAndWhere) {
  HubFixture f(roles_store());
  const std::string base = R"("title":"T","prompt":"P","kind":"every","expr":"1h")";
  // A read-only thread changes no task; a named thread that does not exist
  // is refused like it, whether named by the caller or in `thread`.
  struct Refusal {
    HubCaller caller;
    std::string params;
    std::string error;
  };
  // The caller's own id and the `thread` parameter are two ways to name the calling thread, with
  // different errors: 42 as caller "does not exist", 42 as parameter is "not found". When both are
  // given they must agree, so caller 1 with thread 4 is a mismatch even though both threads exist.
  const Refusal refusals[] = {
      {{2, false}, "{" + base + "}", "this thread is read only"},
      {{}, R"({"thread":2,)" + base + "}", "this thread is read only"},
      {{}, R"({"thread":42,)" + base + "}", "thread 42 not found"},
      {{42, false}, "{" + base + "}", "the calling thread 42 does not exist"},
      {{1, false}, R"({"thread":4,)" + base + "}", "thread ID mismatch"},
  };
  for (const auto& r : refusals)
    EXPECT_EQ(f.error("tasks.create", r.params, r.caller), r.error) << r.params;
  // The thread is looked up before the task: the id "x" is unknown too, yet the error is about
  // thread 42.
  for (const char* m : {"tasks.list", "tasks.run", "tasks.delete", "tasks.update"})
    EXPECT_EQ(f.error(m, R"({"thread":42,"id":"x"})"), "thread 42 not found") << m;
  EXPECT_EQ(task_count(f), 0u);

  struct Where {
    std::optional<uint64_t> caller;
    // Further JSON members, appended to the base fragment inside the same object, so a non-empty
    // one has to begin with a comma.
    std::string extra;
    std::string target;
    std::string owner;
    // No row passes "fresh", so this is the default: true where the target is a bot, false for a
    // new thread, an existing thread and a group.
    bool fresh;
    // Compared for presence alone. Each row leaves it empty, so a context that carries a "machine"
    // key fails the test.
    std::optional<std::string> machine;
    std::string access;
  };
  // Access is capped by the caller: thread 1 has "edit", asks for "full" and gets "edit". Threads
  // 4 and 5 name no target and keep their own "edit", although bot_a has "ask"; the last row names
  // the bot as target and so gets the bot's "ask". The owner differs as well: members and private
  // chats of a bot own as that bot, while the group chat 6 itself owns as the user with its thread
  // id.
  const Where cases[] = {
      // The user: a new thread each run with the preferred agent and full
      // access.
      {std::nullopt, "", R"({"kind":"new_thread"})", R"({"kind":"user"})", false, std::nullopt, "full"},
      // A thread given as text or as -1 is no calling thread.
      {std::nullopt, R"(,"thread":"1")", R"({"kind":"new_thread"})", R"({"kind":"user"})", false,
       std::nullopt, "full"},
      {std::nullopt, R"(,"thread":-1)", R"({"kind":"new_thread"})", R"({"kind":"user"})", false,
       std::nullopt, "full"},
      // A plain thread continues itself, with at most its own access; the
      // task is the thread's.
      {1, "", R"({"kind":"thread","thread":1})", R"({"kind":"user","thread":1})", false, std::nullopt, "edit"},
      {1, R"(,"target":{"kind":"new_thread"},"access":"full")", R"({"kind":"new_thread"})",
       R"({"kind":"user","thread":1})", false, std::nullopt, "edit"},
      // A bot's private chat and its member talk to the bot, owned by it.
      {4, "", R"({"kind":"bot","thread":"bot_a"})", R"({"kind":"bot","id":"bot_a"})", true,
       std::nullopt, "edit"},
      {5, "", R"({"kind":"bot","thread":"bot_a"})", R"({"kind":"bot","id":"bot_a"})", true,
       std::nullopt, "edit"},
      // A group chat's member talks to the group, as its bot.
      {7, "", R"({"kind":"group","thread":"g1"})", R"({"kind":"bot","id":"bot_a"})", false,
       std::nullopt, "edit"},
      {6, "", R"({"kind":"group","thread":"g1"})", R"({"kind":"user","thread":6})", false, std::nullopt, "edit"},
      // A bot target takes the bot's settings (its access below the
      // caller's stays).
      {1, R"(,"target":{"kind":"bot","thread":"bot_a"})", R"({"kind":"bot","thread":"bot_a"})",
       R"({"kind":"user","thread":1})", true, std::nullopt, "ask"},
  };
  // The rows share one hub, so tasks pile up in it. That does no harm because each check reads the
  // reply of its own call.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra + " caller " + (c.caller ? std::to_string(*c.caller) : "-"));
    HubCaller caller{c.caller, false};
    auto v = f.ok("tasks.create", "{" + base + c.extra + "}", caller);
    ASSERT_TRUE(v.is_object());
    // Comparing the JSON text instead of single members also catches an extra key, such as a
    // thread id on an owner that should have none.
    EXPECT_EQ(codec::to_json(*v.find("target")).value(), c.target);
    EXPECT_EQ(codec::to_json(*v.find("owner")).value(), c.owner);
    EXPECT_EQ(v.find("fresh")->as_bool(), c.fresh);
    const codec::Value& ctx = *v.find("context");
    EXPECT_EQ(text(ctx, "access"), c.access);
    EXPECT_EQ(ctx.find("machine") != nullptr, c.machine.has_value());
  }
  // Without a calling thread the first enabled agent is taken.
  auto v = f.ok("tasks.create", "{" + base + "}");
  EXPECT_EQ(text(*v.find("context"), "agent"), "gemini");
}

// A calling thread never points a task at a thread, a bot or a group that
// runs with more access than its own: the user has to allow that.
TEST(TaskMethods, WiderTargetsNeedTheUser) {
  StoredState store = roles_store();
  // Each of the three targets added here reaches "full", one step beyond what thread 1 with "edit"
  // may hand out.
  store.threads.push_back(thread(8, "full"));
  store.bots.push_back(bot("bot_full"));
  store.bots.back().access = AccessLevel::full;
  // One member with full access is enough to make the group wider than the caller, although bot_a
  // in it has only "ask". Group g1, which holds bot_a alone, is accepted further down.
  store.groups.push_back(Group{.id = "g2", .name = "G2", .bots = {"bot_a", "bot_full"}});
  HubFixture f(std::move(store));
  const std::string base = R"("title":"T","prompt":"P","kind":"every","expr":"1h")";
  const std::string asked =
      "a Mirvane window must approve this: thread 1 wants a scheduled task to run with more "
      "access than its own";
  // Each target is tried twice, with thread 1 as the caller and with thread 1 named in the
  // parameters. Both ways must end in the same refusal, or the limit would depend on how the
  // thread was named.
  for (const char* target : {R"({"kind":"thread","thread":8})", R"({"kind":"bot","thread":"bot_full"})",
                             R"({"kind":"group","thread":"g2"})"}) {
    EXPECT_EQ(f.error("tasks.create", "{" + base + R"(,"target":)" + target + "}", {1, false}), asked)
        << target;
    EXPECT_EQ(f.error("tasks.create", "{" + base + R"(,"thread":1,"target":)" + target + "}"), asked)
        << target;
  }
  EXPECT_EQ(task_count(f), 0u);
  // Targets within the caller's access pass; the user may do anything.
  const std::string own =
      text(f.ok("tasks.create", "{" + base + R"(,"target":{"kind":"group","thread":"g1"})" + "}", {1, false}), "id");
  // No caller and no `thread` parameter, so this counts as the user's own call: the full-access
  // thread 8 is allowed as target and the task belongs to the user.
  const std::string id = text(f.ok("tasks.create", "{" + base + R"(,"target":{"kind":"thread","thread":8})" + "}"), "id");
  // The user's task is not the thread's to change, whatever it names.
  const std::string not_own =
      "a Mirvane window must approve this: thread 1 wants to change scheduled task " + id + ", which is not its own";
  // Ownership is judged before the new values. The second update points the task at thread 1
  // itself, a target that thread 1 may use, and is still refused because the task is not its own.
  EXPECT_EQ(f.error("tasks.update", R"({"id":")" + id + R"(","title":"X"})", {1, false}), not_own);
  EXPECT_EQ(f.error("tasks.update", R"({"id":")" + id + R"(","title":"X","target":{"kind":"thread","thread":1}})",
                    {1, false}),
            not_own);
  // Its own task it points at no wider target, and at itself freely.
  EXPECT_EQ(f.error("tasks.update", R"({"id":")" + own + R"(","target":{"kind":"thread","thread":8}})", {1, false}),
            asked);
  // "<ok>" is what the fixture's error() gives for a call that succeeded, so this line expects no
  // error. It moves the task from group g1 to the calling thread.
  EXPECT_EQ(f.error("tasks.update", R"({"id":")" + own + R"(","target":{"kind":"thread","thread":1}})", {1, false}),
            "<ok>");
  // The two tasks are `own` and `id`; neither the refused calls nor the update added one.
  EXPECT_EQ(task_count(f), 2u);
}

TEST(TaskMethods, CreateAnswersTheClientViewAndStoresTheTask) {
  HubFixture f(roles_store());
  // Title and prompt carry outer spaces to show that they are trimmed. The policy "once" is given
  // on purpose, because a cron task without one gets "skip".
  auto v = f.ok("tasks.create",
                R"({"title":"  Daily  ","prompt":" check ","schedule":{"kind":"cron","expr":"30 9 * * 1,3,5","timezone":"Europe/Berlin"},"enabled":false,"fresh":true,"missed":"once"})");
  std::vector<std::string> keys;
  for (const auto& m : v.as_object()) keys.push_back(m.key);
  // The keys are compared as a list, so their order is part of the expectation, and keys without a
  // value, such as next_run_at here, must still be present.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "prompt", "enabled", "schedule",
                                            "schedule_label", "missed", "owner", "target", "fresh",
                                            "context", "created_at", "next_run_at", "next_run_local",
                                            "last_run_at", "last_run_local", "last_status",
                                            "last_error", "last_thread", "run_count"}));
  EXPECT_EQ(text(v, "title"), "Daily");
  EXPECT_EQ(text(v, "prompt"), "check");
  // The label is built from the cron fields: minute 30 and hour 9 give 09:30, and the weekdays
  // 1,3,5 give Mon, Wed, Fri.
  EXPECT_EQ(text(v, "schedule_label"), "Mon, Wed, Fri at 09:30");
  EXPECT_EQ(text(v, "missed"), "once");
  EXPECT_FALSE(v.find("enabled")->as_bool());
  // A disabled task has no next run. The key is there with null, which is why find() is used here
  // and not text().
  EXPECT_TRUE(v.find("next_run_at")->is_null());
  EXPECT_EQ(text(v, "last_status"), "never");
  // The task is in the database.
  auto stored = f.step([](HubState& s, const HubCtx&) { return db_load_scheduled_tasks(*s.store.app_db); });
  // Read back through the database and not from memory, so a create that only changed the hub's
  // state would fail here.
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].id, text(v, "id"));
  EXPECT_EQ(stored[0].schedule.timezone, "Europe/Berlin");
  EXPECT_GT(f.events(HubEvent::Kind::TasksChanged), 0u);
}

// The updates build on each other: each one starts from the task as the previous one left it, so
// their order cannot be changed freely.
TEST(TaskMethods, UpdateChangesOnlyWhatIsGiven) {
  HubFixture f(roles_store());
  const std::string id =
      text(f.ok("tasks.create", R"({"title":"T","prompt":"P","kind":"cron","expr":"0 9 * * *","timezone":"Pacific/Chatham"})"),
           "id");
  // Closes the id string and the object itself; `extra` is therefore empty or starts with a comma.
  auto update = [&](const std::string& extra) {
    return f.ok("tasks.update", R"({"id":")" + id + "\"" + extra + "}");
  };
  // Only the expression: the kind and the zone stay.
  auto v = update(R"(,"expr":"0 10 * * *","title":null)");
  EXPECT_EQ(codec::to_json(*v.find("schedule")).value(),
            R"({"kind":"cron","expr":"0 10 * * *","timezone":"Pacific/Chatham"})");
  // A null title in an update means "not given" and keeps the old one, unlike a blank string,
  // which is an error.
  EXPECT_EQ(text(v, "title"), "T");
  // No policy was ever given, so this is the default of a cron task.
  EXPECT_EQ(text(v, "missed"), "skip");
  // Another kind resets the missed-run policy, unless one is given.
  v = update(R"(,"kind":"every","expr":"2h")");
  EXPECT_EQ(text(v, "missed"), "once");
  // Going back to cron would reset the policy to "skip"; the "once" in the same call has to win
  // over that reset.
  v = update(R"(,"kind":"cron","expr":"0 9 * * *","missed":"once")");
  EXPECT_EQ(text(v, "missed"), "once");
  // An update takes the schedule as a nested object as well as in flat keys. The label keeps
  // minutes where the interval is no whole number of hours: 90m is "Every 90 minutes".
  v = update(R"(,"schedule":{"kind":"every","expr":"90m"})");
  EXPECT_EQ(text(v, "schedule_label"), "Every 90 minutes");
  // Unchanged schedule and enabled keep the stored next run.
  auto before = f.read([](const HubState& s) { return s.store.tasks[0].next_run_at; });
  v = update(R"(,"title":" New ")");
  EXPECT_EQ(text(v, "title"), "New");
  // A next run worked out anew at each edit would push an interval task back whenever its title
  // changed.
  EXPECT_EQ(f.read([](const HubState& s) { return s.store.tasks[0].next_run_at; }), before);
  v = update(R"(,"enabled":false)");
  EXPECT_TRUE(v.find("next_run_at")->is_null());
}

// One task is made by a plain thread, one by a bot's private chat and one by the user, so each
// kind of caller can be checked for what it sees.
TEST(TaskMethods, ListFollowsTheCallingThread) {
  HubFixture f(roles_store());
  const std::string sched = R"("title":"T","prompt":"P","kind":"every","expr":"1h")";
  auto id_for = [&](HubCaller c, const std::string& extra = "") {
    return text(f.ok("tasks.create", "{" + sched + extra + "}", c), "id");
  };
  const std::string mine = id_for({1, false});
  const std::string bots = id_for({4, false});
  const std::string users = id_for({});
  auto ids = [&](HubCaller c, const std::string& params) {
    std::vector<std::string> out;
    // The reply is kept in a variable so that it outlives the loop. Looping over as_array() of the
    // temporary reply could leave the loop reading a destroyed value.
    const auto list = f.ok("tasks.list", params, c);
    for (const auto& t : list.as_array()) out.push_back(text(t, "id"));
    return out;
  };
  EXPECT_EQ(ids({1, false}, "{}"), std::vector<std::string>{mine});
  // A member thread sees its parent chat's tasks.
  EXPECT_EQ(ids({5, false}, "{}"), std::vector<std::string>{bots});
  // With "all" a thread sees the tasks of others too, in the order they were created. A caller
  // without a thread gets the same list with no flag.
  EXPECT_EQ(ids({1, false}, R"({"all":true})"), (std::vector<std::string>{mine, bots, users}));
  EXPECT_EQ(ids({}, "{}"), (std::vector<std::string>{mine, bots, users}));
}

// Follows one run through its whole life: started by hand, queued in the target thread, refused a
// second time, finished by the end of its turn, and removed from the log with its task.
TEST(TaskMethods, RunStartsOnceAndIsLogged) {
  HubFixture f(roles_store());
  const std::string id = text(
      f.ok("tasks.create", R"({"title":"T","prompt":"do it","kind":"every","expr":"1h","target":{"kind":"thread","thread":1},"enabled":false})"),
      "id");
  auto r = f.ok("tasks.run", R"({"id":")" + id + "\"}");
  EXPECT_EQ(codec::to_json(r).value(), R"({"ok":true,"id":")" + id + "\"}");
  auto task = f.read([](const HubState& s) { return s.store.tasks[0]; });
  // Starting the run already sets the status, the count and the thread; none of them waits for the
  // turn to end.
  EXPECT_EQ(task.last_status, RunStatus::Running);
  EXPECT_EQ(task.run_count, 1u);
  EXPECT_EQ(task.last_thread, 1u);
  EXPECT_FALSE(task.enabled);  // a run by hand leaves it disabled
  // The prompt waits in the thread's queue, marked with the task.
  auto pending = f.read([](const HubState& s) { return hub_run_find(s, 1)->pending.value(); });
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].message.text, "do it");
  EXPECT_EQ(pending[0].message.task, id);
  // The refusal rests on the status Running, which stays until finish_task_run() is called below.
  EXPECT_EQ(f.error("tasks.run", R"({"id":")" + id + "\"}"),
            "scheduled task " + id + " is already running");
  // The turn's end finishes the run and its log row.
  f.step([&](HubState& s, const HubCtx& c) { finish_task_run(s, c, pending[0].turn_id, std::nullopt); });
  auto row = f.step([&](HubState& s, const HubCtx&) {
    auto st = s.store.app_db->conn.prepare(
        "SELECT status, due_at IS NULL, thread_id, finished_at IS NOT NULL FROM task_runs");
    EXPECT_TRUE(st.ok() && *st.value().step());
    // The text is copied into a std::string because the statement that holds the column is
    // destroyed when the lambda returns.
    return std::tuple{std::string(st.value().column_text(0)), st.value().column_int(1),
                      st.value().column_int(2), st.value().column_int(3)};
  });
  // In order: succeeded, due_at is null because a run by hand was never due, thread 1, and
  // finished_at is set.
  EXPECT_EQ(row, (std::tuple{std::string("succeeded"), int64_t{1}, int64_t{1}, int64_t{1}}));
  EXPECT_EQ(f.read([](const HubState& s) { return s.store.tasks[0].last_status; }), RunStatus::Succeeded);
  // Deleting the task takes its run log with it.
  f.ok("tasks.delete", R"({"id":")" + id + "\"}");
  EXPECT_EQ(task_count(f), 0u);
  auto rows = f.step([](HubState& s, const HubCtx&) {
    auto st = s.store.app_db->conn.prepare("SELECT COUNT(*) FROM task_runs");
    EXPECT_TRUE(st.ok() && *st.value().step());
    return st.value().column_int(0);
  });
  EXPECT_EQ(rows, 0);
}

// The targets exist when the task is created and are spoiled before the run, since create itself
// refuses a missing target.
TEST(TaskMethods, RunsThatCannotReachTheirTargetFail) {
  struct Case {
    std::string target;
    std::function<void(HubState&)> change;
    std::string error;
  };
  // threads.erase() drops thread 1, and threads[5] is thread 6, the chat of group g1. The last
  // case clears only that chat's group and leaves the record of g1 in the store, yet the run must
  // still report the group as deleted.
  const Case cases[] = {
      {R"({"kind":"thread","thread":1})",
       [](HubState& s) { s.store.threads.erase(s.store.threads.begin()); },
       "The thread it continues was deleted."},
      {R"({"kind":"thread","thread":1})", [](HubState& s) { s.store.threads[0].settled = true; },
       "The thread it continues is archived. Unarchive it to let the task run."},
      {R"({"kind":"bot","thread":"bot_a"})", [](HubState& s) { s.store.bots.clear(); },
       "The bot it talks to was deleted."},
      {R"({"kind":"group","thread":"g1"})", [](HubState& s) { s.store.threads[5].group.reset(); },
       "The group it talks to was deleted."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    HubFixture f(roles_store());
    const std::string id = text(
        f.ok("tasks.create", R"({"title":"T","prompt":"P","kind":"every","expr":"1h","target":)" + c.target + "}"),
        "id");
    f.step([&](HubState& s, const HubCtx&) { c.change(s); });
    // The call itself succeeds although the run cannot start; the failure shows in the task and in
    // its log row.
    f.ok("tasks.run", R"({"id":")" + id + "\"}");
    auto task = f.read([](const HubState& s) { return s.store.tasks[0]; });
    EXPECT_EQ(task.last_status, RunStatus::Failed);
    EXPECT_EQ(task.last_error, c.error);
    auto row = f.step([&](HubState& s, const HubCtx&) {
      auto st = s.store.app_db->conn.prepare("SELECT status, error FROM task_runs");
      EXPECT_TRUE(st.ok() && *st.value().step());
      return std::pair{std::string(st.value().column_text(0)), std::string(st.value().column_text(1))};
    });
    // The same text has to reach both places, the task's last error and the row in task_runs.
    EXPECT_EQ(row, (std::pair{std::string("failed"), c.error}));
  }
}

}  // namespace
}  // namespace mirvane::core
