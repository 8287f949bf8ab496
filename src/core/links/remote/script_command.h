// The reply of `devices.script_command`: the command line that installs
// the program on a server and connects it to the account.
#pragma once

#include "base/codec/codec.h"

#include <string>

namespace mirvane::core {

struct ScriptCommand {
  std::string command;

  bool operator==(const ScriptCommand&) const = default;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("ScriptCommand", required("command", &ScriptCommand::command));
  }
};

}  // namespace mirvane::core
