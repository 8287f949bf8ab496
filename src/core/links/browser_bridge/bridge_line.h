// What one line from the extension says, without the connection: a call's
// result (or error), a hello, a stop of a conversation, or nothing the
// bridge acts on.
#pragma once

#include "core/links/browser_bridge/bridge_state.h"

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

struct BridgeLine {
  enum class Kind { ignored, result, hello, stopped };
  Kind kind = Kind::ignored;
  // result: the call's id and what the caller gets.
  std::string id;
  std::optional<ExtensionReply> reply;
  // hello
  ExtensionInfo hello;
  // stopped
  std::string session;
};

// A line, white space around it ignored; one that is not a JSON object
// with a known "type" (and, for a result, a text "id"; for a stop, a text
// "session") is ignored.
BridgeLine bridge_line_read(std::string_view line);

}  // namespace mirvane::core
