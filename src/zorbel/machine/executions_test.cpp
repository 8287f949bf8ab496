// The executions store: ids, repeated starts, limits, retention of output,
// lookup across origins, cancel and shutdown, with real commands.
#include "zorbel/machine/execution_testing.h"

#include <fstream>

namespace zorbel {
namespace {

using testing::ExecFixture;
using testing::flag_of;
using testing::json;
using testing::text_of;

TEST(OutputSlice, CursorsAndCharacterBoundaries) {
  std::string hundred(100, 'x');
  auto r = output_slice(hundred, 0, 40);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->first.size(), 40u);
  EXPECT_EQ(r->second, 40u);
  r = output_slice(hundred, 100, 40);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->first, "");
  EXPECT_EQ(r->second, 100u);
  EXPECT_EQ(output_slice(hundred, 101, 40).error().message(), "invalid output cursor");

  // A three-byte character at bytes 38..40: a limit of 40 stops before it,
  // and a cursor inside it is refused.
  std::string text = std::string(38, 'a') + "\xE2\x82\xAC" + "tail";
  r = output_slice(text, 0, 40);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->second, 38u);
  EXPECT_EQ(output_slice(text, 39, 40).error().message(), "invalid output cursor");
  // A limit of 4 always yields a whole character.
  std::string four = "\xF0\x9F\x98\x80rest";
  r = output_slice(four, 0, 4);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->first, "\xF0\x9F\x98\x80");
  EXPECT_EQ(r->second, 4u);
}

class Executions : public ExecFixture {};

TEST_F(Executions, RunReportsOutputExitCodeAndLeavesNoEntryWithoutId) {
  auto r = run(R"({"command":"printf out; printf err >&2; exit 3"})");
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(mirvane::base::codec::to_json(*r).value(),
            R"({"stdout":"out","stderr":"err","exit_code":3,"timed_out":false,"cancelled":false,"truncated":false,"error":null})");
  EXPECT_TRUE(store_->table.empty());
}

TEST_F(Executions, NamedRepeatReturnsTheStoredResultWithoutRunningAgain) {
  auto marker = home_.root() / "runs";
  std::string params = R"({"execution_id":"job-1","command":"echo once >> )" + marker.string() +
                       R"(; echo ran"})";
  auto first = run(params);
  ASSERT_TRUE(first.ok()) << first.error().full();
  auto second = run(params);
  ASSERT_TRUE(second.ok()) << second.error().full();
  EXPECT_EQ(*first, *second);
  std::ifstream in(marker);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, "once\n");
  // Still readable by id.
  auto r = read(R"({"execution_id":"job-1"})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(text_of(*r, "stdout"), "ran\n");
  EXPECT_EQ(text_of(*r, "status"), "completed");
}

TEST_F(Executions, RepeatWhileRunningJoinsTheSameExecution) {
  auto a = start(R"({"execution_id":"j","command":"echo go; read x"})");
  ASSERT_TRUE(a.ok());
  auto b = start(R"({"execution_id":"j","command":"echo go; read x"})");
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(a->get(), b->get());
  EXPECT_EQ(store_->table.size(), 1u);
  ASSERT_TRUE(exec_cancel(*store_, json(R"({"execution_id":"j"})"), std::nullopt).ok());
  wait_done(*a);
}

TEST_F(Executions, StartErrors) {
  struct Case {
    std::string params;
    std::string error;
  } cases[] = {
      {R"([])", "exec params must be an object"},
      {R"("ls")", "exec params must be an object"},
      {R"({"execution_id":"","argv":["true"]})", "execution_id must be a nonempty string of at most 128 bytes"},
      {R"({"execution_id":7,"argv":["true"]})", "execution_id must be a nonempty string of at most 128 bytes"},
      {R"({"execution_id":")" + std::string(129, 'a') + R"(","argv":["true"]})",
       "execution_id must be a nonempty string of at most 128 bytes"},
      {R"({"argv":[]})", "argv is empty"},
      {R"({"argv":["ls"],"command":"ls"})", "provide argv or command, not both"},
      {R"({"argv":"ls"})", "exec params: invalid type: string \"ls\", expected a sequence"},
      {R"({"argv":["true"],"cwd":"rel/dir"})", "path must be absolute or start with ~/: rel/dir"},
      {R"({"argv":["true"],"app_name":".hidden"})",
       "`app_name` cannot start with `.` or contain `/`, `:` or control characters"},
  };
  for (const auto& c : cases) {
    auto r = start(c.params);
    ASSERT_FALSE(r.ok()) << c.params;
    EXPECT_EQ(r.error().full(), c.error) << c.params;
  }
  auto missing = start(R"({"argv":["/nonexistent/program"]})");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().full(), "run /nonexistent/program: No such file or directory");
  EXPECT_TRUE(store_->table.empty());
  // A 128-byte id and a null id are fine.
  EXPECT_TRUE(run(R"({"execution_id":")" + std::string(128, 'a') + R"(","argv":["true"]})").ok());
  auto generated = start(R"({"execution_id":null,"argv":["true"]})");
  ASSERT_TRUE(generated.ok());
  EXPECT_EQ((*generated)->execution_id.size(), 36u);
  wait_done(*generated);
}

TEST_F(Executions, TheLinksAppNameIsCheckedUnlessTheStartGivesItsOwn) {
  auto bad = executions_start(*store_, json(R"({"argv":["true"]})"), std::string("a/b"), "wss://h");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(),
            "`app_name` cannot start with `.` or contain `/`, `:` or control characters");
  auto own = executions_start(*store_, json(R"({"argv":["true"],"app_name":" Zorbel "})"),
                              std::string("a/b"), "wss://h");
  ASSERT_TRUE(own.ok()) << own.error().full();
  wait_done(*own);
}

TEST_F(Executions, SameIdOtherArgumentsIsRefused) {
  ASSERT_TRUE(run(R"({"execution_id":"x","argv":["true"],"cwd":"/"})").ok());
  auto r = start(R"({"execution_id":"x","argv":["true"],"cwd":"/tmp"})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "execution_id already used with different arguments");
  // Other origins never collide.
  EXPECT_TRUE(run(R"({"execution_id":"x","argv":["true"],"cwd":"/tmp"})", "wss://hub.example").ok());
}

TEST_F(Executions, AtMostFourRunAndARunningRepeatStillJoins) {
  std::vector<std::shared_ptr<Execution>> running;
  for (int i = 0; i < 4; ++i) {
    auto e = start(R"({"execution_id":"r)" + std::to_string(i) + R"(","argv":["sleep","1000"]})");
    ASSERT_TRUE(e.ok()) << e.error().full();
    running.push_back(*e);
  }
  auto fifth = start(R"({"execution_id":"r4","argv":["sleep","1000"]})");
  ASSERT_FALSE(fifth.ok());
  EXPECT_EQ(fifth.error().message(), "at most 4 commands may run concurrently");
  auto again = start(R"({"execution_id":"r0","argv":["sleep","1000"]})");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->get(), running[0].get());
  EXPECT_EQ(executions_count_running(*store_, std::nullopt), (std::pair<std::size_t, std::size_t>{4, 0}));
  EXPECT_EQ(executions_count_running(*store_, "local"), (std::pair<std::size_t, std::size_t>{4, 0}));
  EXPECT_EQ(executions_count_running(*store_, "wss://other"), (std::pair<std::size_t, std::size_t>{0, 4}));
}

TEST_F(Executions, OnlyTheFourLatestFinishedKeepTheirOutput) {
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(run(R"({"execution_id":"f)" + std::to_string(i) + R"(","command":"echo )" +
                    std::to_string(i) + R"("})")
                    .ok());
  // The next successful start drops the oldest output.
  ASSERT_TRUE(run(R"({"argv":["true"]})").ok());
  auto r = read(R"({"execution_id":"f0"})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "execution result expired");
  auto again = start(R"({"execution_id":"f0","command":"echo 0"})");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(),
            "execution result expired; this ID will not be executed again during retention");
  auto kept = read(R"({"execution_id":"f1"})");
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(text_of(*kept, "stdout"), "1\n");
  {
    std::lock_guard lock(store_->table.at({"local", "f0"})->mu);
    EXPECT_TRUE(store_->table.at({"local", "f0"})->state.stdout_text.empty());
  }
}

TEST_F(Executions, FinishedRunsAgeOutAfterTenMinutes) {
  auto marker = home_.root() / "runs";
  std::string params = R"({"execution_id":"old","command":"echo x >> )" + marker.string() + R"("})";
  ASSERT_TRUE(run(params).ok());
  auto age = [&](std::chrono::seconds by) {
    auto e = store_->table.at({"local", "old"});
    std::lock_guard lock(e->mu);
    *e->state.finished_at -= by;
  };
  age(std::chrono::seconds(599));
  EXPECT_TRUE(read(R"({"execution_id":"old"})").ok());
  executions_expire(*store_);
  EXPECT_EQ(store_->table.size(), 1u);
  age(std::chrono::seconds(1));
  EXPECT_EQ(read(R"({"execution_id":"old"})").error().message(), "no execution `old`");
  executions_expire(*store_);
  EXPECT_TRUE(store_->table.empty());
  // The id runs anew once it has aged out.
  ASSERT_TRUE(run(params).ok());
  std::ifstream in(marker);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "x\nx\n");
}

TEST_F(Executions, LookupAcrossOrigins) {
  ASSERT_TRUE(run(R"({"execution_id":"shared","command":"echo hub"})", "wss://a").ok());
  auto local = read(R"({"execution_id":"shared"})");
  ASSERT_TRUE(local.ok());
  EXPECT_EQ(text_of(*local, "stdout"), "hub\n");
  // Another hub sees only its own.
  EXPECT_EQ(read(R"({"execution_id":"shared"})", "wss://b").error().message(), "no execution `shared`");
  ASSERT_TRUE(run(R"({"execution_id":"shared","command":"echo hub2"})", "wss://b").ok());
  EXPECT_EQ(read(R"({"execution_id":"shared"})").error().message(), "no execution `shared`");
  EXPECT_EQ(read(R"({"execution_id":"nope"})").error().message(), "no execution `nope`");
}

TEST_F(Executions, CancelRunningAndFinished) {
  EXPECT_EQ(exec_cancel(*store_, json(R"({})"), std::nullopt).error().message(), "execution_id required");
  EXPECT_EQ(exec_cancel(*store_, json(R"({"execution_id":"z"})"), std::nullopt).error().message(),
            "no execution `z`");
  ASSERT_TRUE(run(R"({"execution_id":"done","argv":["true"]})").ok());
  auto ok = exec_cancel(*store_, json(R"({"execution_id":"done"})"), std::nullopt);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(mirvane::base::codec::to_json(*ok).value(), R"({"execution_id":"done","ok":true})");
  auto r = read(R"({"execution_id":"done"})");
  EXPECT_FALSE(flag_of(*r, "cancelled"));
  EXPECT_EQ(r->find("exit_code")->as_u64(), 0u);
}

TEST_F(Executions, ShutdownCancelsRunningAndRefusesStarts) {
  auto e = start(R"({"execution_id":"long","command":"echo up; sleep 1000"})");
  ASSERT_TRUE(e.ok());
  ASSERT_NE(wait_stdout(*e, "up").find("up"), std::string::npos);
  mirvane::testing::run_async(executions_shutdown(*store_));
  {
    std::lock_guard lock((*e)->mu);
    EXPECT_TRUE((*e)->state.done);
    EXPECT_TRUE((*e)->state.cancelled);
    EXPECT_FALSE((*e)->state.exit_code);
  }
  auto again = run(R"({"execution_id":"long","command":"echo up; sleep 1000"})");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), "tool runtime is shutting down");
  EXPECT_EQ(exec_start(*store_, json(R"({"argv":["true"]})"), std::nullopt, std::nullopt).error().message(),
            "tool runtime is shutting down");
}

TEST_F(Executions, ExitCodeMinusOneForRunAndNullForRead) {
  auto r = run(R"({"execution_id":"t","argv":["sleep","1000"],"timeout_ms":1})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->find("exit_code")->as_i64(), -1);
  EXPECT_TRUE(flag_of(*r, "timed_out"));
  auto rd = read(R"({"execution_id":"t"})");
  ASSERT_TRUE(rd.ok());
  EXPECT_TRUE(rd->find("exit_code")->is_null());
}

TEST_F(Executions, StartReplyNamesTheId) {
  auto r = exec_start(*store_, json(R"({"argv":["true"],"execution_id":"mine"})"), std::nullopt, std::nullopt);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(mirvane::base::codec::to_json(*r).value(), R"({"execution_id":"mine"})");
}

}  // namespace
}  // namespace zorbel
