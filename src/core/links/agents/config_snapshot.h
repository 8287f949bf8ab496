// The configuration of one agent as the settings page edits it (the
// `agents.config_get` reply).
#pragma once

#include "base/codec/codec.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvane::core {

// One environment setting, written as a two-element array [name, value].
struct EnvPair {
  std::string name;
  std::string value;

  bool operator==(const EnvPair&) const = default;

  static bool codec_read(base::codec::Value& v, EnvPair& out, base::codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const EnvPair& p) {
    w.begin_array();
    w.string(p.name);
    w.string(p.value);
    w.end_array();
  }
};

struct AgentConfigSnapshot {
  // The command the user configured; written as null when there is none.
  std::optional<std::string> command;
  // True exactly when `command` is set.
  bool custom_command = false;
  std::vector<EnvPair> env;
  std::vector<std::string> args;
  // A snapshot read without `editable` is editable.
  bool editable = true;
  std::string base;
  bool builtin = false;

  bool operator==(const AgentConfigSnapshot&) const = default;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    // Every key may be missing on reading (the array form may stop early);
    // all seven are written.
    return record("AgentConfigSnapshot", defaulted("command", &AgentConfigSnapshot::command),
                  defaulted("custom_command", &AgentConfigSnapshot::custom_command),
                  defaulted("env", &AgentConfigSnapshot::env),
                  defaulted("args", &AgentConfigSnapshot::args),
                  defaulted("editable", &AgentConfigSnapshot::editable),
                  defaulted("base", &AgentConfigSnapshot::base),
                  defaulted("builtin", &AgentConfigSnapshot::builtin));
  }
};

// The snapshot of one agent for the settings page: its configured command
// and environment (from config.json), its launch arguments (from the app
// database), whether it can be edited, its base agent and whether it is
// built in.
AgentConfigSnapshot agent_config_snapshot(std::string_view id);
// The same with the stored arguments given by the caller.
AgentConfigSnapshot agent_config_snapshot(std::string_view id, std::vector<std::string> args);

}  // namespace mirvane::core
