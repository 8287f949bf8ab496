#pragma once

#include <string>
#include <vector>

namespace mirvane::mcp {

// `mirvane mcp [args]`: the MCP server over standard input and output.
// Returns the process exit code.
int run_mcp_server(const std::vector<std::string>& args);

}  // namespace mirvane::mcp
