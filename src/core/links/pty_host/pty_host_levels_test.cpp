#include "base/codec/codec.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/links/pty_host/pty_host.h"
#include "core/links/pty_host/terminal_sandbox.h"
#include "core/model/threads/thread_scopes.h"
#include "zorbel/agents/shell_sandbox.h"
#include "eventually.h"
#include "scoped_env.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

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
  EXPECT_TRUE(terminal_level_exceeds(SandboxLevel::edit, zorbel::shell_sandbox_level("ask")));
}

Thread thread_at(std::uint64_t id, const char* access) {
  Thread t;
  t.id = id;
  t.title = "t";
  t.agent = "codex";
  t.access = access;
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
  EXPECT_EQ(lowered->thread_level(), SandboxLevel::none);
  EXPECT_EQ(users->thread_level(), std::nullopt);

  // Nothing changed: nothing ends.
  EXPECT_EQ(host.hold_to_thread_levels(), 0u);

  thread_scopes_publish({thread_at(5, "edit"), thread_at(6, "full")}, {});
  EXPECT_EQ(host.hold_to_thread_levels(), 2u);
  EXPECT_TRUE(testing::eventually([&] { return lowered->exited() && one_off->exited(); }));
  auto listed = host.find("a");
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE((*listed)->meta().exited);
  EXPECT_FALSE(users->exited());
  EXPECT_FALSE(other->exited());

  // Raising a thread ends nothing.
  thread_scopes_publish({thread_at(5, "full"), thread_at(6, "full")}, {});
  EXPECT_EQ(host.hold_to_thread_levels(), 0u);
  EXPECT_FALSE(other->exited());
  host.end_all();
  thread_scopes_publish({}, {});
}

}  // namespace
}  // namespace mirvane::core
