/*
 * Turns a configuration into one record per catalogue entry by starting a build coroutine for each
 * entry on the caller's executor and waiting until the last has reported. The builds share one
 * block with the result slots, a countdown and a mutex; the one that brings the countdown to zero
 * wakes the waiting coroutine through a channel. The desktop application lookup stands apart and
 * only tests the recipe's bundle names against the disk.
 */
#include "zorbel/agents/backends/agent_list.h"

#include "platform/home_dir.h"
#include "platform/process.h"
#include "zorbel/agents/backends/agent_info_build.h"
#include "zorbel/agents/catalog.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace zorbel {

namespace asio = boost::asio;
namespace fs = std::filesystem;

std::vector<std::string> custom_agent_ids(const std::vector<CustomAgent>& custom_agents) {
  std::vector<std::string> ids;
  for (const auto& c : custom_agents) ids.push_back(c.id);
  return ids;
}

std::vector<fs::path> desktop_app_dirs() {
  std::vector<fs::path> dirs{"/Applications"};
  if (auto home = mirvane::platform::home_dir(); home.ok()) dirs.push_back(*home / "Applications");
  return dirs;
}

std::optional<fs::path> agent_desktop_app(std::string_view id) {
  InstallRecipe recipe = agent_install_recipe(id);
  // Folders form the outer loop, so any of the names found in /Applications wins over an earlier
  // name that exists only under the home folder.
  for (const auto& dir : desktop_app_dirs())
    for (const auto& name : recipe.desktop_apps) {
      // With an error code, a path that cannot be examined counts as missing instead of throwing.
      std::error_code ec;
      if (fs::exists(dir / name, ec)) return dir / name;
    }
  return std::nullopt;
}

asio::awaitable<std::vector<AgentInfo>> agents_list(Config config, bool check_updates) {
  auto ex = co_await asio::this_coro::executor;
  std::vector<AgentDef> catalog = agent_catalog(config);
  std::vector<std::string> custom_ids = custom_agent_ids(config.custom_agents);
  std::map<std::string, std::optional<std::string>> custom_icons;
  for (const auto& c : config.custom_agents) custom_icons[c.id] = c.icon;

  // Every agent is probed at once; the results come back indexed like the
  // catalogue, not in finishing order. (Not a parallel group over a range:
  // with builders finishing on other threads while the group still launches
  // the rest, Boost 1.81's ranged group reads its freed range.)
  struct Gather {
    std::mutex mu;
    std::vector<AgentInfo> records;
    std::size_t left = 0;
  };
  using Done = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  auto gather = std::make_shared<Gather>();
  // Room for one message lets the last build send before anyone is waiting.
  auto done = std::make_shared<Done>(ex, 1);
  gather->records.resize(catalog.size());
  gather->left = catalog.size();
  // With no builds nobody would ever send, and the wait below would not end.
  if (catalog.empty()) co_return std::vector<AgentInfo>{};
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    auto& def = catalog[i];
    bool builtin = std::find(custom_ids.begin(), custom_ids.end(), def.id) == custom_ids.end();
    auto icon_it = custom_icons.find(def.id);
    std::optional<std::string> icon =
        agent_icon_resolve(def.id, icon_it == custom_icons.end() ? std::nullopt : icon_it->second);
    asio::co_spawn(ex, agent_info_build(std::move(def), std::move(icon), builtin, check_updates),
                   [gather, done, i](std::exception_ptr e, AgentInfo info) {
                     std::lock_guard lock(gather->mu);
                     // A build that threw leaves its slot default-constructed but still counts
                     // down; otherwise the wait would hang.
                     if (!e) gather->records[i] = std::move(info);
                     if (--gather->left == 0) done->try_send(boost::system::error_code{});
                   });
  }
  co_await done->async_receive(asio::as_tuple(asio::use_awaitable));
  // The last handler sends while it still holds the mutex, so this waits until it has let go.
  std::lock_guard lock(gather->mu);
  co_return std::move(gather->records);
}

}  // namespace zorbel
