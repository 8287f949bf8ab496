// The environment a program below full access starts with (an agent in its
// sandbox, a thread's terminal): by allow-list, never what this process or
// the user's login shell happen to hold. Tokens for other services
// (GITHUB_TOKEN, NPM_TOKEN, cloud keys, another agent's API key) stay out;
// the credential files are hidden by the sandbox the same way.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorbel {

// Whether `name` passes into every sandboxed program: what programs need to
// run (PATH, HOME, USER, LOGNAME, SHELL, LANG, LANGUAGE, LC_*, TERM,
// COLORTERM, TZ, TMPDIR, the XDG base folders, the proxy and CA variables
// that reach the network at all) and what this system sets for them itself
// (the thread's endpoint and id, the terminal's pane, the delegation chain).
bool sandbox_env_common(std::string_view name);

// Whether `name` is one of `own`: a name, or a prefix ending in "*".
bool sandbox_env_listed(std::string_view name, const std::vector<std::string>& own);

// Makes `env` (changes on top of this process's environment: a value sets,
// nullopt removes) the whole environment of a sandboxed program: the
// variables it would get that pass sandbox_env_common or are listed in
// `own` keep their value, every other one (ours or set in `env`) is
// removed.
void sandbox_env_allow_only(std::map<std::string, std::optional<std::string>>& env,
                            const std::vector<std::string>& own);

}  // namespace zorbel
