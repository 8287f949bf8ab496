/*
 * Checks the per-device agent lists on plain Prefs values, then the daemon client and its machine
 * request. The list cases need no daemon: they change a local Prefs and compare whole lists, so
 * order counts as well as content. The request case puts a recording link under a client, waits
 * until the request shows up there, and answers it by its id.
 */
#include "core/links/agent_calls/device_agents.h"

#include "eventually.h"

#include "base/codec/codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace mirvane::core {
namespace {

using List = std::vector<std::string>;

TEST(DeviceAgents, ListsFollowThisComputerUntilChanged) {
  Prefs prefs;
  prefs.enabled_agents = {"claude", "codex"};
  prefs.remote_enabled_agents["E"] = {"gemini"};

  EXPECT_EQ(enabled_agents_for_device(prefs, std::nullopt), (List{"claude", "codex"}));
  EXPECT_EQ(enabled_agents_for_device(prefs, "D"), (List{"claude", "codex"}));
  EXPECT_EQ(enabled_agents_for_device(prefs, "E"), (List{"gemini"}));
  EXPECT_EQ(enabled_agents_for_device(prefs, "e"), (List{"claude", "codex"}));  // exact ids

  EXPECT_TRUE(agent_enabled_for_device(prefs, "D", "codex"));
  EXPECT_FALSE(agent_enabled_for_device(prefs, "E", "codex"));
  // Agent ids are compared exactly too, so the capital letter makes this a different agent.
  EXPECT_FALSE(agent_enabled_for_device(prefs, std::nullopt, "Claude"));
}

TEST(DeviceAgents, Changes) {
  struct Case {
    const char* name;
    std::optional<std::string> device;
    const char* agent;
    bool enabled;
    List want_local;
    std::optional<List> want_device;  // the entry for "D" afterwards
  } cases[] = {
      {"disable on a new device copies the local list", "D", "codex", false,
       {"claude", "codex"}, List{"claude"}},
      {"enable again moves to the end", std::nullopt, "claude", true, {"codex", "claude"},
       std::nullopt},
      {"disable an absent agent still creates the entry", "D", "pi", false,
       {"claude", "codex"}, List{"claude", "codex"}},
      {"enable on a device appends", "D", "pi", true, {"claude", "codex"},
       List{"claude", "codex", "pi"}},
      {"disable locally", std::nullopt, "claude", false, {"codex"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Prefs prefs;
    prefs.enabled_agents = {"claude", "codex"};
    set_agent_enabled_for_device(prefs, c.device, c.agent, c.enabled);
    EXPECT_EQ(prefs.enabled_agents, c.want_local);
    // Looked up with find, since operator[] would create an entry for "D" and the cases that
    // expect none could not tell the difference.
    auto it = prefs.remote_enabled_agents.find("D");
    if (c.want_device) {
      ASSERT_NE(it, prefs.remote_enabled_agents.end());
      EXPECT_EQ(it->second, *c.want_device);
    } else {
      EXPECT_EQ(it, prefs.remote_enabled_agents.end());
    }
  }
}

TEST(DeviceAgents, DeviceListIsIndependentAfterFirstChange) {
  Prefs prefs;
  prefs.enabled_agents = {"claude", "claude", "codex"};
  // With claude stored twice, the copy for "D" is {claude, claude, codex} before the removal.
  set_agent_enabled_for_device(prefs, "D", "claude", false);
  EXPECT_EQ(prefs.remote_enabled_agents["D"], (List{"codex"}));  // every occurrence removed
  // This goes to the local list alone: "D" has its own entry by now and no longer follows it.
  set_agent_enabled_for_device(prefs, std::nullopt, "gemini", true);
  EXPECT_EQ(prefs.remote_enabled_agents["D"], (List{"codex"}));
}

// Records what was sent and answers from the test.
class RecordingLink : public AgentBridgeLink {
 public:
  base::Status send_request(std::uint64_t id, std::string_view method,
                            const base::codec::Value& params) override {
    // The request arrives on a runtime thread while the test polls `sent`, so both sides take the
    // lock.
    std::lock_guard lock(mu);
    // The parameters are kept as JSON text, which lets the test compare them exactly.
    sent.push_back({id, std::string(method), *base::codec::to_json(params)});
    return {};
  }
  struct Sent {
    std::uint64_t id;
    std::string method, params;
  };
  std::mutex mu;
  std::vector<Sent> sent;
};

TEST(DeviceAgents, DaemonClientIsSharedPerDevice) {
  auto a = device_zorbel_service("dev-a");
  // These compare shared pointers, so equality means the very same client object and not just one
  // with equal names.
  EXPECT_EQ(a, device_zorbel_service("dev-a"));
  EXPECT_NE(a, device_zorbel_service("dev-b"));
  EXPECT_NE(a, device_zorbel_service(std::nullopt));
  EXPECT_EQ(device_zorbel_service(std::nullopt), device_zorbel_service(std::nullopt));
  EXPECT_EQ(a->service(), "zorbel");
  EXPECT_EQ(a->device(), "dev-a");
}

TEST(DeviceAgents, MachineInfoAsksWithAnEmptyObject) {
  // Made directly instead of through device_zorbel_service, so the link set below does not end up
  // on a client that other cases share.
  auto client = std::make_shared<AgentBridgeClient>(std::string("dev-m"), "zorbel");
  auto link = std::make_shared<RecordingLink>();
  client->set_link(link);
  auto rx = device_machine_info(client);
  // The request goes out on the agent runtime; answer it once it is there.
  mirvane::testing::eventually([&] {
    std::lock_guard lock(link->mu);
    return !link->sent.empty();
  });
  std::uint64_t id;
  {
    std::lock_guard lock(link->mu);
    ASSERT_EQ(link->sent.size(), 1u);
    EXPECT_EQ(link->sent[0].method, "machine.info");
    EXPECT_EQ(link->sent[0].params, "{}");
    // The id is copied out and the lock released before the answer is delivered, because the reply
    // is matched to its request by this id.
    id = link->sent[0].id;
  }
  ASSERT_TRUE(client->deliver_reply(id, *base::codec::parse_value(R"({"home": "/home/u", "os": "linux"})")));
  auto reply = agent_bridge_recv(rx);
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(*reply->find("home"), base::codec::Value("/home/u"));
}

}  // namespace
}  // namespace mirvane::core
