// The records of bots and their groups: `Bot` (with the `CloudAgent` of a
// cloud or webhook bot), `BotProfile` (the editable part of a bot),
// `Group`, and the webhook entry and cloud agent they are imported from.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"
#include "core/model/threads/access_level.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

struct CloudAgent {
  std::string provider;
  std::string agent_id;
  std::string base_url;

  bool operator==(const CloudAgent&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("CloudAgent", required("provider", &CloudAgent::provider),
                  required("agent_id", &CloudAgent::agent_id),
                  defaulted("base_url", &CloudAgent::base_url).omit_if_empty());
  }
};

struct Bot {
  std::string id;
  std::string name;
  std::string avatar;
  std::string description;
  std::string instructions;
  std::string agent;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  AccessLevel access = AccessLevel::read_only;
  std::optional<std::filesystem::path> folder;
  std::optional<std::string> workspace;
  // The device that owns the bot; none for this device.
  std::optional<std::string> device;
  std::optional<CloudAgent> cloud;
  uint64_t created_at = 0;
  // The members a later build stored that this one does not know: filled
  // and written by the stored form only (bot_from_stored, stored_value);
  // the record's own layout neither reads nor writes them. Null when there
  // are none.
  base::codec::Value others;

  bool operator==(const Bot&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Bot", required("id", &Bot::id), required("name", &Bot::name),
                  required("avatar", &Bot::avatar), defaulted("description", &Bot::description),
                  defaulted("instructions", &Bot::instructions), required("agent", &Bot::agent),
                  defaulted("model", &Bot::model), defaulted("effort", &Bot::effort),
                  required("access", &Bot::access), defaulted("folder", &Bot::folder),
                  defaulted("workspace", &Bot::workspace).omit_if_none(),
                  defaulted("device", &Bot::device).omit_if_none(),
                  defaulted("cloud", &Bot::cloud).omit_if_none(),
                  required("created_at", &Bot::created_at));
  }
  static base::Result<Bot> from_json_value(base::codec::Value v) {
    return base::codec::from_value<Bot>(std::move(v));
  }
};

struct BotProfile {
  std::string name;
  std::string avatar;
  std::string description;
  std::optional<std::string> instructions;
  std::optional<std::string> agent;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> access;

  bool operator==(const BotProfile&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("BotProfile", required("name", &BotProfile::name),
                  required("avatar", &BotProfile::avatar),
                  required("description", &BotProfile::description),
                  defaulted("instructions", &BotProfile::instructions).omit_if_none(),
                  defaulted("agent", &BotProfile::agent).omit_if_none(),
                  defaulted("model", &BotProfile::model).omit_if_none(),
                  defaulted("effort", &BotProfile::effort).omit_if_none(),
                  defaulted("access", &BotProfile::access).omit_if_none());
  }
};
base::Result<BotProfile> bot_profile_from_value(base::codec::Value v);

struct Group {
  std::string id;
  std::string name;
  std::string description;
  std::string rules;
  std::vector<std::string> bots;
  std::optional<std::string> lead_bot;
  std::optional<std::filesystem::path> folder;
  std::optional<std::string> device;
  uint64_t created_at = 0;
  // As Bot::others.
  base::codec::Value others;

  bool operator==(const Group&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Group", required("id", &Group::id), required("name", &Group::name),
                  defaulted("description", &Group::description), defaulted("rules", &Group::rules),
                  required("bots", &Group::bots),
                  defaulted("lead_bot", &Group::lead_bot).omit_if_none(),
                  defaulted("folder", &Group::folder).omit_if_none(),
                  defaulted("device", &Group::device).omit_if_none(),
                  required("created_at", &Group::created_at));
  }
};
base::Result<Group> group_from_value(base::codec::Value v);
// A new group: id "grp_" and the 32 hex digits of a new UUID v7, the first
// member as lead, no description, rules or device, created now.
Group group_new(std::string name, std::vector<std::string> bots,
                std::optional<std::filesystem::path> folder);

// A webhook bot entry without its secret.
struct PublicBotEntry {
  std::string id;
  std::string name;
  std::string description;
  std::string webhook_url;
  std::string auth_mode = "bearer";
  bool has_secret = false;
  std::string secret_hint;
  uint64_t created_at = 0;

  bool operator==(const PublicBotEntry&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    using E = PublicBotEntry;
    return record("PublicBotEntry", required("id", &E::id), required("name", &E::name),
                  defaulted("description", &E::description),
                  required("webhook_url", &E::webhook_url), defaulted("auth_mode", &E::auth_mode),
                  defaulted("has_secret", &E::has_secret), defaulted("secret_hint", &E::secret_hint),
                  defaulted("created_at", &E::created_at));
  }
};

// An agent of the cloud-agent service.
struct RemoteAgent {
  std::string id;
  std::string display_name;
  std::string name;
  std::string description;
  std::string model;
  std::string created_at;
  std::string updated_at;

  bool operator==(const RemoteAgent&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    using A = RemoteAgent;
    return record("RemoteAgent", required("id", &A::id), defaulted("display_name", &A::display_name),
                  defaulted("name", &A::name), defaulted("description", &A::description),
                  defaulted("model", &A::model), defaulted("created_at", &A::created_at),
                  defaulted("updated_at", &A::updated_at));
  }
};

// The stored form of a bot or group (the database row, the desktop's
// snapshot): the record with the members a later build stored, kept in
// `others` and written after the known ones.
base::Result<Bot> bot_from_stored(base::codec::Value v);
base::Result<Group> group_from_stored(base::codec::Value v);
base::codec::Value stored_value(const Bot& bot);
base::codec::Value stored_value(const Group& group);
// The stored forms of a list of bots or groups, in order.
template <class T>
std::vector<base::codec::Value> stored_values(const std::vector<T>& list) {
  std::vector<base::codec::Value> out;
  out.reserve(list.size());
  for (const auto& r : list) out.push_back(stored_value(r));
  return out;
}

// The first bot or group of `list` with `id` (of any device); null when
// there is none. Valid while the list is unchanged.
template <class T>
const T* record_by_id(const std::vector<T>& list, std::string_view id) {
  for (const auto& r : list)
    if (r.id == id) return &r;
  return nullptr;
}
template <class T>
T* record_by_id(std::vector<T>& list, std::string_view id) {
  for (auto& r : list)
    if (r.id == id) return &r;
  return nullptr;
}

// The first bot or group of this device (no `device`) with `id`; null when
// there is none. Valid while the list is unchanged.
template <class T>
const T* local_record_by_id(const std::vector<T>& list, std::string_view id) {
  for (const auto& r : list)
    if (r.id == id && !r.device) return &r;
  return nullptr;
}
template <class T>
T* local_record_by_id(std::vector<T>& list, std::string_view id) {
  for (auto& r : list)
    if (r.id == id && !r.device) return &r;
  return nullptr;
}

// A record as its JSON value.
template <class T>
base::codec::Value record_value(const T& r) {
  auto v = base::codec::to_value(r);
  return v.ok() ? std::move(v).value() : base::codec::Value();
}

}  // namespace mirvane::core
