#include "core/links/service/login_task.h"

#include "base/files.h"
#include "core/model/paths.h"
#include "platform/detached.h"
#include "platform/process.h"

#include <fmt/format.h>
#include <openssl/sha.h>

#include <unistd.h>

namespace mirvane::core {

namespace fs = std::filesystem;

namespace {

constexpr auto kSystemctlLimit = std::chrono::seconds(30);

// The XDG base folder `var` when it is an absolute path, else `fallback`
// under the home.
fs::path xdg_home(const char* var, const char* fallback) {
  if (auto x = platform::get_env(var); x && !x->empty() && fs::path(*x).is_absolute()) return *x;
  return user_home_dir() / fallback;
}

fs::path config_home() { return xdg_home("XDG_CONFIG_HOME", ".config"); }

// One word of a systemd command line: double-quoted, with `\` and `"`
// escaped, `%` and `$` doubled so systemd takes them literally.
std::string unit_quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%') out += '%';
    if (c == '$') out += '$';
    out += c;
  }
  out += '"';
  return out;
}

// One argument of a desktop entry's Exec key.
std::string exec_quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

fs::path absolute_home(const fs::path& home) {
  std::error_code ec;
  auto abs = fs::absolute(home, ec);
  return ec ? home : abs;
}

// The executable named by an installed unit's ExecStart (first word).
std::optional<std::string> unit_executable(const fs::path& unit) {
  auto text = base::read_file(unit);
  if (!text.ok()) return std::nullopt;
  auto pos = text.value().find("\nExecStart=");
  if (pos == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(text.value()).substr(pos + 11);
  if (rest.empty() || rest[0] != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '\\' && i + 1 < rest.size()) {
      out += rest[++i];
    } else if (c == '%' && i + 1 < rest.size() && rest[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (c == '$' && i + 1 < rest.size() && rest[i + 1] == '$') {
      out += '$';
      ++i;
    } else if (c == '"') {
      return out;
    } else {
      out += c;
    }
  }
  return std::nullopt;
}

}  // namespace

fs::path xdg_config_home() { return config_home(); }

fs::path xdg_cache_home() { return xdg_home("XDG_CACHE_HOME", ".cache"); }

std::string desktop_exec_quote(std::string_view s) { return exec_quote(s); }

std::string login_task_key(const fs::path& home) {
  const std::string text = absolute_home(home).string();
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string out;
  for (int i = 0; i < 8; ++i) out += fmt::format("{:02X}", digest[i]);
  return out;
}

std::string login_unit_name(const fs::path& home) {
  return "mirvane-" + login_task_key(home) + ".service";
}

fs::path login_unit_path(const fs::path& home) {
  return config_home() / "systemd" / "user" / login_unit_name(home);
}

fs::path login_autostart_path(const fs::path& home) {
  return config_home() / "autostart" / ("mirvane-" + login_task_key(home) + ".desktop");
}

std::string login_unit_text(const fs::path& exe, const fs::path& home) {
  const auto h = absolute_home(home).string();
  return fmt::format(
      "[Unit]\n"
      "Description=Mirvane background service\n"
      "StartLimitIntervalSec=600\n"
      "StartLimitBurst=4\n"
      "\n"
      "[Service]\n"
      "Type=simple\n"
      "ExecStart={} serve --home {}\n"
      "Environment=MIRVANE_SERVICE_UNIT={}\n"
      "Restart=on-failure\n"
      "RestartSec=60\n"
      "\n"
      "[Install]\n"
      "WantedBy=default.target\n",
      unit_quote(exe.string()), unit_quote(h), login_unit_name(home));
}

std::string login_autostart_text(const fs::path& exe, const fs::path& home) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Mirvane background service\n"
      "Exec={} serve --home {} --background\n"
      "NoDisplay=true\n"
      "X-GNOME-Autostart-enabled=true\n",
      exec_quote(exe.string()), exec_quote(absolute_home(home).string()));
}

bool user_manager_available() {
  auto runtime = platform::get_env("XDG_RUNTIME_DIR");
  if (!runtime || runtime->empty()) return false;
  std::error_code ec;
  return fs::exists(fs::path(*runtime) / "systemd" / "private", ec);
}

base::Result<std::string> run_systemctl(std::vector<std::string> args) {
  platform::ProcessSetup setup;
  setup.argv = {"systemctl", "--user"};
  setup.argv.insert(setup.argv.end(), args.begin(), args.end());
  auto r = platform::run_capture(setup, {}, kSystemctlLimit);
  if (!r.ok()) return std::move(r).error().context("run systemctl");
  if (r.value().timed_out) return base::make_error("systemd: systemctl did not answer in time");
  if (r.value().status.code != 0) {
    std::string err = r.value().err;
    while (!err.empty() && std::isspace(static_cast<unsigned char>(err.back()))) err.pop_back();
    return base::make_error("systemd: {}", err);
  }
  return r.value().out;
}

LoginTaskState login_task_status(const fs::path& home) {
  std::error_code ec;
  if (fs::exists(login_unit_path(home), ec) || fs::exists(login_autostart_path(home), ec))
    return LoginTaskState::Installed;
  return LoginTaskState::NotInstalled;
}

base::Status login_task_install(const fs::path& exe, const fs::path& home, bool start) {
  if (user_manager_available()) {
    const auto path = login_unit_path(home);
    const auto text = login_unit_text(exe, home);
    auto old = base::read_file(path);
    if (!old.ok() || old.value() != text) {
      MIRVANE_TRY_STATUS(base::create_private_dir(path.parent_path()));
      MIRVANE_TRY_STATUS(base::write_file_atomic(path, text));
      MIRVANE_TRY(reload, run_systemctl({"daemon-reload"}));
      (void)reload;
    }
    MIRVANE_TRY(enabled, run_systemctl({"enable", login_unit_name(home)}));
    (void)enabled;
    if (start) {
      MIRVANE_TRY(started, run_systemctl({"start", "--no-block", login_unit_name(home)}));
      (void)started;
    }
    return base::ok_status();
  }
  // Without a user manager the desktop session starts the entry at login.
  const auto path = login_autostart_path(home);
  MIRVANE_TRY_STATUS(base::create_private_dir(path.parent_path()));
  MIRVANE_TRY_STATUS(base::write_file_atomic(path, login_autostart_text(exe, home)));
  if (start) {
    // Started like a login start: no stream of this command is held open.
    MIRVANE_TRY_STATUS(platform::spawn_detached(
        {exe.string(), "serve", "--home", absolute_home(home).string(), "--background"}, true));
  }
  return base::ok_status();
}

base::Status login_task_remove(const fs::path& exe, const fs::path& home, bool owned_only) {
  std::error_code ec;
  const auto unit = login_unit_path(home);
  if (fs::exists(unit, ec)) {
    if (!owned_only || unit_executable(unit) == exe.string()) {
      if (user_manager_available()) (void)run_systemctl({"disable", login_unit_name(home)});
      fs::remove(unit, ec);
      if (ec) return base::make_error("{}: {}", unit.string(), ec.message());
      if (user_manager_available()) (void)run_systemctl({"daemon-reload"});
    }
  }
  const auto entry = login_autostart_path(home);
  if (fs::exists(entry, ec)) {
    auto text = base::read_file(entry);
    bool ours = text.ok() && text.value() == login_autostart_text(exe, home);
    if (!owned_only || ours) {
      fs::remove(entry, ec);
      if (ec) return base::make_error("{}: {}", entry.string(), ec.message());
    }
  }
  return base::ok_status();
}

std::optional<std::string> login_unit_of_this_process() {
  auto unit = platform::get_env("MIRVANE_SERVICE_UNIT");
  if (!unit || unit->empty()) return std::nullopt;
  return unit;
}

base::Status login_unit_restart(const std::string& unit, const std::string& exe) {
  const auto home = app_home_dir();
  if (unit != login_unit_name(home)) return base::make_error("not this home's unit: {}", unit);
  const auto path = login_unit_path(home);
  if (unit_executable(path) != exe) {
    MIRVANE_TRY_STATUS(base::write_file_atomic(path, login_unit_text(exe, home)));
    MIRVANE_TRY(reload, run_systemctl({"daemon-reload"}));
    (void)reload;
  }
  MIRVANE_TRY(r, run_systemctl({"restart", "--no-block", unit}));
  (void)r;
  return base::ok_status();
}

}  // namespace mirvane::core
