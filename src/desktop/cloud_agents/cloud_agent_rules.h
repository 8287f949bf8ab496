// The pure rules of the Cloud Agent and Zari Bot tabs: the avatar an id
// stands for, the one-line subtitles of agent and webhook-bot cards, the
// local bots that stand for a provider's agents on one device, and whether
// an imported bot lags behind its agent.
#pragma once

#include "core/model/bots/bot_records.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mirvane::desktop {

// The providers of the local bots that stand for outside agents.
inline constexpr std::string_view kBrindlowProvider = "brindlow";
inline constexpr std::string_view kZariBotProvider = "zari_bot";

// The mascot of an id without a bot of its own: h = h * 31 + b over the
// id's bytes (wrapping), animal h mod 18, colour (h + h / 18) mod 10 of the
// picked colours; "mascot:<animal>:<colour>".
std::string id_mascot_avatar(std::string_view id);

// `text` with every run of Unicode white space as one space, none at the
// ends.
std::string single_spaced(std::string_view text);

// An agent card's second line: the description on one line, else the
// trimmed model, else "Brindlow Cloud Agent" (translated).
std::string cloud_agent_subtitle(const core::RemoteAgent& agent);

// A webhook-bot card's second line: the description on one line, else the
// host of `webhook_url` when it is an absolute address with a host, else
// `webhook_url` as stored.
std::string zari_bot_subtitle(const core::PublicBotEntry& entry);

// The bots of `device` (none: this computer; none matches none) whose cloud
// part names `provider`, in the list's order.
std::vector<core::Bot> cloud_bots_for_device(const std::vector<core::Bot>& bots,
                                             const std::optional<std::string>& device, std::string_view provider);

// agent id -> bot, built in list order so that a later bot of the same
// agent id replaces an earlier one.
std::unordered_map<std::string, core::Bot> bots_by_agent_id(const std::vector<core::Bot>& device_bots);

// The first bot, in list order, whose cloud part names `agent_id`.
std::optional<core::Bot> first_bot_of_agent(const std::vector<core::Bot>& device_bots, std::string_view agent_id);

// True when one of the device's bots of `agent` differs from it: its name
// from the agent's display name, its description (byte for byte), its
// model (empty when none) from the agent's trimmed model, or its base URL
// from `base_url`. An agent without a bot needs nothing.
bool cloud_bot_needs_update(const std::vector<core::Bot>& device_bots, const core::RemoteAgent& agent,
                            std::string_view base_url);

}  // namespace mirvane::desktop
