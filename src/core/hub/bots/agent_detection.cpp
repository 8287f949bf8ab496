#include "core/hub/bots/agent_detection.h"

#include "base/net/asio_names.h"
#include "core/links/agents/agent_list_decode.h"
#include "core/links/agents/catalog_helpers.h"
#include "core/hub/bots/hub_bots.h"
#include "core/hub/runs/prompt_dispatch.h"
#include "core/links/skills/skill_autolink.h"
#include "core/model/rt.h"
#include "core/model/rt/local_task.h"
#include "core/links/zorbel_bridge/daemon_slot.h"

#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace mirvane::core {

namespace {

asio::awaitable<AgentBridgeReply> list_agents(std::optional<std::string> device) {
  if (!device) {
    // This device's agents are found on the blocking pool first.
    auto found = rt_spawn([] {
      agent_discovery();
      return base::Unit{};
    });
    (void)co_await found.async_wait(asio::use_awaitable);
  }
  auto client = agent_bridge_client(device, kZorbelService);
  auto reply = co_await service_client_request(client, "agents.list", base::codec::Value::object());
  co_return reply;
}

}  // namespace

void hub_list_agents(HubState& s, const HubCtx& ctx, std::optional<std::string> device,
                     AgentListCall call) {
  if (!s.agents_in_flight.insert(device).second) return;
  if (!call) call = list_agents;
  // The request runs on the agent runtime; the hub's task only waits.
  auto rx = agent_bridge_spawn<AgentBridgeReply>(
      [call = std::move(call), device]() -> asio::awaitable<AgentBridgeReply> {
        auto reply = co_await call(device);
        co_return reply;
      });
  rt_local_detach(rt_local_spawn(
      ctx, [rx = std::move(rx), device](HubCtx c) mutable -> asio::awaitable<void> {
        auto reply = co_await rx.async_receive(asio::use_awaitable);
        AgentDetection detection = reply ? agent_detection_from_reply(*reply)
                                         : AgentDetection(std::string(kAgentRuntimeStopped));
        (void)rt_local_ctx_update(c, [&](HubActor& hub, const HubCtx& hc) {
          hub_agents_detected(hub.state, hc, device, std::move(detection));
        });
      }));
}

AgentDetection agent_detection_from_reply(const AgentBridgeReply& reply) {
  if (!reply.ok()) return reply.error().full();
  auto agents = agents_list_decode(*reply);
  if (!agents.ok()) return agents.error().full();
  const auto& builtin = builtin_agent_map();
  std::stable_partition(agents->begin(), agents->end(),
                        [&](const zorbel::AgentInfo& a) { return !builtin.count(a.id); });
  return std::move(*agents);
}

void hub_agents_detected(HubState& s, const HubCtx& ctx, const std::optional<std::string>& device,
                         AgentDetection detection) {
  s.agents_in_flight.erase(device);
  s.agents[device] = std::move(detection);
  if (!device) {
    // The bots' prompts that waited for an agent (prompt dispatch holds
    // them while the agents are being found) go out once the bots have one,
    // or fail now that none is found.
    std::vector<uint64_t> waiting;
    for (const auto& t : s.store.threads)
      if (t.bot && t.agent.empty() && !t.machine && !hub_is_thread_running(s, t.id))
        if (auto* q = hub_run_get(s, t.id, &ThreadRun::pending); q && !q->empty()) waiting.push_back(t.id);
    hub_bots_fix_agents(s, ctx);
    for (uint64_t id : waiting) dispatch_prompt(s, ctx, id, false);
    // An agent installed since the service started gets the built-in skill
    // too (its files refreshed first, so there is a skill to copy). The
    // copy touches only files, beside the hub.
    base::agent_runtime().spawn_blocking([] {
      sync_builtin_skill();
      link_builtin_skills();
    });
  }
  hub_emit(ctx, HubEvent{HubEvent::Kind::AgentsDetected, 0, device});
  hub_touch(ctx);
}

}  // namespace mirvane::core
