#include "base/codec/codec.h"
#include "base/files.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/links/pty_host/pty_host.h"
#include "core/links/pty_host/terminal_sandbox.h"
#include "core/model/threads/thread_scopes.h"
#include "zorbel/agents/shell_sandbox.h"
#include "eventually.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mirvane::core {
namespace {

using zorbel::SandboxLevel;

TEST(TerminalLevel, ATerminalExceedsOnlyANarrowerLevel) {
  const struct {
    SandboxLevel opened, now;
    bool exceeds;
  } cases[] = {
      {SandboxLevel::none, SandboxLevel::edit, true},         {SandboxLevel::none, SandboxLevel::read_only, true},
      {SandboxLevel::edit, SandboxLevel::read_only, true},    {SandboxLevel::none, SandboxLevel::none, false},
      {SandboxLevel::edit, SandboxLevel::edit, false},        {SandboxLevel::read_only, SandboxLevel::read_only, false},
      {SandboxLevel::edit, SandboxLevel::none, false},        {SandboxLevel::read_only, SandboxLevel::edit, false},
      {SandboxLevel::read_only, SandboxLevel::none, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.opened) * 10 + static_cast<int>(c.now));
    EXPECT_EQ(terminal_level_exceeds(c.opened, c.now), c.exceeds);
  }
  // Ask holds a shell read-only, so lowering edit to ask narrows it.
  EXPECT_TRUE(terminal_level_exceeds(SandboxLevel::edit, zorbel::shell_sandbox_level(AccessLevel::ask)));
}

Thread thread_at(std::uint64_t id, const char* access) {
  Thread t;
  t.id = id;
  t.title = "t";
  t.agent = "codex";
  t.access = stored_access_level(access);
  return t;
}

// The session an attach or open of the host started.
std::shared_ptr<PtySession> made(asio::awaitable<base::Result<std::shared_ptr<PtySession>>> started) {
  auto r = asio::co_spawn(
               base::agent_runtime().executor(),
               [started = std::move(started)]() mutable
               -> asio::awaitable<std::optional<base::Result<std::shared_ptr<PtySession>>>> {
                 co_return co_await std::move(started);
               },
               asio::use_future)
               .get();
  EXPECT_TRUE(r && r->ok()) << (r && !r->ok() ? r->error().full() : "");
  return r && r->ok() ? **r : nullptr;
}

// A thread lowered from full to edit loses the unsandboxed terminals it
// opened, listed and one-off: they end, and a listed one stays listed. The
// user's terminals and another thread's, still at full, run on.
TEST(PtyHostLevels, ALoweredThreadLosesTheTerminalsItOpenedAbove) {
  testing::ScopedEnv env;
  env.set("SHELL", "/bin/sh");
  thread_scopes_publish({thread_at(5, "full"), thread_at(6, "full")}, {});
  PtyHost host(base::agent_runtime().executor());
  const auto params = [](const char* id) {
    return base::codec::parse(std::string(R"({"id":")") + id + R"(","command":"sleep 600"})").value();
  };
  auto users = made(host.attach(params("u")));
  auto lowered = made(host.attach(params("a"), 5));
  auto other = made(host.attach(params("b"), 6));
  auto one_off = made(host.open(params("o"), 5));
  ASSERT_TRUE(users && lowered && other && one_off);
  ASSERT_TRUE(lowered->thread_reach());
  EXPECT_EQ(lowered->thread_reach()->level, SandboxLevel::none);
  EXPECT_EQ(users->thread_reach(), std::nullopt);

  // Nothing changed: nothing ends.
  EXPECT_EQ(host.hold_to_thread_scopes(), 0u);

  thread_scopes_publish({thread_at(5, "edit"), thread_at(6, "full")}, {});
  EXPECT_EQ(host.hold_to_thread_scopes(), 2u);
  EXPECT_TRUE(testing::eventually([&] { return lowered->exited() && one_off->exited(); }));
  auto listed = host.find("a");
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE((*listed)->meta().exited);
  EXPECT_FALSE(users->exited());
  EXPECT_FALSE(other->exited());

  // Raising a thread ends nothing.
  thread_scopes_publish({thread_at(5, "full"), thread_at(6, "full")}, {});
  EXPECT_EQ(host.hold_to_thread_scopes(), 0u);
  EXPECT_FALSE(other->exited());
  host.end_all();
  thread_scopes_publish({}, {});
}

namespace fs = std::filesystem;

// One thread of a folder case: its project and workspace.
Thread thread_in(std::uint64_t id, const char* access, std::optional<fs::path> project,
                 std::optional<std::string> workspace) {
  Thread t = thread_at(id, access);
  t.project = std::move(project);
  t.workspace = std::move(workspace);
  return t;
}

Workspace workspace_of(const std::string& id, std::vector<fs::path> folders) {
  Workspace w;
  w.id = id;
  w.title = id;
  w.projects = std::move(folders);
  return w;
}

// The folders a sandboxed thread's terminal was given bound it: once the
// thread no longer has one of them (by real path, a folder below a kept
// one counting as kept) its terminal ends, at the same level too, and its
// next terminal gets the folders it has now. More folders, the same ones
// by another path, and the user's terminal end nothing.
TEST(PtyHostLevels, AThreadThatLosesAFolderLosesTheTerminalsThatReachedIt) {
  testing::ScopedEnv env;
  env.set("SHELL", "/bin/sh");
  testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  const fs::path a = root / "a", b = root / "b", other = root / "other", parent = root / "parent",
                 child = parent / "child";
  for (const auto& d : {a, b, other, child}) fs::create_directories(d);
  fs::create_directory_symlink(a, root / "link-to-a");

  const struct Case {
    const char* what;
    std::uint64_t thread;
    const char* access;
    std::optional<fs::path> project_before, project_after;
    std::optional<std::string> workspace_before, workspace_after;
    // The thread's terminal ends; the folders it was given when it opened.
    bool ends;
    std::vector<fs::path> given;
  } cases[] = {
      {"a folder removed from its workspace", 11, "edit", std::nullopt, std::nullopt, "removed", "removed", true,
       {a, b}},
      {"a folder added to its workspace", 12, "edit", std::nullopt, std::nullopt, "added", "added", false, {a}},
      {"its folder replaced by the folder above it", 13, "edit", child, parent, std::nullopt, std::nullopt, false,
       {child}},
      {"its folder named by another path to the same folder", 14, "edit", a, root / "link-to-a", std::nullopt,
       std::nullopt, false, {a}},
      {"moved to another workspace at the same level", 15, "edit", std::nullopt, std::nullopt, "first", "second",
       true, {a}},
      {"its project folder taken, read-only", 16, "read_only", b, std::nullopt, std::nullopt, std::nullopt, true,
       {b}},
      {"deleted at edit", 17, "edit", a, std::nullopt, std::nullopt, std::nullopt, true, {a}},
  };
  const std::vector<Workspace> before = {workspace_of("removed", {a, b}), workspace_of("added", {a}),
                                         workspace_of("first", {a}), workspace_of("second", {other})};
  const std::vector<Workspace> after = {workspace_of("removed", {a}), workspace_of("added", {a, b}),
                                        workspace_of("first", {a}), workspace_of("second", {other})};
  std::vector<Thread> threads_before, threads_after;
  for (const auto& c : cases) {
    threads_before.push_back(thread_in(c.thread, c.access, c.project_before, c.workspace_before));
    if (c.thread != 17) threads_after.push_back(thread_in(c.thread, c.access, c.project_after, c.workspace_after));
  }
  thread_scopes_publish(threads_before, before);

  PtyHost host(base::agent_runtime().executor());
  const auto params = [](const std::string& id) {
    return base::codec::parse(R"({"id":")" + id + R"(","command":"sleep 600"})").value();
  };
  auto users = made(host.attach(params("u")));
  ASSERT_TRUE(users);
  std::vector<std::shared_ptr<PtySession>> sessions;
  size_t ending = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = made(host.attach(params("t" + std::to_string(c.thread)), c.thread));
    ASSERT_TRUE(s && s->thread_reach());
    EXPECT_EQ(s->thread_reach()->folders, c.given);
    sessions.push_back(std::move(s));
    ending += c.ends ? 1 : 0;
  }
  EXPECT_EQ(host.hold_to_thread_scopes(), 0u);

  thread_scopes_publish(threads_after, after);
  EXPECT_EQ(host.hold_to_thread_scopes(), ending);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    if (cases[i].ends) {
      EXPECT_TRUE(testing::eventually([&] { return sessions[i]->exited(); }));
    }
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    if (!cases[i].ends) {
      EXPECT_FALSE(sessions[i]->exited());
    }
  }
  EXPECT_FALSE(users->exited());

  // The thread that lost a folder opens its next terminal with the one it
  // kept, and that one runs on.
  auto next = made(host.attach(base::codec::parse(R"({"id":"t11","restart":true,"command":"sleep 600"})").value(), 11));
  ASSERT_TRUE(next && next->thread_reach());
  EXPECT_EQ(next->thread_reach()->folders, std::vector<fs::path>{a});
  EXPECT_EQ(host.hold_to_thread_scopes(), 0u);
  EXPECT_FALSE(next->exited());
  host.end_all();
  thread_scopes_publish({}, {});
}

// What a thread's terminal starts with: below full access the programs'
// variables and the thread's own, none of the tokens this process holds
// (another service's, an agent's key); at full access all of them, as the
// user's own terminal has.
TEST(PtyHostLevels, ASandboxedTerminalGetsNoTokenOfThisProcess) {
  testing::ScopedEnv env;
  env.set("SHELL", "/bin/sh");
  env.set("LANG", "C.UTF-8");
  env.set("GITHUB_TOKEN", "gh-token");
  env.set("AWS_SECRET_ACCESS_KEY", "aws-secret");
  env.set("NPM_TOKEN", "npm-token");
  env.set("ANTHROPIC_API_KEY", "agent-key");
  testing::TempDir dir;
  const fs::path work = fs::canonical(dir.path());
  const struct Case {
    std::uint64_t thread;
    const char* access;
    bool tokens;
  } cases[] = {{31, "edit", false}, {32, "read_only", false}, {33, "full", true}};
  std::vector<Thread> threads;
  for (const auto& c : cases) threads.push_back(thread_in(c.thread, c.access, work, std::nullopt));
  thread_scopes_publish(threads, {});
  PtyHost host(base::agent_runtime().executor());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.access);
    // Written at edit and full; read-only, the terminal prints it instead.
    const fs::path out = work / ("env-" + std::to_string(c.thread));
    const std::string command = std::string_view(c.access) == "read_only"
                                    ? "env; echo env-done"
                                    : "env > " + out.string() + ".tmp && mv " + out.string() + ".tmp " + out.string();
    // The temporary folder's path holds no character JSON would escape.
    auto s = made(host.attach(
        base::codec::parse(R"({"id":"e)" + std::to_string(c.thread) + R"(","command":")" + command + "\"}").value(),
        c.thread));
    ASSERT_TRUE(s);
    std::string text;
    if (std::string_view(c.access) == "read_only") {
      ASSERT_TRUE(testing::eventually([&] {
        text += s->read(50, false);
        return text.find("env-done") != std::string::npos;
      }));
    } else {
      ASSERT_TRUE(testing::eventually([&] { return fs::exists(out); }));
      auto read = base::read_file(out);
      ASSERT_TRUE(read.ok());
      text = *read;
    }
    for (const char* line : {"PATH=", "HOME=", "LANG=C.UTF-8", "TERM="})
      EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_NE(text.find("MIRVANE_THREAD=" + std::to_string(c.thread)), std::string::npos);
    for (const char* token : {"gh-token", "aws-secret", "npm-token", "agent-key"})
      EXPECT_EQ(text.find(token) != std::string::npos, c.tokens) << token;
  }
  host.end_all();
  thread_scopes_publish({}, {});
}

// A thread's terminal runs in a sandbox that ends with its parent, and the
// kernel counts the thread that forked as that parent: the terminal must
// still answer once the thread that started it (a pool thread, which ends
// when idle) is gone. That thread waits for a first answer, so the sandbox
// has set its death signal before the thread ends.
// Runs `command` in the session's shell and waits for `answer` to show.
bool answers(PtySession& session, const std::string& command, const std::string& answer) {
  return session.write_input(command + "\n") &&
         testing::eventually([&] { return session.read(50, false).find(answer) != std::string::npos; });
}

TEST(PtyHostLevels, AThreadsTerminalOutlivesTheThreadThatStartedIt) {
  testing::ScopedEnv env;
  env.set("SHELL", "/bin/sh");
  testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  thread_scopes_publish({thread_in(31, "edit", root, std::nullopt)}, {});
  std::shared_ptr<PtySession> session;
  std::thread([&] {
    SessionStart start;
    start.id = "outlives";
    start.cwd = root;
    start.opener = 31;
    auto made = PtySession::start(std::move(start), base::agent_runtime().executor());
    ASSERT_TRUE(made.ok()) << made.error().full();
    session = *made;
    EXPECT_TRUE(answers(*session, "echo first-$((1 + 1))", "first-2"));
  }).join();
  ASSERT_TRUE(session && session->thread_reach());
  EXPECT_EQ(session->thread_reach()->level, SandboxLevel::edit);
  EXPECT_TRUE(answers(*session, "echo answered-$((6 * 7))", "answered-42"));
  EXPECT_FALSE(session->exited());
  session->kill();
  EXPECT_TRUE(testing::eventually([&] { return session->exited(); }));
  thread_scopes_publish({}, {});
}

}  // namespace
}  // namespace mirvane::core
