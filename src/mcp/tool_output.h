// The result of one tool call.
#pragma once

#include <string>
#include <vector>

namespace mirvane::mcp {

struct ToolOutputImage {
  std::string mime_type;
  std::string data;  // standard base64, passed through unchanged
};

struct ToolOutput {
  std::string text;
  std::vector<ToolOutputImage> images;
};

}  // namespace mirvane::mcp
