// The environment lookup the proxy code links against, for the fuzz build
// only: the fuzzers hand their own lookup to every call, so this one knows
// no variable.
#include "zorbel/agents/shell_env.h"

namespace zorbel {

std::optional<std::string> env_lookup(const std::string&) { return std::nullopt; }

}  // namespace zorbel
