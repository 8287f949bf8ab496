// How tool results are written for the agent.
#pragma once

#include "base/codec/value.h"
#include "mcp/tool_output.h"

#include <string>

namespace mirvane::mcp {

// JSON indented by two spaces, members in their own order.
std::string pretty_json(const base::codec::Value& v);
// A browser or computer reply: its `images` become images, the rest text.
ToolOutput reply_with_images(base::codec::Value reply);
// The text blocks of a connector call's `data.content`, else its `data`.
std::string connector_result_text(const base::codec::Value& reply);

}  // namespace mirvane::mcp
