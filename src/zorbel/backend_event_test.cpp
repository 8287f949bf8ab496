#include "zorbel/backend_event.h"

#include "run_async.h"

#include <gtest/gtest.h>

#include <thread>

namespace zorbel {
namespace {

using namespace std::chrono_literals;

TEST(AgentQuirk, Table) {
  struct Case {
    const char* id;
    ProtocolKind kind;
    std::uint8_t code;
  };
  const Case cases[] = {
      {"zari", ProtocolKind::acp, 1},     {"zari", ProtocolKind::pi, kQuirkNone},
      {"pi", ProtocolKind::pi, 0},        {"pi", ProtocolKind::acp, kQuirkNone},
      {"Pi", ProtocolKind::pi, kQuirkNone}, {"omp", ProtocolKind::acp, 0},
      {"antigravity", ProtocolKind::acp, 2}, {"gemini", ProtocolKind::acp, kQuirkNone},
  };
  for (const auto& c : cases) EXPECT_EQ(agent_quirk(c.id, c.kind), c.code) << c.id;
}

TEST(EventQueue, OrderGenerationsAndClosing) {
  auto [tx, rx] = EventQueue::make();
  auto tx2 = tx;
  std::thread t([s = std::move(tx2)] {
    for (int i = 0; i < 100; ++i) s.send(2, backend::NativeId{std::to_string(i)});
  });
  tx.send(1, backend::Exited{""});
  t.join();
  int next = 0;
  bool exited = false;
  while (auto e = rx.try_receive()) {
    if (e->first == 2) {
      EXPECT_EQ(std::get<backend::NativeId>(e->second).id, std::to_string(next++));
    } else {
      exited = true;
      EXPECT_EQ(std::get<backend::Exited>(e->second).stderr_text, "");
    }
  }
  EXPECT_EQ(next, 100);
  EXPECT_TRUE(exited);
  EXPECT_EQ(rx.senders(), 1u);  // the thread's copy went away

  // The async receiver sees the last sender go.
  auto waiting = std::async(std::launch::async, [&] {
    return mirvane::testing::run_async(rx.async_receive());
  });
  std::this_thread::sleep_for(50ms);
  tx.send(3, backend::PermissionCancelled{"7"});
  auto got = waiting.get();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->first, 3u);
  { auto gone = std::move(tx); }
  EXPECT_FALSE(mirvane::testing::run_async(rx.async_receive()).has_value());
  EXPECT_FALSE(rx.receive(10ms).has_value());
}

TEST(EventQueue, SendingAfterTheReceiverWentIsDropped) {
  auto [tx, rx] = EventQueue::make();
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.closed());
  tx.send(1, backend::Exited{"x"});  // no failure, no effect
}

TEST(StderrLines, KeepsTheLastTwelve) {
  StderrLines lines;
  EXPECT_EQ(lines.joined(), "");
  for (int i = 1; i <= 13; ++i) lines.push("line " + std::to_string(i));
  auto l = lines.lines();
  ASSERT_EQ(l.size(), 12u);
  EXPECT_EQ(l.front(), "line 2");
  EXPECT_EQ(l.back(), "line 13");
  EXPECT_EQ(lines.joined().substr(0, 13), "line 2\nline 3");
}

// The lines after a mark, of those still kept.
TEST(StderrLines, JoinsTheLinesPushedAfterAMark) {
  StderrLines lines;
  EXPECT_EQ(lines.pushed(), 0u);
  lines.push("a");
  const size_t after_a = lines.pushed();
  EXPECT_EQ(lines.joined_since(after_a), "");
  lines.push("b");
  lines.push("c");
  EXPECT_EQ(lines.joined_since(after_a), "b\nc");
  EXPECT_EQ(lines.joined_since(0), "a\nb\nc");
  // Past the twelve kept: the kept ones.
  for (int i = 0; i < 20; ++i) lines.push("x" + std::to_string(i));
  EXPECT_EQ(lines.pushed(), 23u);
  EXPECT_EQ(lines.joined_since(21), "x18\nx19");
  EXPECT_EQ(lines.joined_since(after_a), lines.joined());
  EXPECT_EQ(lines.joined_since(99), "");
}

}  // namespace
}  // namespace zorbel
