// The login task of one user and one app home: a systemd user unit where a
// user manager runs, else an XDG autostart entry. It runs
// `mirvane serve --home <home>` at login; under systemd it is restarted up
// to 3 times, a minute apart, after a failure.
#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// The exit code with which a service under its unit asks systemd for a
// restart when it cannot queue one itself.
inline constexpr int kRestartByUnitExitCode = 75;

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::filesystem::path xdg_config_home();
// $XDG_CACHE_HOME when it is an absolute path, else ~/.cache.
std::filesystem::path xdg_cache_home();
// One argument of a desktop entry's Exec key, quoted by the Desktop Entry
// rules (double quotes; `"`, backquote, `$` and `\` escaped; `%` doubled).
std::string desktop_exec_quote(std::string_view s);

// 16 upper-case hexadecimal digits: the first 8 bytes of the SHA-256 of the
// absolute home path as given (Linux paths are case-sensitive).
std::string login_task_key(const std::filesystem::path& home);
// "mirvane-<key>.service" and "mirvane-<key>.desktop".
std::string login_unit_name(const std::filesystem::path& home);
std::filesystem::path login_unit_path(const std::filesystem::path& home);
std::filesystem::path login_autostart_path(const std::filesystem::path& home);

// The unit file text for `exe` and `home`.
std::string login_unit_text(const std::filesystem::path& exe, const std::filesystem::path& home);
// The autostart entry text.
std::string login_autostart_text(const std::filesystem::path& exe,
                                 const std::filesystem::path& home);

// True when a systemd user manager answers for this session.
bool user_manager_available();

enum class LoginTaskState { Installed, NotInstalled };
LoginTaskState login_task_status(const std::filesystem::path& home);
// Writes (when different) and enables the task; starts it when `start`.
base::Status login_task_install(const std::filesystem::path& exe, const std::filesystem::path& home,
                                bool start);
// Removes the task; with `owned_only`, only when it runs `exe`.
base::Status login_task_remove(const std::filesystem::path& exe, const std::filesystem::path& home,
                               bool owned_only);

// The unit this process runs under (set in the unit's environment), if any.
std::optional<std::string> login_unit_of_this_process();
// Queues a restart of the unit; first points it at `exe` when it runs
// another executable.
base::Status login_unit_restart(const std::string& unit, const std::string& exe);

// `systemctl --user` with a 30-second limit.
base::Result<std::string> run_systemctl(std::vector<std::string> args);

}  // namespace mirvane::core
