// The one-time migration of the saved sessions for isolated agent homes:
// the app's sessions (named "mirvane:...") of agents that now run in a home
// of their own, saved without an agent home, are removed from
// sessions.json; then the marker file is written so it never runs again.
// The record's other keys are kept as they are.
#pragma once

#include "base/result.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zorbel {

struct IsolationRules {
  // Whether sessions of the agent run in an isolated home.
  std::function<bool(std::string_view agent)> uses_isolated_home;
  // The base agent of an agent id ("omp" for a copy of omp).
  std::function<std::string(std::string_view agent)> base_name;
};

// Nothing when the marker exists. An unreadable or malformed list counts
// as done. Only a failed rewrite is an error (the marker is then not
// written). The marker holds "1\n"; failing to write it is ignored.
mirvane::base::Status migrate_sessions_for_isolation(const std::filesystem::path& sessions_json,
                                                     const std::filesystem::path& marker,
                                                     const IsolationRules& rules);

}  // namespace zorbel
