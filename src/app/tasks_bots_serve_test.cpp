// Scheduled tasks and bots through a real `mirvane serve`, driven by the
// control client written apart from the program, with the project's ACP
// test agent in the agent daemon's catalogue: task runs and bot chats
// become real turns, and the run log and the chats are read back from the
// app database by the sqlite3 program.
#include "acp_test_agent.h"
#include "base/files.h"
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
  // Both members take a turn.
  EXPECT_TRUE(std::regex_search(sent[1], std::regex(R"("turns":\["[0-9a-f-]{36}","[0-9a-f-]{36}"\])"))) << sent[1];

  // The answers come back into the chats, as the service stores them.
  auto meta = [&](const std::string& id) { return h.sql("SELECT meta FROM threads WHERE id = " + id); };
  ASSERT_TRUE(testing::poll_until([&] {
    return meta(chat).find("\"text\":\"private answer\"") != std::string::npos &&
           count_of(meta(group), "\"text\":\"group answer\"") == 2;
  })) << meta(chat) << "\n" << meta(group) << serve.err();
}

}  // namespace
}  // namespace mirvane
