// Where Codex keeps its login and settings: the user's own Codex home, and
// the separate home an isolated Codex process is pointed at. Below the
// backends, so the isolation and the agent list find it without knowing
// the Codex protocol.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zorbel {

// CODEX_HOME when it is set and not empty (ours, else the login shell's),
// unchanged; else the user's home folder joined with ".codex"; the relative
// ".codex" when there is no home.
// Looked up again on every call.
std::filesystem::path codex_home_dir();

// The environment of a Codex process whose home is the separate folder
// `home`: CODEX_HOME. Creates the folder (0700) and refreshes its auth.json
// from the user's own Codex home: replaced atomically and 0600, so a
// concurrent launch never sees a missing or half-written login, and a link
// planted at the target is replaced rather than written through. Problems
// are reported on standard error; CODEX_HOME is set whatever happened.
std::vector<std::pair<std::string, std::string>> codex_isolation_env(
    const std::filesystem::path& home);

}  // namespace zorbel
