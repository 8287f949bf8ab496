// The `agents.list` answer: one record per catalogue entry, all built at
// once, in catalogue order.
#pragma once

#include "zorbel/config.h"
#include "zorbel/protocol/agent_info.h"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorbel {

// Every agent of `config`'s catalogue, built concurrently; never fails.
boost::asio::awaitable<std::vector<AgentInfo>> agents_list(Config config, bool check_updates);

// The ids of the configuration's custom agents, in configuration order.
std::vector<std::string> custom_agent_ids(const std::vector<CustomAgent>& custom_agents);

// The folders searched for agents' desktop applications: /Applications and
// the user's own Applications folder.
std::vector<std::filesystem::path> desktop_app_dirs();

// The first existing desktop application of the agent (its install recipe's
// names, tried in every application folder in turn); nullopt when none.
std::optional<std::filesystem::path> agent_desktop_app(std::string_view id);

}  // namespace zorbel
