#include "zorbel/agents/features.h"

#include <algorithm>

namespace zorbel {

std::vector<std::string> agent_features(const AgentSetup& setup) {
  std::vector<std::string> out;
  switch (setup.protocol) {
    case ProtocolKind::claude:
    case ProtocolKind::codex:
      out = {"warm",   "approvals",  "steer",        "interrupt", "models",
             "effort", "extra_args", "instructions", "ephemeral"};
      break;
    case ProtocolKind::acp:
      out = {"warm", "approvals", "interrupt", "models", "extra_args"};
      break;
    case ProtocolKind::cursor:
    case ProtocolKind::pi:
      out = {"resume", "interrupt", "models", "extra_args"};
      break;
  }
  auto add = [&out](const char* name) {
    if (std::find(out.begin(), out.end(), name) == out.end()) out.emplace_back(name);
  };
  // These agents take instructions (and antigravity an effort) through their
  // own launch options, beyond what their protocol offers.
  if (setup.protocol == ProtocolKind::pi && setup.id == "pi") add("instructions");
  if (setup.protocol == ProtocolKind::acp) {
    if (setup.id == "omp" || setup.id == "zari") add("instructions");
    if (setup.id == "antigravity") {
      add("instructions");
      add("effort");
    }
  }
  return out;
}

}  // namespace zorbel
