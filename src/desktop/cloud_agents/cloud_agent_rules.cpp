/*
 * Works out card texts, avatars and bot matches from the arguments alone, keeping no state between
 * calls. Both subtitles pass through single_spaced(), so a description of pure white space counts
 * as missing. The lookups by agent id check neither device nor provider, so callers narrow the
 * list with cloud_bots_for_device() first.
 */
#include "desktop/cloud_agents/cloud_agent_rules.h"

#include "base/utf8.h"
#include "base/web_url.h"
#include "core/model/avatars/mascot.h"
#include "core/model/i18n/i18n.h"
#include "core/model/lookup/workspace_lookup.h"

#include <cstdint>

namespace mirvane::desktop {

std::string id_mascot_avatar(std::string_view id) {
  uint64_t h = 0;
  // The unsigned type matters: with a signed char, bytes above 127 would be negative and change
  // the hash. An empty id leaves h at 0.
  for (unsigned char b : id) h = h * 31 + b;
  const auto [animal, colour] = core::mascot_for_seed(h);
  return core::mascot_avatar_id(animal->name, colour->name);
}

// White space only raises a flag; the single space is written when the next kept character
// arrives. Leading space is dropped because out is still empty, trailing space because nothing
// follows it: "  a \n b " gives "a b".
std::string single_spaced(std::string_view text) {
  std::string out;
  bool gap = false;
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    size_t n = base::utf8_decode_at(text, i, c);
    if (n != 0 && base::is_unicode_space(c)) {
      gap = true;
      i += n;
      continue;
    }
    if (n == 0) n = 1;  // a byte that is not UTF-8 is kept as it is
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string cloud_agent_subtitle(const core::RemoteAgent& agent) {
  std::string line = single_spaced(agent.description);
  if (!line.empty()) return line;
  const std::string_view model = base::trim_unicode_space(agent.model);
  if (!model.empty()) return std::string(model);
  return core::i18n_translate_owned("Brindlow Cloud Agent");
}

std::string zari_bot_subtitle(const core::PublicBotEntry& entry) {
  std::string line = single_spaced(entry.description);
  if (!line.empty()) return line;
  auto url = base::WebUrl::parse(entry.webhook_url);
  if (url.ok() && url->host()) return url->host_text();
  return entry.webhook_url;
}

std::vector<core::Bot> cloud_bots_for_device(const std::vector<core::Bot>& bots,
                                             const std::optional<std::string>& device, std::string_view provider) {
  std::vector<core::Bot> out;
  // Two empty optionals compare equal, and an empty one differs from any string, even an empty
  // string.
  for (const core::Bot& b : bots)
    if (b.device == device && b.cloud && b.cloud->provider == provider) out.push_back(b);
  return out;
}

std::unordered_map<std::string, core::Bot> bots_by_agent_id(const std::vector<core::Bot>& device_bots) {
  std::unordered_map<std::string, core::Bot> out;
  for (const core::Bot& b : device_bots)
    if (b.cloud) out.insert_or_assign(b.cloud->agent_id, b);
  return out;
}

std::optional<core::Bot> first_bot_of_agent(const std::vector<core::Bot>& device_bots, std::string_view agent_id) {
  for (const core::Bot& b : device_bots)
    if (b.cloud && b.cloud->agent_id == agent_id) return b;
  return std::nullopt;
}

// Looks at each bot of the agent, so one stale duplicate is enough for true even when an earlier
// one matches.
bool cloud_bot_needs_update(const std::vector<core::Bot>& device_bots, const core::RemoteAgent& agent,
                            std::string_view base_url) {
  const std::string name = core::cloud_agent_display_name(agent);
  const std::string_view model = base::trim_unicode_space(agent.model);
  for (const core::Bot& b : device_bots) {
    if (!b.cloud || b.cloud->agent_id != agent.id) continue;
    if (b.name != name || b.description != agent.description || b.model.value_or("") != model ||
        b.cloud->base_url != base_url)
      return true;
  }
  return false;
}

}  // namespace mirvane::desktop
