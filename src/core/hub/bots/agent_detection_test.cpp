// Detecting a device's agents: the order stored, errors as text, and one
// request per device at a time.
#include "core/hub/bots/agent_detection.h"

#include "base/codec/parse.h"
#include "base/net/asio_names.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/model/paths.h"
#include "core/model/rt.h"

#include <gtest/gtest.h>

#include <atomic>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::HubFixture;

// An answer that holds error text gives an empty list, so a comparison with expected ids fails
// instead of throwing.
std::vector<std::string> ids_of(const AgentDetection& d) {
  std::vector<std::string> ids;
  if (auto* list = std::get_if<std::vector<zorbel::AgentInfo>>(&d))
    for (const auto& a : *list) ids.push_back(a.id);
  return ids;
}

TEST(AgentDetection, CustomAgentsComeFirstAndErrorsAreKeptAsText) {
  // The reply mixes the two kinds: claude, my-agent, codex, other. The custom my-agent and other
  // move to the front, and each kind keeps its order from the reply. codex stays in the list
  // although it is unavailable.
  auto reply = codec::parse(
      R"([{"id":"claude","name":"Claude Code","available":true},{"id":"my-agent","available":true},)"
      R"({"id":"codex","available":false},{"id":"other","available":true}])");
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(ids_of(agent_detection_from_reply(AgentBridgeReply(*reply))),
            (std::vector<std::string>{"my-agent", "other", "claude", "codex"}));
  auto failed = agent_detection_from_reply(AgentBridgeReply(base::Error("refused").context("connect")));
  EXPECT_EQ(std::get<std::string>(failed), "connect: refused");
  // One entry without "available" turns the whole reply into error text, which has to name that
  // field.
  auto bad = agent_detection_from_reply(AgentBridgeReply(codec::parse(R"([{"id":"x"}])").value()));
  ASSERT_TRUE(std::holds_alternative<std::string>(bad));
  EXPECT_NE(std::get<std::string>(bad).find("available"), std::string::npos) << std::get<std::string>(bad);
}

TEST(AgentDetection, OneRequestPerDeviceUntilItsAnswerArrives) {
  HubFixture f;
  std::atomic<int> calls{0};
  std::atomic<bool> release{false};
  // The captures are references, so a call must end before these locals go; the test waits for an
  // answer to each request it expects to be sent.
  AgentListCall call = [&](std::optional<std::string> device) -> asio::awaitable<AgentBridgeReply> {
    // Counted before the wait, so a second request would show up even while the first is held.
    ++calls;
    EXPECT_EQ(device, std::optional<std::string>("peer:a"));
    while (!release) co_await rt_sleep(std::chrono::milliseconds(5), asio::use_awaitable);
    co_return AgentBridgeReply(base::Error("no daemon"));
  };
  auto ask = [&] {
    f.step([&](HubState& s, const HubCtx& c) { hub_list_agents(s, c, std::string("peer:a"), call); });
  };
  auto detected = [&] { return f.events(HubEvent::Kind::AgentsDetected); };
  // Gives up after 6000 rounds of at most 10 ms, about a minute; the last done() tells success
  // from running out of rounds.
  auto drive_until = [&](auto done) {
    for (int i = 0; i < 6000 && !done(); ++i) f.loop.run_for(std::chrono::milliseconds(10));
    return done();
  };
  ask();
  // The first request is still held here, so this one must not reach the call.
  ask();
  release = true;
  ASSERT_TRUE(drive_until([&] { return detected() == 1; }));
  EXPECT_EQ(calls, 1);
  // A failed answer also ends the request, and its text is stored under the device.
  f.read([](const HubState& s) {
    EXPECT_TRUE(s.agents_in_flight.empty());
    EXPECT_EQ(std::get<std::string>(s.agents.at(std::string("peer:a"))), "no daemon");
  });
  // The device left the in-flight set: the next request is sent.
  ask();
  ASSERT_TRUE(drive_until([&] { return detected() == 2; }));
  EXPECT_EQ(calls, 2);
  for (const auto& n : f.notes) {
    if (n && n->kind == HubEvent::Kind::AgentsDetected) {
      EXPECT_EQ(n->device, "peer:a");
    }
  }
}

TEST(AgentDetection, ThisDevicesAgentsGetTheBuiltInSkill) {
  HubFixture f;
  const auto skill = app_skills_dir() / "mirvane" / "SKILL.md";
  // The file must be absent at first, or finding it later would prove nothing.
  ASSERT_FALSE(std::filesystem::exists(skill));
  AgentListCall call = [](std::optional<std::string> device) -> asio::awaitable<AgentBridgeReply> {
    EXPECT_FALSE(device);
    co_return AgentBridgeReply(codec::parse(R"([{"id":"claude","available":true}])").value());
  };
  f.step([&](HubState& s, const HubCtx& c) { hub_list_agents(s, c, std::nullopt, call); });
  bool linked = false;
  for (int i = 0; i < 6000 && !linked; ++i) {
    f.loop.run_for(std::chrono::milliseconds(10));
    // Waits for both the event and the file, without relying on which comes first.
    linked = f.events(HubEvent::Kind::AgentsDetected) == 1 && std::filesystem::exists(skill);
  }
  EXPECT_TRUE(linked);
}

}  // namespace
}  // namespace mirvane::core
