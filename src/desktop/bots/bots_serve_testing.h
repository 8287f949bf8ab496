// Test support: bots and groups made through a desktop's hub requests, as
// the bot and group dialogs send them, for tests on a running service.
#pragma once

#include "base/codec/codec.h"
#include "core/model/bots/bot_records.h"
#include "desktop/hub/hub_requests.h"
#include "offscreen_app.h"

#include <optional>
#include <string>
#include <utility>

namespace mirvane::desktop::bots_testing {

// A bot's profile: its name, avatar and description.
inline base::codec::Value bot_profile(const std::string& name, const std::string& avatar,
                                      const std::string& description) {
  base::codec::Value profile = base::codec::Value::object();
  profile.set("name", base::codec::Value(name));
  profile.set("avatar", base::codec::Value(avatar));
  profile.set("description", base::codec::Value(description));
  return profile;
}

// The bot of `profile`, preferring `agent` with full access, in `workspace`
// when one is given, made through `requests`: its id once the service
// answered, or none when it failed or gave no answer in time.
inline std::optional<std::string> add_bot(const HubRequests& requests, base::codec::Value profile,
                                          const std::string& agent, const std::optional<std::string>& workspace) {
  base::codec::Value create = base::codec::Value::object();
  create.set("profile", std::move(profile));
  create.set("preferred_agent", base::codec::Value(agent));
  create.set("access", base::codec::Value("full"));
  if (workspace) create.set("workspace", base::codec::Value(*workspace));
  std::optional<std::string> id;
  bool created = false;
  hub_add_bot(requests, std::move(create), [&](std::optional<std::string> made) {
    id = std::move(made);
    created = true;
  });
  if (!testing::ui_eventually([&] { return created; })) return std::nullopt;
  return id;
}

// `group` saved through `requests` as its dialog saves it, in `workspace`
// when one is given: the group chat's thread, or none when the save failed
// or gave no answer in time.
inline std::optional<uint64_t> save_group(const HubRequests& requests, const core::Group& group,
                                          const std::optional<std::string>& workspace) {
  base::codec::Value save = base::codec::Value::object();
  save.set("group", core::record_value(group));
  if (workspace) save.set("workspace", base::codec::Value(*workspace));
  base::codec::Value action = base::codec::Value::object();
  action.set("SaveGroup", std::move(save));
  std::optional<uint64_t> chat;
  bool saved = false;
  hub_act_for_chat(requests, std::move(action), [&](std::optional<uint64_t> made) {
    chat = made;
    saved = true;
  });
  if (!testing::ui_eventually([&] { return saved; })) return std::nullopt;
  return chat;
}

}  // namespace mirvane::desktop::bots_testing
