// Paths of the machine tools, and the hub guard: which paths a hub link may
// not touch through the file methods and tools.
//
// Hubs are other machines. Beyond the agent daemon's own home they are kept
// away from everything that holds this machine's credentials: the folders
// the host registers (the app home with the device key, relay credential,
// control token, app database and sealing key), `~/.ssh` and the other
// tools' logins, the agents' own credential files, and the files of running
// processes under /proc (their environments and open files). The host puts
// its paired devices and its agent threads behind the same guard.
//
// It sits in agents/, beside the catalogue whose credential files it names,
// because the agents' sandboxes and isolated homes hide the same places the
// machine tools refuse.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zorbel {

// Turns a path parameter into an absolute path: "~/" and what follows it
// joined onto the user's home folder, or an absolute path as it stands.
// Nothing is normalised and nothing is read from the disk. Errors: "invalid
// path" (a NUL byte), "no home directory", "path must be absolute or start
// with ~/: {text}".
mirvane::base::Result<std::filesystem::path> resolve_tool_path(std::string_view text);

// The user's home folder ("~"): HOME, else the account's entry; empty when
// neither is known.
std::filesystem::path tool_home_dir();

// True when a hub link must not touch `path`: it has a ".." component, or,
// with links followed and a missing tail joined back onto its deepest
// existing ancestor, it lies (by whole components) inside `home` or inside
// one of hub_private_roots().
bool is_hub_private_path(const std::filesystem::path& path, const std::filesystem::path& home);
inline bool path_not_shared_with_hubs(const std::filesystem::path& path,
                                      const std::filesystem::path& home) {
  return is_hub_private_path(path, home);
}

// The user's credential places below `home`: ~/.ssh, ~/.gnupg, ~/.aws,
// ~/.git-credentials, ~/.netrc, ~/.docker/config.json, ~/.kube/config,
// the package registries' logins (~/.npmrc, ~/.pypirc, cargo's), database
// passwords (~/.pgpass, ~/.my.cnf), the keyring, the X server's cookies, the
// shells' histories, the folders of the GitHub CLI, gcloud and git's
// credential store in the config home, and the credential files of the
// built-in agents (agent_credential_files). Empty for an empty `home`.
std::vector<std::filesystem::path> home_credential_paths(const std::filesystem::path& home);

// The places hub links never reach besides the daemon home: the host's
// registered folders (Brand::hub_private_paths) and the credential places
// of tool_home_dir().
std::vector<std::filesystem::path> hub_private_roots();

// The guard's message for `method`.
mirvane::base::Error hub_guard_error(std::string_view method);

// The hub guard of the file methods: when `method` begins with "fs." (and is
// longer than that) and `params` holds a string `path`, the path must
// resolve and must not be private (against zorbel_home_dir()). Call it only
// for requests that came over a hub link.
mirvane::base::Status hub_path_guard(std::string_view method,
                                     const mirvane::base::codec::Value& params);

// What the file handlers check again on the file or folder they actually
// opened, so that a link swapped in after the path was judged cannot lead a
// hub outside: set for hub callers, null for local ones.
struct HubFileGuard {
  // The method the request stands for ("fs.read", "fs.write", "fs.edit"),
  // named by the refusal.
  std::string method;
};

// Refuses (with the guard's message) when the open descriptor `fd` names a
// private place, by the path the kernel reports for it or because it is one
// of the credential files themselves (same device and inode).
mirvane::base::Status hub_check_open_fd(const HubFileGuard& guard, int fd);

// The same for the entry `name` of the open folder `dirfd`: the folder the
// kernel reports, joined with the name, must not be private.
mirvane::base::Status hub_check_dir_entry(const HubFileGuard& guard, int dirfd,
                                          const std::filesystem::path& name);

// A path as messages name it: bytes that are not UTF-8 become U+FFFD, so
// that an error naming a file can always be sent as text.
std::string display_path(const std::filesystem::path& path);

// Splits a path into its components the way the guard compares them.
bool path_has_dotdot(const std::filesystem::path& path);

// Canonical form of `path`: links followed; a missing tail is joined back
// onto the canonical form of its deepest existing ancestor. Empty when no
// ancestor exists.
std::filesystem::path canonical_with_missing_tail(const std::filesystem::path& path);

// True when `path` equals `root` or lies below it, by whole components.
bool path_within(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace zorbel
