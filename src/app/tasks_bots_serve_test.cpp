// Scheduled tasks and bots through a real `mirvane serve`, driven by the
// control client written apart from the program, with the project's ACP
// test agent in the agent daemon's catalogue: task runs and bot chats
// become real turns, and the run log and the chats are read back from the
// app database by the sqlite3 program.
#include "acp_test_agent.h"
#include "base/files.h"
#include "mirvane_child.h"
#include "serve_child.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
using testing::ChildEnv;
using testing::ChildRun;
using testing::ServeChild;

fs::path fixture(const char* name) { return fs::path(MIRVANE_SOURCE_DIR) / "tests" / "fixtures" / name; }

// The service's environment: its agent daemon knows the test agent, and
// local times are read in Berlin.
struct ServeHome {
  testing::TempHome home;
  ChildEnv env;

  ServeHome() {
    testing::write_acp_test_agent(home.home());
    env = testing::child_env(home);
    env["TZ"] = "Europe/Berlin";
  }

  // The answers of the control client, one per request line.
  std::vector<std::string> calls(const std::vector<std::string>& requests) {
    std::string script;
    for (const auto& r : requests) script += "tok " + r + "\n";
    ChildRun r = testing::run_child({"python3", fixture("serve/control_client.py").string()}, env, script);
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
      lines.push_back(r.out.substr(at, nl - at));
    return lines;
  }

  std::string sql(const std::string& query) {
    ChildRun r = testing::run_child({"sqlite3", (home.home() / "mirvane.db").string(), query}, env);
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
  }
};

std::string call(const std::string& method, const std::string& params) {
  return R"({"cmd":"call","method":")" + method + R"(","params":)" + params + "}";
}

std::string field(const std::string& reply, const std::string& key) {
  std::smatch m;
  std::regex re("\"" + key + "\":\"([^\"]*)\"");
  return std::regex_search(reply, m, re) ? m[1].str() : "";
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(TasksBotsServe, TasksAreCreatedRunAsTurnsAndLogged) {
  ServeHome h;
  ServeChild serve(h.home, {{"TZ", "Europe/Berlin"}});
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  auto created = h.calls(
      {call("tasks.create",
            R"({"title":"Standup","prompt":"say<<standup done>>","kind":"at","expr":"2099-03-01 09:30","agent":"fake"})"),
       call("tasks.create", R"({"title":"x","prompt":"y","kind":"every","expr":"1m"})")});
  ASSERT_EQ(created.size(), 2u);
  ASSERT_TRUE(created[0].starts_with("True|{\"id\":\"task_")) << created[0];
  // The local time is read in the service's zone and kept with its offset.
  EXPECT_NE(created[0].find(R"("expr":"2099-03-01T09:30:00+01:00")"), std::string::npos) << created[0];
  EXPECT_EQ(created[1], "False|minimum interval is 5m (300s)");
  const std::string id = field(created[0], "id");

  auto ran = h.calls({call("tasks.run", R"({"id":")" + id + "\"}")});
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0], "True|{\"ok\":true,\"id\":\"" + id + "\"}");

  // The run's turn ends in a new thread, and the run log row with it.
  ASSERT_TRUE(testing::poll_until([&] { return h.sql("SELECT status FROM task_runs") == "succeeded\n"; }))
      << h.sql("SELECT * FROM task_runs") << serve.err();
  EXPECT_EQ(h.sql("SELECT task_id, due_at IS NULL, finished_at IS NOT NULL, thread_id IS NOT NULL FROM task_runs"),
            id + "|1|1|1\n");
  auto listed = h.calls({call("tasks.list", "{}")});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_NE(listed[0].find("\"last_status\":\"succeeded\""), std::string::npos) << listed[0];
  EXPECT_NE(listed[0].find("\"run_count\":1"), std::string::npos) << listed[0];
  ASSERT_TRUE(testing::poll_until([&] {
    return h.sql("SELECT COUNT(*) FROM items WHERE data LIKE '%standup done%'") != "0\n";
  })) << serve.err();
}

// GNU date's Unix second of a date text, read in `zone`.
int64_t gnu_date(const std::string& zone, const std::string& text) {
  ChildRun r = testing::run_child({"date", "-d", text, "+%s"}, {{"TZ", zone}, {"LC_ALL", "C"}});
  EXPECT_EQ(r.code, 0) << text << r.err;
  return r.code == 0 ? std::stoll(r.out) : 0;
}

// The service reads schedules in the zone it runs in: a cron schedule
// without zone takes the machine's, and a local one-time text its offset,
// as GNU date has them. (A summer date before 2038: the zone files'
// transition tables end there.)
TEST(TasksBotsServe, SchedulesFollowTheServicesZone) {
  for (const std::string zone : {"UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                                 "Pacific/Chatham"}) {
    SCOPED_TRACE(zone);
    ServeHome h;
    h.env["TZ"] = zone;
    ServeChild serve(h.home, {{"TZ", zone}});
    ASSERT_TRUE(serve.wait_ready()) << serve.err();
    auto made = h.calls({call("tasks.create", R"({"title":"c","prompt":"p","kind":"cron","expr":"30 9 * * *"})"),
                         call("tasks.create", R"({"title":"a","prompt":"p","kind":"at","expr":"2036-07-01 09:30"})")});
    ASSERT_EQ(made.size(), 2u);
    EXPECT_NE(made[0].find(R"("timezone":")" + zone + "\""), std::string::npos) << made[0];
    std::smatch m;
    ASSERT_TRUE(std::regex_search(made[0], m, std::regex(R"("next_run_at":(\d+))"))) << made[0];
    const int64_t next = std::stoll(m[1].str());
    const int64_t today = gnu_date(zone, "09:30");
    const int64_t expected = today > ::time(nullptr) ? today : gnu_date(zone, "tomorrow 09:30");
    EXPECT_EQ(next, expected);
    ASSERT_TRUE(std::regex_search(made[1], m, std::regex(R"re("expr":"(2036-07-01T09:30:00[+-]\d\d:\d\d)")re"))) << made[1];
    EXPECT_EQ(gnu_date(zone, m[1].str()), gnu_date(zone, "2036-07-01 09:30"));
    // Written with its offset, never "Z".
    EXPECT_EQ(made[1].find("Z\""), std::string::npos) << made[1];
  }
}

TEST(TasksBotsServe, BotsAnswerTheirChatsAndGroups) {
  ServeHome h;
  ServeChild serve(h.home, {{"TZ", "Europe/Berlin"}});
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  auto made = h.calls(
      {call("bots.create", R"({"profile":{"name":"Ada","avatar":"","description":"counts","agent":"fake"}})"),
       call("bots.create", R"({"profile":{"name":"Bob","avatar":"","description":"","agent":"fake"}})")});
  ASSERT_EQ(made.size(), 2u);
  const std::string ada = field(made[0], "id"), bob = field(made[1], "id");
  ASSERT_FALSE(ada.empty()) << made[0];
  auto chats = h.calls({call("bots.chat", R"({"id":")" + ada + "\"}"),
                        call("groups.save", R"({"group":{"id":"grp_team","name":"Team","bots":[")" + ada +
                                                R"(",")" + bob + R"("],"created_at":1}})"),
                        call("bots.chat", R"({"id":".."})")});
  ASSERT_EQ(chats.size(), 3u);
  EXPECT_NE(chats[0].find("Hi! I'm Ada — counts. How can I help you today?"), std::string::npos) << chats[0];
  EXPECT_EQ(chats[2], "False|invalid bot or group ID");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(chats[0], m, std::regex(R"(^True\|\{"id":(\d+))"))) << chats[0];
  const std::string chat = m[1].str();
  ASSERT_TRUE(std::regex_search(chats[1], m, std::regex(R"(^True\|\{"id":(\d+))"))) << chats[1];
  const std::string group = m[1].str();

  auto sent = h.calls({call("bots.send", R"({"id":)" + chat + R"(,"message":{"text":"say<<private answer>>"}})"),
                       call("bots.send", R"({"id":)" + group + R"(,"message":{"text":"@all say<<group answer>>"}})")});
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(std::regex_search(sent[0], std::regex(R"("turns":\["[0-9a-f-]{36}"\])"))) << sent[0];
  // The members of a group answer @all in turn: the first starts at once,
  // the other when it is done.
  EXPECT_TRUE(std::regex_search(sent[1], std::regex(R"("turns":\["[0-9a-f-]{36}"\])"))) << sent[1];

  // The answers come back into the chats, as the service stores them.
  auto meta = [&](const std::string& id) { return h.sql("SELECT meta FROM threads WHERE id = " + id); };
  ASSERT_TRUE(testing::poll_until([&] {
    return meta(chat).find("\"text\":\"private answer\"") != std::string::npos &&
           count_of(meta(group), "\"text\":\"group answer\"") == 2;
  })) << meta(chat) << "\n" << meta(group) << serve.err();
}

// Runs into a bot's chat (a new topic each run) and into a group chat,
// where the first member turn to end ends the run.
TEST(TasksBotsServe, TasksRunIntoBotsAndGroups) {
  ServeHome h;
  ServeChild serve(h.home, {{"TZ", "Europe/Berlin"}});
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  auto made = h.calls(
      {call("bots.create", R"({"profile":{"name":"Ada","avatar":"","description":"","agent":"fake"}})"),
       call("bots.create", R"({"profile":{"name":"Bob","avatar":"","description":"","agent":"fake"}})")});
  ASSERT_EQ(made.size(), 2u);
  const std::string ada = field(made[0], "id"), bob = field(made[1], "id");
  ASSERT_FALSE(ada.empty() || bob.empty()) << made[0] << made[1];
  auto group = h.calls({call("groups.save", R"({"group":{"id":"grp_team","name":"Team","bots":[")" + ada +
                                                R"(",")" + bob + R"("],"created_at":1}})")});
  ASSERT_EQ(group.size(), 1u);
  ASSERT_TRUE(group[0].starts_with("True|")) << group[0];
  auto tasks = h.calls(
      {call("tasks.create", R"({"title":"to bot","prompt":"say<<bot task answer>>","kind":"every","expr":"1h","target":{"kind":"bot","thread":")" +
                                ada + R"("}})"),
       call("tasks.create", R"({"title":"to group","prompt":"@all say<<group task answer>>","kind":"every","expr":"1h","target":{"kind":"group","thread":"grp_team"}})")});
  ASSERT_EQ(tasks.size(), 2u);
  // A bot target starts a new topic each run.
  EXPECT_NE(tasks[0].find("\"fresh\":true"), std::string::npos) << tasks[0];
  const std::string to_bot = field(tasks[0], "id"), to_group = field(tasks[1], "id");
  ASSERT_FALSE(to_bot.empty() || to_group.empty()) << tasks[0] << tasks[1];
  auto ran = h.calls({call("tasks.run", R"({"id":")" + to_bot + "\"}"), call("tasks.run", R"({"id":")" + to_group + "\"}")});
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_TRUE(ran[0].starts_with("True|")) << ran[0];
  EXPECT_TRUE(ran[1].starts_with("True|")) << ran[1];
  auto rows = [&] { return h.sql("SELECT task_id || ':' || status FROM task_runs ORDER BY id"); };
  ASSERT_TRUE(testing::poll_until([&] {
    return rows() == to_bot + ":succeeded\n" + to_group + ":succeeded\n";
  })) << rows() << serve.err();
  // Each run went to its chat thread, where the answers are.
  const std::string threads = h.sql("SELECT group_concat(thread_id) FROM task_runs");
  EXPECT_EQ(count_of(threads, ","), 1u) << threads;
  ASSERT_TRUE(testing::poll_until([&] {
    return h.sql("SELECT COUNT(*) FROM threads WHERE meta LIKE '%bot task answer%'") != "0\n" &&
           h.sql("SELECT COUNT(*) FROM threads WHERE meta LIKE '%group task answer%'") != "0\n";
  })) << serve.err();
}

// The `mirvane tasks` command line against the service: exact output of each
// subcommand, the service's own refusals, and a run that becomes a turn.
TEST(TasksBotsServe, TasksCommandLineDrivesTheService) {
  ServeHome h;
  ServeChild serve(h.home, {{"TZ", "Europe/Berlin"}});
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  const fs::path project = h.home.root() / "project";
  fs::create_directories(project);
  auto tasks = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "tasks");
    return testing::run_mirvane(std::move(args), h.env);
  };

  ChildRun empty = tasks({});
  EXPECT_EQ(empty.code, 0) << empty.err;
  EXPECT_EQ(empty.out, "No scheduled tasks.\n");

  ChildRun created = tasks({"create", "--title", "Standup", "--prompt", "say<<cli standup>>", "--at",
                            "2099-03-01 09:30", "--agent", "fake", "--project", project.string()});
  ASSERT_EQ(created.code, 0) << created.err;
  EXPECT_EQ(created.err, "");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(created.out, m,
                               std::regex(R"(Created (task_\S+)  \[enabled\]  Standup  \((.*); next: (.*)\)\n)")))
      << created.out;
  const std::string id = m[1].str();
  EXPECT_FALSE(m[2].str().empty()) << created.out;
  EXPECT_NE(m[3].str(), "-") << created.out;

  // The row printed is the service's own record, as the listing gives it.
  ChildRun json = tasks({"list", "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(json.out, testing::jq_indented(json.out));
  EXPECT_NE(json.out.find("\"id\": \"" + id + "\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"schedule_label\": \"" + m[2].str() + "\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"next_run_local\": \"" + m[3].str() + "\""), std::string::npos) << json.out;
  ChildRun listed = tasks({});
  EXPECT_EQ(listed.out, id + "  [enabled]  Standup  (" + m[2].str() + "; next: " + m[3].str() + ")\n");

  // An update changes what it can and warns about the rest.
  ChildRun updated = tasks({"update", id, "--title", "Daily", "--disable", "--agent", "other"});
  ASSERT_EQ(updated.code, 0) << updated.err;
  EXPECT_EQ(updated.err, "mirvane: warning: tasks update cannot change --agent; ignored\n");
  EXPECT_TRUE(updated.out.starts_with("Updated " + id + "  [paused]  Daily  (")) << updated.out;

  // The service's refusals are the command's errors.
  ChildRun too_often = tasks({"create", "--title", "x", "--prompt", "y", "--every", "1m"});
  EXPECT_EQ(too_often.code, 1);
  EXPECT_EQ(too_often.out, "");
  EXPECT_EQ(too_often.err, "mirvane: minimum interval is 5m (300s)\n");
  ChildRun unknown = tasks({"run", "task_none"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_TRUE(unknown.err.starts_with("mirvane: ")) << unknown.err;

  // A run becomes a turn of the test agent, logged with the task.
  ChildRun ran = tasks({"run", id});
  ASSERT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(ran.out, "Started scheduled task " + id + ".\n");
  ASSERT_TRUE(testing::poll_until([&] { return h.sql("SELECT status FROM task_runs") == "succeeded\n"; }))
      << h.sql("SELECT * FROM task_runs") << serve.err();
  EXPECT_EQ(h.sql("SELECT task_id FROM task_runs"), id + "\n");
  ASSERT_TRUE(testing::poll_until([&] {
    return h.sql("SELECT COUNT(*) FROM items WHERE data LIKE '%cli standup%'") != "0\n";
  })) << serve.err();

  ChildRun deleted = tasks({"delete", id});
  ASSERT_EQ(deleted.code, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "Deleted scheduled task " + id + ".\n");
  EXPECT_EQ(tasks({}).out, "No scheduled tasks.\n");
}

}  // namespace
}  // namespace mirvane
