// The server's start options: read once from the environment and the
// command line, then shared read-only by the catalogue and every call.
#pragma once

#include "device_cli/caller_context.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::mcp {

struct CallContext {
  std::optional<uint64_t> thread;
  std::vector<std::string> call_chain;
  std::optional<std::vector<std::string>> domains;
  std::optional<std::string> from_agent;
  uint32_t delegation_depth = 0;
  bool tasks_only = false;
  bool with_peers = false;
  bool with_connectors = false;
  bool with_browser = false;
  bool with_computer = false;
};

using core::split_comma_list;
// The same, each piece in ASCII lower case.
std::vector<std::string> split_domain_list(std::string_view text);

// Reads an environment variable; nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// The context of `mirvane mcp <args>`: the environment first, then the
// options left to right. Never fails; values that do not parse are ignored.
CallContext call_context_from(const std::vector<std::string>& args, const EnvLookup& env);

}  // namespace mirvane::mcp
