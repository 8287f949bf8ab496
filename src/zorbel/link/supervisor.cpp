#include "zorbel/link/supervisor.h"

#include "zorbel/brand.h"
#include "zorbel/link/hub_log.h"
#include "zorbel/link/supervisor_plan.h"

#include <fmt/format.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace zorbel {

namespace asio = boost::asio;

namespace {

struct Running {
  HubLink hub;
  TaskHandle task;
};

void stop_all(DaemonState& state, std::map<std::string, Running>& running) {
  for (auto& [url, entry] : running) {
    entry.task.stop();
    state.hub_status_remove(url);
  }
  running.clear();
}

}  // namespace

asio::awaitable<void> hub_link_supervisor(std::shared_ptr<DaemonState> state,
                                          std::shared_ptr<const HubLinkLimits> limits) {
  std::map<std::string, Running> running;
  std::set<std::string> refused;
  const Brand& brand = zorbel_brand();
  uint64_t seen = state->config_changed.version();
  for (;;) {
    if (state->config_changed.version() == ChangeSignal::kStopped) {
      stop_all(*state, running);
      co_return;
    }
    Config snapshot = state->config_snapshot();
    std::map<std::string, HubLink> records;
    for (const auto& [url, entry] : running) records.emplace(url, entry.hub);
    SupervisorPlan plan = supervisor_plan(records, snapshot.hubs, brand);
    for (const auto& url : plan.refused) {
      set_hub_status(*state, url, "refused: not a hub this build links to");
      if (refused.insert(url).second)
        hub_log(url, fmt::format("not linked ({} links only to its own service)",
                                 brand.display_name));
    }
    for (const auto& url : plan.stop) {
      auto it = running.find(url);
      it->second.task.stop();
      state->hub_status_remove(url);
      running.erase(it);
    }
    for (const auto& hub : plan.start) {
      std::string url = hub.url;
      TaskHandle task = TaskHandle::spawn(
          state->executor, [url, state, limits] { return connect_hub(url, state, limits); });
      running.emplace(hub.url, Running{hub, std::move(task)});
    }
    seen = co_await state->config_changed.wait_changed(seen);
  }
}

}  // namespace zorbel
