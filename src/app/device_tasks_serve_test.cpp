// Another device's scheduled task, between two real `mirvane serve` on one
// machine: the first follows the second as the SSH server "b" over a link to
// its sync listener. The first one's hub lists b's task as b's, edits it and
// runs it there through the desktop's actions; the run is b's own (its turn,
// its run log), and its thread comes back to the first one with its answer.
#include "acp_test_agent.h"
#include "base/codec/codec.h"
#include "serve_child.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
namespace codec = base::codec;
using testing::ChildEnv;
using testing::ChildRun;

fs::path control_client() { return fs::path(MIRVANE_SOURCE_DIR) / "tests/fixtures/serve/control_client.py"; }

// One desktop request to the service of `env`: the reply text, or none when
// the service refused it.
std::optional<std::string> desktop(const ChildEnv& env, const std::string& method, const std::string& params) {
  const std::string line = R"(tok {"cmd":"desktop","method":")" + method + R"(","params":)" + params + "}\n";
  ChildRun r = testing::run_child({"python3", control_client().string()}, env, line);
  EXPECT_EQ(r.code, 0) << r.err;
  if (!r.out.starts_with("True|")) return std::nullopt;
  std::string text = r.out.substr(5);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

codec::Value snapshot(const ChildEnv& env) {
  auto text = desktop(env, "snapshot", "{}");
  if (!text) return {};
  auto v = codec::parse(*text);
  return v.ok() ? *v : codec::Value();
}

const codec::Value* by_id(const codec::Value& snap, const char* list, const codec::Value& id) {
  const codec::Value* items = snap.is_object() ? snap.find(list) : nullptr;
  if (!items || !items->is_array()) return nullptr;
  for (const auto& x : items->as_array())
    if (const codec::Value* v = x.find("id"); v && *v == id) return &x;
  return nullptr;
}

std::string sql(const testing::TempHome& home, const std::string& query) {
  ChildRun r = testing::run_child({"sqlite3", (home.home() / "mirvane.db").string(), query}, testing::child_env(home));
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out;
}

TEST(DeviceTasksServe, AnotherDevicesTaskIsEditedAndRunThere) {
  testing::TempHome home_a, home_b;
  testing::write_acp_test_agent(home_b.home());
  testing::ServeChild b(home_b);
  ASSERT_TRUE(b.wait_ready()) << b.err();
  testing::ServeChild a(home_a, testing::follow_as_server_b(home_a, home_b));
  ASSERT_TRUE(a.wait_ready()) << a.err();
  const auto env_a = testing::child_env(home_a), env_b = testing::child_env(home_b);

  ChildRun made = testing::run_mirvane({"tasks", "create", "--title", "On b", "--prompt", "say<<ran on b>>", "--at",
                                        "2099-01-01 10:00", "--agent", "fake"},
                                       env_b);
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string id = made.out.substr(8, made.out.find(' ', 8) - 8);
  const codec::Value task_id{id};

  // The first hub lists the task as b's once the devices have synced.
  codec::Value task;
  ASSERT_TRUE(testing::poll_until([&] {
    const codec::Value snap = snapshot(env_a);
    const codec::Value* t = by_id(snap, "tasks", task_id);
    if (!t || !t->find("device")) return false;
    task = *t;
    return true;
  })) << a.err();

  // Edited from the first: b's own list has the change.
  task.set("title", codec::Value("Edited on a"));
  ASSERT_TRUE(desktop(env_a, "act", R"({"SaveTask":)" + codec::to_json(task).value() + "}"));
  ASSERT_TRUE(testing::poll_until([&] {
    return testing::run_mirvane({"tasks"}, env_b).out.find("Edited on a") != std::string::npos;
  })) << testing::run_mirvane({"tasks"}, env_b).out << a.err();

  // Run from the first: b runs it as its own turn and logs it.
  ASSERT_TRUE(desktop(env_a, "act", R"({"RunTask":")" + id + "\"}"));
  ASSERT_TRUE(testing::poll_until([&] { return sql(home_b, "SELECT status FROM task_runs") == "succeeded\n"; }))
      << sql(home_b, "SELECT * FROM task_runs") << b.err() << a.err();
  EXPECT_EQ(sql(home_b, "SELECT task_id FROM task_runs"), id + "\n");
  std::string thread = sql(home_b, "SELECT thread_id FROM task_runs");
  while (!thread.empty() && thread.back() == '\n') thread.pop_back();
  ASSERT_FALSE(thread.empty());

  // The first hub's copy follows b's list: the run is b's last.
  ASSERT_TRUE(testing::poll_until([&] {
    const codec::Value snap = snapshot(env_a);
    const codec::Value* t = by_id(snap, "tasks", task_id);
    const codec::Value* status = t ? t->find("last_status") : nullptr;
    return status && status->is_string() && status->as_string() == "succeeded";
  })) << a.err();

  // The run's thread, with the agent's answer, is mirrored into the first.
  const codec::Value thread_id{static_cast<uint64_t>(std::stoull(thread))};
  ASSERT_TRUE(testing::poll_until([&] {
    const codec::Value snap = snapshot(env_a);
    const codec::Value* t = by_id(snap, "threads", thread_id);
    return t && codec::to_json(*t).value().find("ran on b") != std::string::npos;
  })) << a.err();

  // Deleted from the first: gone from b.
  ASSERT_TRUE(desktop(env_a, "act", R"({"DeleteTask":")" + id + "\"}"));
  ASSERT_TRUE(testing::poll_until([&] { return testing::run_mirvane({"tasks"}, env_b).out == "No scheduled tasks.\n"; }))
      << a.err();
}

}  // namespace
}  // namespace mirvane
