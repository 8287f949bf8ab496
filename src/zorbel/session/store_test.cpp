/*
 * Checks that sessions survive saving and loading, both from files written by hand and from state
 * saved by an earlier open. The fixture's open loads what lies under home, so a test that needs
 * prepared files writes them first. StoreTest adds builders for record and envelope JSON. The last
 * two tests belong together: the parent starts this same binary with a filter on the child test,
 * kills it during its endless saving and parses the file it leaves.
 */
#include "zorbel/session/store.h"

#include "base/files.h"
#include "session_fixture.h"
#include "zorbel/base_names.h"
#include "zorbel/session/event_log.h"
#include "zorbel/session/methods.h"
#include "zorbel/session/sweep.h"

#include "run_async.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

// POSIX leaves this declaration to the program. It is read below to copy the environment for the
// child process.
extern char** environ;

namespace zorbel {
namespace {

namespace fs = std::filesystem;
using E = AgentEvent;

struct StoreTest : ::testing::Test, mirvane::testing::SessionFixture {
  void TearDown() override {
    // The state stays null in tests that never call open, such as the one that kills a child
    // process.
    if (state) mirvane::testing::run_async(sessions_stop_all(state));
  }
  void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(mirvane::base::write_file_atomic(p, text).ok());
  }
  // The extra text is pasted in behind the last field, so it must start with a comma.
  std::string record(const std::string& id, const std::string& extra = "") {
    return R"({"id":")" + id + R"(","agent":"fake","cwd":")" + work.string() +
           R"(","created_at":1,"last_active_at":2)" + extra + "}";
  }
  // The event is pasted in as raw JSON and the time is fixed at 1; only id, sequence number and
  // event vary.
  std::string envelope(const std::string& id, uint64_t seq, const std::string& event) {
    return R"({"session_id":")" + id + R"(","seq":)" + std::to_string(seq) + R"(,"ts":1,"event":)" +
           event + "}";
  }
  std::vector<EventEnvelope> history(const std::string& id) {
    // The result is dereferenced without a check, so the id must belong to a loaded session.
    return session_history(*state, id, 0, std::nullopt)->events;
  }
};

TEST_F(StoreTest, NoFilesStartEmptyAndTheFirstSaveWritesAnEmptyList) {
  open(Config{});
  EXPECT_TRUE(state->sessions.empty());
  EXPECT_FALSE(state->claude_use_login);
  ASSERT_TRUE(sessions_save(*state).ok());
  // The indented style still prints an empty array as plain brackets.
  EXPECT_EQ(*mirvane::base::read_file(home / "sessions.json"), "[]");
}

TEST_F(StoreTest, RestoredSessionsAreSuspendedWithTasksStoppedAndUnfinishedTurnsAborted) {
  // The first record claims a running, live session with a queue, so the checks can tell that
  // loading resets these fields. Its last_seq of 118 lies below the 120 in its history file.
  write(home / "sessions.json",
        "[" +
            record("aaaaaaaaaaaa",
                   R"(,"status":"running","live":true,"queued":2,"pending_approvals":1,"last_seq":118,)"
                   R"("tasks":[{"id":"r","kind":"shell","description":"d","status":"running","started_at":1},)"
                   R"({"id":"c","kind":"shell","description":"d","status":"completed","started_at":1}])") +
            "," + record("bbbbbbbbbbbb", R"(,"history":false,"last_seq":130)") + "]");
  // Three turns are opened: A has its end event and B was steered into A, so only C is left to be
  // closed on loading.
  write(home / "history/aaaaaaaaaaaa.json",
        "[" + envelope("aaaaaaaaaaaa", 100, R"({"kind":"user_message","turn_id":"A","text":"x"})") +
            "," + envelope("aaaaaaaaaaaa", 101, R"({"kind":"user_message","turn_id":"B","text":"x"})") +
            "," + envelope("aaaaaaaaaaaa", 102, R"({"kind":"user_message","turn_id":"C","text":"x"})") +
            "," + envelope("aaaaaaaaaaaa", 110, R"({"kind":"turn_ended","turn_id":"A","outcome":"completed"})") +
            "," + envelope("aaaaaaaaaaaa", 120, R"({"kind":"steered","turn_id":"B","into_turn_id":"A"})") +
            "]");
  // A history file for a session that keeps none is not read.
  write(home / "history/bbbbbbbbbbbb.json",
        "[" + envelope("bbbbbbbbbbbb", 500, R"({"kind":"status","status":"idle"})") + "]");
  open(config_with_fake());

  auto a = *session_meta_by_id(*state, "aaaaaaaaaaaa");
  EXPECT_EQ(a.status, SessionStatus::suspended);
  EXPECT_FALSE(a.live);
  EXPECT_EQ(a.queued, 0u);
  EXPECT_EQ(a.pending_approvals, 0u);
  ASSERT_EQ(a.tasks.size(), 2u);
  EXPECT_EQ(a.tasks[0].status, TaskStatus::stopped);
  EXPECT_TRUE(a.tasks[0].ended_at.has_value());
  EXPECT_EQ(a.tasks[1].status, TaskStatus::completed);
  auto h = history(a.id);
  // Five events come from the file, then loading adds one task list and one end event for C.
  ASSERT_EQ(h.size(), 7u);
  EXPECT_EQ(h[5].seq, 121u);  // newest of file (120) over the record (118)
  // The event carries the full list, including the task that had already completed.
  EXPECT_EQ(h[5].event, AgentEvent(E::Tasks{a.tasks}));
  auto* ended = h[6].event.get<E::TurnEnded>();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->turn_id, "C");
  EXPECT_EQ(ended->outcome, TurnOutcome::aborted);
  EXPECT_EQ(ended->error, std::optional<std::string>("the zorbel daemon stopped during this turn"));
  // The history file was rewritten with the closing event.
  auto file = codec::from_json<std::vector<EventEnvelope>>(
      *mirvane::base::read_file(home / "history/aaaaaaaaaaaa.json"));
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file->size(), 7u);

  auto b = *session_meta_by_id(*state, "bbbbbbbbbbbb");
  EXPECT_TRUE(history(b.id).empty());
  // The unread file holds an event numbered 500. The counter staying at 130, and the next event
  // getting 131, proves that it was ignored.
  EXPECT_EQ(b.last_seq, 130u);
  auto r = session_prompt(*state, b.id, "hi", std::nullopt, std::string("t"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(history(b.id).front().seq, 131u);
}

TEST_F(StoreTest, ReopeningKeepsEveryRecordAndEvent) {
  open(config_with_fake());
  auto s = create();
  auto handle = session_lookup(*state, s.id)->handle;
  session_event_append(*state, *handle, E::TextDelta{"some ", std::nullopt});
  session_event_append(*state, *handle, E::TextDelta{"answer", std::nullopt});
  session_event_append(*state, *handle, E::Info{std::string("native"), std::nullopt});
  ASSERT_TRUE(session_configure(*state, s.id, ConfigureParams{"m1", std::nullopt, std::nullopt, "named"}).ok());
  mirvane::testing::run_async(sessions_stop_all(state));
  auto before = session_meta_by_id(*state, s.id);
  auto before_log = history(s.id);
  // Drops this test's hold on the first state, so what follows is checked against a fresh state
  // loaded from disk.
  state.reset();
  open(config_with_fake());
  // Looking the session up by its new name shows that the configured name was saved as well.
  auto after = session_meta_by_id(*state, "named");
  ASSERT_TRUE(after.ok());
  // Loading sets every session to suspended. This is the one field allowed to differ, so the whole
  // record can be compared.
  before->status = SessionStatus::suspended;
  EXPECT_EQ(*after, *before);
  EXPECT_EQ(history(s.id), before_log);
  // The log still ends with the event from stopping: no task or turn was open, so loading appended
  // nothing.
  EXPECT_EQ(before_log.back().event, AgentEvent(E::Status{SessionStatus::closed}));
}

TEST_F(StoreTest, AnUnreadableFileIsKeptAsideNotReplaced) {
  // The second record has no agent field, while the first is complete.
  write(home / "sessions.json", "[" + record("aaaaaaaaaaaa") + R"(,{"id":"b","cwd":"/","created_at":1,"last_active_at":1}])");
  // This is valid JSON with a string in place of a boolean, so the flag simply reads as false.
  write(home / "state.json", R"({"claude_use_login":"yes"})");
  ::testing::internal::CaptureStderr();
  open(config_with_fake());
  std::string diag = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(state->sessions.empty());  // one bad record rejects the file
  EXPECT_FALSE(state->claude_use_login);
  EXPECT_NE(diag.find("missing field `agent`"), std::string::npos) << diag;
  EXPECT_FALSE(fs::exists(home / "sessions.json"));
  int aside = 0;
  for (const auto& e : fs::directory_iterator(home))
    if (e.path().filename().string().rfind("sessions.json.unreadable-", 0) == 0) {
      ++aside;
      // The copy must still hold the good record, so that it can be recovered by hand.
      EXPECT_NE(mirvane::base::read_file(e.path())->find("aaaaaaaaaaaa"), std::string::npos);
    }
  EXPECT_EQ(aside, 1);
  // Saving now writes a new file beside the one kept aside.
  ASSERT_TRUE(sessions_save(*state).ok());
  EXPECT_EQ(*mirvane::base::read_file(home / "sessions.json"), "[]");
}

TEST_F(StoreTest, StateFileFlagIsOnlyABooleanTrue) {
  for (auto [text, want] : std::vector<std::pair<std::string, bool>>{
           {R"({"claude_use_login":true})", true},
           {R"({"claude_use_login":false})", false},
           {R"({"claude_use_login":1})", false},
           {R"({"other":true})", false},
           {"[]", false}}) {
    // Written anew in each round, because loading moves a file that is not an object, such as the
    // last case, out of the way.
    write(home / "state.json", text);
    auto s = session_state_load(Config{}, home);
    EXPECT_EQ(s->claude_use_login.load(), want) << text;
  }
  auto s = session_state_load(Config{}, home);
  ASSERT_TRUE(state_file_save_use_login(*s).ok());
  EXPECT_EQ(*mirvane::base::read_file(home / "state.json"), R"({"claude_use_login":true})");
  Config zero;
  zero.max_live = 0;
  // A limit of zero live sessions still leaves a budget of one.
  EXPECT_EQ(session_state_load(zero, home)->budget.available(), 1u);
}

TEST_F(StoreTest, AFailedWriteIsReportedAndLeavesTheOldFile) {
  open(config_with_fake());
  auto s = create();
  // Creating the session has already saved the file; this text is the baseline for the failed
  // write.
  const std::string saved = *mirvane::base::read_file(home / "sessions.json");
  {
    auto handle = session_lookup(*state, s.id)->handle;
    // The name is changed in memory only, so a save that did go through would be visible in the
    // file.
    std::lock_guard lock(handle->meta_mu);
    handle->meta.name = "changed";
  }
  // A file size limit below the file's size makes the write fail, even for
  // root. Its diagnostic goes to a pipe, which the limit does not cover.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // Keeps the real stderr so that it can be put back after the save.
  const int saved_stderr = ::dup(STDERR_FILENO);
  ::dup2(pipe_fds[1], STDERR_FILENO);
  ::close(pipe_fds[1]);
  struct rlimit old_limit {};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  struct sigaction ignore {}, old_action {};
  // By default SIGXFSZ ends the process. Once it is ignored, the write beyond the limit returns an
  // error instead.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old_action);
  struct rlimit tiny = old_limit;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be restored without
  // privileges.
  tiny.rlim_cur = 8;
  ::setrlimit(RLIMIT_FSIZE, &tiny);
  // Everything is restored right after this call and before the first assertion, because gtest's
  // own output and an early return must not run under the limit.
  auto st = sessions_save(*state);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::sigaction(SIGXFSZ, &old_action, nullptr);
  ::fflush(stderr);
  ::dup2(saved_stderr, STDERR_FILENO);
  ::close(saved_stderr);
  std::string diag;
  char buf[4096];
  // The loop ends when read returns 0, which happens only because both write ends of the pipe are
  // closed by now: one directly, the other by putting stderr back.
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) diag.append(buf, size_t(n));
  ::close(pipe_fds[0]);
  ASSERT_FALSE(st.ok());
  EXPECT_NE(diag.find("the previous file is kept"), std::string::npos) << diag;
  EXPECT_EQ(*mirvane::base::read_file(home / "sessions.json"), saved);
  EXPECT_TRUE(sessions_save(*state).ok());  // the next save tries again
  EXPECT_NE(mirvane::base::read_file(home / "sessions.json")->find("changed"), std::string::npos);
}

// Runs as a child process of the test below: saves a large registry over
// and over until it is killed.
TEST_F(StoreTest, ChildSavingUntilKilled) {
  const char* dir = std::getenv("SESSION_STORE_CHILD_HOME");
  if (!dir) GTEST_SKIP() << "only as the child of KillingTheWriterLeavesACompleteFile";
  // Replaces the fixture's own directory, so the child writes where the parent looks.
  home = dir;
  open(config_with_fake());
  // 200 records with 2000 characters of instructions each make a file of over 400,000 bytes, so a
  // write takes long enough for the kill to land inside one.
  for (int i = 0; i < 200; ++i) {
    SessionMeta m;
    // Pads the number with zeros to twelve digits, so 7 becomes 000000000007.
    m.id = fmt::format("{:012}", i);
    m.agent = "fake";
    m.cwd = work;
    m.instructions = std::string(2000, 'x');
    session_register(state, m);
  }
  for (;;) (void)sessions_save(*state);
}

TEST_F(StoreTest, KillingTheWriterLeavesACompleteFile) {
  fs::create_directories(home);
  for (int round = 0; round < 3; ++round) {
    // The path of the running test binary, as Linux reports it, so the child is the same program.
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=StoreTest.ChildSavingUntilKilled";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    env_text.push_back("SESSION_STORE_CHILD_HOME=" + home.string());
    std::vector<char*> envp;
    // The pointers refer into env_text, so they are taken only after its last push_back, which
    // could move the strings. The list must end with a null pointer.
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    // Let it write a few complete files, then kill it somewhere in a write.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits only in the first round; later rounds find the file left by the round before.
    while (!fs::exists(home / "sessions.json") && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The pause grows from 50 to 87 to 124 ms, so the kills hit different moments of the write
    // cycle.
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + round * 37));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child has been reaped by now, so nothing writes to the file while it is read.
    auto text = mirvane::base::read_file(home / "sessions.json");
    ASSERT_TRUE(text.ok());
    auto records = codec::from_json<std::vector<SessionMeta>>(*text);
    ASSERT_TRUE(records.ok()) << records.error().full();
    // Each child registers the same 200 ids, so the expected count does not grow from round to
    // round.
    EXPECT_EQ(records->size(), 200u);
  }
}

}  // namespace
}  // namespace zorbel
