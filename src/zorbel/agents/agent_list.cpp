/*
 * Turns the configuration into agent records. agents_list takes the catalogue, works out which
 * entries come from custom agents, settles their icons and builds the records concurrently,
 * keeping catalogue order. The desktop application look-up needs only an id and asks the file
 * system on each call, so its answer can change between calls.
 */
#include "zorbel/agents/agent_list.h"

#include "platform/process.h"
#include "zorbel/agents/agent_info_build.h"
#include "zorbel/agents/catalog.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <map>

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
  if (auto home = mirvane::platform::get_env("HOME"); home && !home->empty())
    dirs.push_back(fs::path(*home) / "Applications");
  return dirs;
}

std::optional<fs::path> agent_desktop_app(std::string_view id) {
  InstallRecipe recipe = agent_install_recipe(id);
  // Folders come before names: for "codex", /Applications/ChatGPT.app wins over a Codex.app in the
  // home folder, although Codex.app is named first.
  for (const auto& dir : desktop_app_dirs())
    for (const auto& name : recipe.desktop_apps) {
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

  using Build = decltype(asio::co_spawn(ex, agent_info_build({}, {}, false, false), asio::deferred));
  std::vector<Build> builds;
  for (auto& def : catalog) {
    // A custom agent that reuses a built-in id counts as custom, which keeps the vendor's install
    // facts out of its record.
    bool builtin = std::find(custom_ids.begin(), custom_ids.end(), def.id) == custom_ids.end();
    auto icon_it = custom_icons.find(def.id);
    std::optional<std::string> icon =
        agent_icon_resolve(def.id, icon_it == custom_icons.end() ? std::nullopt : icon_it->second);
    // A deferred spawn starts nothing yet; awaiting the group launches the builds together, so
    // slow version probes overlap instead of adding up. The icon is resolved first because def is
    // moved from here.
    builds.push_back(asio::co_spawn(
        ex, agent_info_build(std::move(def), std::move(icon), builtin, check_updates),
        asio::deferred));
  }
  if (builds.empty()) co_return std::vector<AgentInfo>{};
  // The results come back indexed like the builders, not in finishing order.
  auto [finish_order, failures, records] =
      co_await asio::experimental::make_parallel_group(std::move(builds))
          .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  (void)finish_order;
  (void)failures;
  co_return std::move(records);
}

}  // namespace zorbel
