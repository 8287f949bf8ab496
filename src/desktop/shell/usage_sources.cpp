/*
 * Answers the usage panel's questions from the mirror state, which the methods fetch afresh
 * through state_ on each call, apart from local_device_name, and only read. When there is no state
 * yet, they give an empty list or no value. The device argument selects whose agents and threads
 * are meant.
 */
#include "desktop/shell/usage_sources.h"

#include "core/links/remote/local_device_name.h"
#include "core/model/threads/thread_copies.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/usage/usage_thread_copy.h"

namespace mirvane::desktop {

std::vector<std::string> MirrorUsageSources::enabled_agents_for(const std::optional<std::string>& device) const {
  const MirrorState* s = state_();
  if (!s) return {};
  const auto& prefs = s->store.prefs;
  if (device) {
    // An entry for the device wins even when its list is empty; a device without an entry gets the
    // general list.
    auto it = prefs.remote_enabled_agents.find(*device);
    if (it != prefs.remote_enabled_agents.end()) return it->second;
  }
  return prefs.enabled_agents;
}

std::vector<core::peer::Device> MirrorUsageSources::devices() const {
  const MirrorState* s = state_();
  std::vector<core::peer::Device> out;
  if (!s) return out;
  for (const auto& host : s->hosts) {
    auto d = core::peer::Device::deserialize(host);
    // Hosts that fail to deserialize are left out, so the result can be shorter than hosts.
    if (d.ok()) out.push_back(std::move(d).value());
  }
  return out;
}

std::vector<core::Thread> MirrorUsageSources::threads_of(const std::optional<std::string>& device) const {
  const MirrorState* s = state_();
  std::vector<core::Thread> out;
  if (!s) return out;
  for (const auto& t : s->store.threads) {
    // Both sides are optional: with no device given, only threads without a machine match.
    if (t.machine != device) continue;
    if (!s->held.count(t.id)) {
      out.push_back(usage_thread_copy(t));
      continue;
    }
    // The usage of every turn counts, also of the items held undecoded.
    core::Thread whole = core::thread_without_items(t);
    // The held items are missing from t.items, so the full list must be in place before the usage
    // copy is taken.
    whole.items = mirror_whole_items(*s, t);
    out.push_back(usage_thread_copy(whole));
  }
  return out;
}

std::optional<UsageAgentNames> MirrorUsageSources::device_agents(const std::optional<std::string>& device) const {
  const MirrorState* s = state_();
  if (!s) return std::nullopt;
  auto it = s->agents.find(device);
  if (it == s->agents.end()) return std::nullopt;
  // The entry may hold something other than a list; that gives no value, which callers can tell
  // from an empty list.
  const auto* list = std::get_if<std::vector<zorbel::AgentInfo>>(&it->second);
  if (!list) return std::nullopt;
  UsageAgentNames out;
  for (const auto& a : *list) out.push_back({a.id, a.name});
  return out;
}

std::string MirrorUsageSources::local_device_name() const { return core::local_device_name(); }

}  // namespace mirvane::desktop
