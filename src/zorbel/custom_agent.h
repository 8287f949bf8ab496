// An agent the user defined in the daemon configuration (`custom_agents` of
// config.json): a command of their own, or a changed copy of a built-in
// agent.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorbel {

struct CustomAgent {
  std::string id;
  std::optional<std::string> name;
  std::string command;
  std::vector<std::string> args;
  // "claude", "codex", "cursor", "pi"; anything else is an ACP agent.
  std::string protocol = "acp";
  // Variable name to value.
  std::map<std::string, std::string> env;
  std::optional<std::string> icon;

  bool operator==(const CustomAgent&) const = default;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("CustomAgent", required("id", &CustomAgent::id),
                  defaulted("name", &CustomAgent::name), required("command", &CustomAgent::command),
                  defaulted("args", &CustomAgent::args), defaulted("protocol", &CustomAgent::protocol),
                  defaulted("env", &CustomAgent::env),
                  defaulted("icon", &CustomAgent::icon).omit_if_none());
  }

  // One entry.
  static mirvane::base::Result<CustomAgent> read_json(mirvane::base::codec::Value value);
  // The value of `custom_agents`: an array (null or anything else fails),
  // read in order; the first failing entry fails the whole list.
  static mirvane::base::Result<std::vector<CustomAgent>> read_json_list(
      mirvane::base::codec::Value value);
};

}  // namespace zorbel
