// What a thread below full access sees of the user's home folder: its
// workspace folders, its agent's own folders and what the agent program
// needs to run (the sandbox adds those), and the short list here, read-only.
// Everything else of the home is hidden from it, in the sandbox and through
// the file operations alike: both take the list from here.
#pragma once

#include <filesystem>
#include <vector>

namespace zorbel {

// The files of `home` every sandboxed thread may read: ~/.gitconfig,
// ~/.gitignore_global, and git's folder in the config home (~/.config/git,
// and `config_home`/git where XDG_CONFIG_HOME moves it; its credential file
// stays hidden). Whether they exist is not asked.
std::vector<std::filesystem::path> home_shared_paths(const std::filesystem::path& home,
                                                     const std::filesystem::path& config_home);

// True when a thread below full access whose workspace folders are
// `folders` may reach `canonical` (links followed): it lies outside `home`,
// or within one of `folders` or of home_shared_paths(home, config_home).
// The home folder itself and any other place in it are not reached. The
// credential places (home_credential_paths) are judged apart from this.
bool home_path_shown(const std::filesystem::path& canonical, const std::filesystem::path& home,
                     const std::filesystem::path& config_home,
                     const std::vector<std::filesystem::path>& folders);

}  // namespace zorbel
