/*
 * Drives the delegation record through a chain of threads that start one another, on a hub state
 * that begins with one agent thread. Each successful start also adds the new thread to the store,
 * so that it can be the caller of the next hop. The steps share that state and depend on their
 * order: later checks use threads left by earlier ones.
 */
#include "core/hub/actor/delegation_record.h"

#include "base/codec/codec.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

Thread agent_thread(uint64_t id, std::string agent) {
  Thread t;
  t.id = id;
  t.agent = std::move(agent);
  t.access = AccessLevel::full;
  return t;
}

std::optional<std::string> start(HubState& s, std::optional<uint64_t> caller, uint64_t id,
                                 const std::string& agent) {
  // The agent name goes into the JSON unescaped, so it must hold no quotes or backslashes.
  auto params = codec::parse_value(R"({"thread":{"id":)" + std::to_string(id) + R"(,"agent":")" +
                                   agent + R"("},"turn_id":"t"})");
  std::optional<std::string> refused =
      hub_note_delegation(s, HubCaller{caller, true}, "threads.prompt", params.value());
  // The new thread exists once the prompt went through.
  if (!refused) s.store.threads.push_back(agent_thread(id, agent));
  return refused;
}

TEST(DelegationRecord, EachStartedThreadRunsOneDeeperUntilTheLimit) {
  StoredState stored;
  stored.threads = {agent_thread(1, "claude")};
  HubState s = hub_state_new(std::move(stored));

  // The user's own starts and prompts to existing threads record nothing.
  EXPECT_FALSE(start(s, std::nullopt, 2, "codex"));
  EXPECT_FALSE(hub_thread_delegation(s, 2));
  auto existing = codec::parse_value(R"({"thread":{"id":2,"agent":"codex"}})");
  EXPECT_FALSE(hub_note_delegation(s, HubCaller{1, true}, "threads.prompt", existing.value()));
  EXPECT_FALSE(hub_thread_delegation(s, 2));
  // Thread 9 is unknown and the caller is valid, so the method name alone makes this call record
  // nothing.
  EXPECT_FALSE(hub_note_delegation(s, HubCaller{1, true}, "threads.patch",
                                   codec::parse_value(R"({"thread":{"id":9}})").value()));

  // claude (1) -> codex (10) -> claude (11) -> codex (12) -> claude (13):
  // the fifth start in the chain is refused.
  uint64_t caller = 1;
  const char* agents[] = {"codex", "claude", "codex", "claude"};
  for (uint32_t hop = 0; hop < 4; ++hop) {
    const uint64_t id = 10 + hop;
    ASSERT_FALSE(start(s, caller, id, agents[hop])) << hop;
    auto d = hub_thread_delegation(s, id);
    ASSERT_TRUE(d);
    // Hop 0 gives thread 10 depth 1 and the chain claude, codex: one entry more than the depth,
    // because the chain also holds the thread that began it.
    EXPECT_EQ(d->depth, hop + 1);
    EXPECT_EQ(d->call_chain.size(), hop + 2);
    EXPECT_EQ(d->call_chain.front(), "claude");
    EXPECT_EQ(d->call_chain.back(), agents[hop]);
    caller = id;
  }
  // The caller is now thread 13 at depth 4, the limit.
  EXPECT_EQ(start(s, caller, 20, "codex"), "delegation depth limit (4) reached for claude -> codex");
  EXPECT_FALSE(hub_thread_delegation(s, 20));
  // A shallower caller still may.
  EXPECT_FALSE(start(s, 11, 21, "gemini"));
  // Thread 11 sits at depth 2, so its new thread extends that chain, untouched by the deeper hops
  // 12 and 13.
  EXPECT_EQ(hub_thread_delegation(s, 21)->call_chain,
            (std::vector<std::string>{"claude", "codex", "claude", "gemini"}));
}

}  // namespace
}  // namespace mirvane::core
