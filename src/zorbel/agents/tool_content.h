// Tool results as agents report them (MCP, Anthropic and Codex content
// shapes) turned into an output text and images.
#pragma once

#include "zorbel/agent_json.h"
#include "zorbel/protocol/tool_image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zorbel {

inline constexpr std::size_t kToolImageDataLimit = 4'194'304;

// The texts and images of a tool result, in order.
// Only image/png, image/jpeg, image/gif and image/webp with data that is
// base64 are kept; anything else (a remote link, SVG, text) is dropped.
void collect_tool_content(const Value& value, std::vector<std::string>& texts,
                          std::vector<ToolImage>& images);

// The texts joined with "\n" and cut to `limit` bytes, and the images.
struct ToolOutput {
  std::string text;
  std::vector<ToolImage> images;
};
ToolOutput tool_result_text_and_images(const Value& value, std::uint64_t limit);

// `text` cut at a character boundary at or below `limit` bytes, followed by
// "… [N bytes truncated]".
std::string truncate_tool_output(std::string text, std::uint64_t limit);

// True when an agent's error says its API key or account was refused.
bool api_key_rejected(std::string_view text);

}  // namespace zorbel
