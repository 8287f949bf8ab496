// Scheduled tasks of a real `mirvane serve` whose Claude Code and Codex
// answer from the scripted model server. Rows are written into the running
// service's database with the sqlite3 program, as another writer would:
// the service's own 20-second pass takes them in, runs the due ones into
// new threads (one in a fresh git worktree), records the missed one, and
// leaves an unreadable row alone; a run left going when the service
// stopped is failed at the next start.
#include "agent_serve.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
using testing::ChildRun;

constexpr const char* kScript = R"js({"side_text": "Scripted session", "turns": [
  {"match": "greet the user", "repeat": true, "steps": [{"text": "Hello from the scripted model!"}]}
]})js";

class TasksAgents : public testing::AgentServeTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_agent_serve(kScript)); }

  fs::path db() const { return app->home() / "mirvane.db"; }

  std::string sql(const std::string& query) const {
    ChildRun r = testing::run_child({"sqlite3", "-cmd", ".timeout 30000", db().string(), query}, cli_env());
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
  }

  // A stored task row as another writer puts it in: `context` and the rest
  // of the record as JSON members after the required ones.
  void seed(const std::string& id, const std::string& schedule, const std::string& missed,
            int64_t next_run_at, const std::string& rest) const {
    const std::string data = R"({"id":")" + id + R"(","title":")" + id + R"(","prompt":"greet the user )" + id +
                             R"(","enabled":true,"schedule":)" + schedule + R"(,"missed":")" + missed +
                             R"(","target":{"kind":"new_thread"},)" + rest + R"(,"created_at":1,"next_run_at":)" +
                             std::to_string(next_run_at) + "}";
    sql("INSERT INTO scheduled_tasks (id, owner, thread_id, enabled, next_run_at, updated_at, data) VALUES ('" +
        id + "', 'user', NULL, 1, " + std::to_string(next_run_at) +
        ", CAST(strftime('%s','now') AS INTEGER) * 1000, '" + data + "')");
  }

  static int64_t now() { return static_cast<int64_t>(::time(nullptr)); }

  static void git(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", dir.string()});
    ChildRun r = testing::run_child(args, {});
    ASSERT_EQ(r.code, 0) << r.err;
  }
};

TEST_F(TasksAgents, SeededRowsRunMissOrStayAsTheirPolicySays) {
  const fs::path repo = root.path() / "repo";
  fs::create_directories(repo);
  ASSERT_NO_FATAL_FAILURE(git(repo, {"init", "-q", "-b", "main"}));
  ASSERT_TRUE(base::write_file_atomic(repo / "README", "hello\n").ok());
  ASSERT_NO_FATAL_FAILURE(git(repo, {"add", "README"}));
  ASSERT_NO_FATAL_FAILURE(
      git(repo, {"-c", "user.name=T", "-c", "user.email=t@example.com", "commit", "-q", "-m", "first"}));

  const int64_t t0 = now();
  const std::string hourly = R"({"kind":"every","expr":"1h"})";
  // A day overdue under "once": made up once.
  seed("task_dayold", hourly, "once", t0 - 86400,
       R"("context":{"project":")" + work.string() + R"(","agent":"claude","access":"full","worktree":false})");
  // Two hours overdue under "skip": recorded as missed.
  seed("task_skipped", R"({"kind":"cron","expr":"0 3 * * *","timezone":"Pacific/Chatham"})", "skip", t0 - 7200,
       R"("context":{"agent":"claude","access":"full","worktree":false})");
  // Due now, in a fresh worktree of a real repository, on Codex.
  seed("task_worktree", hourly, "once", t0 - 5,
       R"("context":{"project":")" + repo.string() + R"(","agent":"codex","access":"full","worktree":true})");
  // A row that does not read stays as it is.
  sql("INSERT INTO scheduled_tasks (id, owner, thread_id, enabled, next_run_at, updated_at, data) VALUES "
      "('task_garbage', 'user', NULL, 1, 1, 1, 'not a task')");

  auto statuses = [&] {
    return sql("SELECT task_id || ':' || status FROM task_runs ORDER BY task_id");
  };
  ASSERT_TRUE(testing::poll_until(
      [&] {
        return statuses() == "task_dayold:succeeded\ntask_skipped:missed\ntask_worktree:succeeded\n";
      },
      std::chrono::seconds(240)))
      << statuses() << serve->err();

  EXPECT_EQ(sql("SELECT due_at FROM task_runs WHERE task_id = 'task_dayold'"), std::to_string(t0 - 86400) + "\n");
  EXPECT_EQ(sql("SELECT error FROM task_runs WHERE task_id = 'task_skipped'"),
            "Mirvane was not running at the scheduled time.\n");
  EXPECT_EQ(sql("SELECT data FROM scheduled_tasks WHERE id = 'task_garbage'"), "not a task\n");
  // The stored records moved on: the next runs lie ahead.
  for (const char* id : {"task_dayold", "task_skipped", "task_worktree"})
    EXPECT_EQ(sql(std::string("SELECT next_run_at > ") + std::to_string(t0) + " FROM scheduled_tasks WHERE id = '" + id + "'"),
              "1\n")
        << id;
  EXPECT_EQ(sql("SELECT json_extract(data, '$.last_status') FROM scheduled_tasks WHERE id = 'task_skipped'"),
            "missed\n");

  // The answers are in the runs' threads; the worktree run's thread works
  // in a worktree of the repository that git knows.
  const std::string dayold_thread = sql("SELECT thread_id FROM task_runs WHERE task_id = 'task_dayold'");
  const std::string wt_thread = sql("SELECT thread_id FROM task_runs WHERE task_id = 'task_worktree'");
  ASSERT_FALSE(dayold_thread.empty());
  ASSERT_FALSE(wt_thread.empty());
  auto answered = [&](const std::string& thread) {
    return sql("SELECT COUNT(*) FROM items WHERE thread_id = " + thread +
               " AND data LIKE '%Hello from the scripted model!%'") != "0\n";
  };
  EXPECT_TRUE(answered(dayold_thread.substr(0, dayold_thread.size() - 1)));
  EXPECT_TRUE(answered(wt_thread.substr(0, wt_thread.size() - 1)));
  const std::string wt_path = sql("SELECT json_extract(meta, '$.worktree.path') FROM threads WHERE id = " +
                                  wt_thread.substr(0, wt_thread.size() - 1));
  ASSERT_FALSE(wt_path.empty() || wt_path == "\n") << sql("SELECT meta FROM threads");
  ChildRun listed = testing::run_child({"git", "-C", repo.string(), "worktree", "list"}, {});
  EXPECT_NE(listed.out.find(wt_path.substr(0, wt_path.size() - 1)), std::string::npos) << listed.out;

  // A run going on when the service stops is failed at the next start,
  // its row too.
  serve.reset();
  sql("UPDATE scheduled_tasks SET data = json_set(data, '$.last_status', 'running') WHERE id = 'task_dayold'");
  sql("INSERT INTO task_runs (task_id, due_at, started_at, status) VALUES ('task_dayold', 5, 5, 'running')");
  serve = std::make_unique<testing::ServeChild>(*app, serve_env());
  ASSERT_TRUE(serve->wait_ready()) << serve->err();
  ASSERT_TRUE(testing::poll_until([&] {
    return sql("SELECT status || '|' || error FROM task_runs WHERE due_at = 5") ==
           "failed|Mirvane quit before the run finished.\n";
  })) << sql("SELECT * FROM task_runs") << serve->err();
  EXPECT_EQ(sql("SELECT json_extract(data, '$.last_error') FROM scheduled_tasks WHERE id = 'task_dayold'"),
            "Mirvane quit before the run finished.\n");
}

}  // namespace
}  // namespace mirvane
