#include "core/links/service/cli_registration.h"

#include "base/utf8.h"
#include "core/model/paths.h"
#include "core/links/service/user_command.h"
#include "platform/env/env.h"
#include "platform/process.h"
#include "zorbel/agents/shell_env.h"

#include <fstream>

namespace mirvane::core {

namespace fs = std::filesystem;
namespace codec = base::codec;

namespace {

base::Status set_marker(const char* name, bool on) {
  const fs::path marker = app_home_dir() / name;
  std::error_code ec;
  if (!on) {
    fs::remove(marker, ec);
    return base::ok_status();
  }
  MIRVANE_TRY_STATUS(ensure_app_home());
  std::ofstream out(marker, std::ios::app);
  if (!out) return base::make_error("{}: cannot create", marker.string());
  return base::ok_status();
}

bool marker_present(const char* name) {
  std::error_code ec;
  return fs::exists(app_home_dir() / name, ec);
}

std::vector<std::string> split_path_list(std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t end = list.find(':', start);
    out.emplace_back(list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

bool list_holds(std::string_view list, const std::vector<std::string>& keys) {
  for (const auto& entry : split_path_list(list)) {
    const std::string key = normalize_path_for_compare(entry);
    if (key.empty()) continue;
    for (const auto& k : keys)
      if (k == key) return true;
  }
  return false;
}

// A link of this installation: a symbolic link that leads to the running
// executable `exe`. A link to another copy of the program is that copy's.
bool is_our_link(const fs::path& link, const fs::path& exe) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(link, ec))) return false;
  const bool same = fs::equivalent(link, exe, ec);
  return !ec && same;
}

// The PATH of a new login shell of the user ($SHELL, else /bin/sh), or
// nothing when it cannot be had in time. Not asked when
// ZORBEL_NO_LOGIN_SHELL is set, as for the agents' environment.
std::optional<std::string> login_shell_path() {
  if (platform::get_env("ZORBEL_NO_LOGIN_SHELL")) return std::nullopt;
  auto shell = platform::get_env("SHELL");
  platform::ProcessSetup setup;
  setup.argv = {shell && !shell->empty() ? *shell : std::string("/bin/sh"), "-l", "-c",
                "printf '\\n%s%s' __MIRVANE_PATH__ \"$PATH\""};
  auto run = platform::run_capture(setup, {}, zorbel::kLoginShellLimit);
  if (!run.ok() || run->timed_out) return std::nullopt;
  // Whatever the profile printed comes before the marker.
  const size_t at = run->out.rfind("\n__MIRVANE_PATH__");
  if (at == std::string::npos) return std::nullopt;
  return run->out.substr(at + std::string_view("\n__MIRVANE_PATH__").size());
}

}  // namespace

std::string normalize_path_for_compare(const fs::path& path) {
  // Bytes are compared as they are: two folders differing only in an
  // undecodable byte are still two folders.
  std::string_view t = base::trim_unicode_space(path.native());
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  return std::string(t);
}

fs::path cli_link_path() { return user_home_dir() / ".local" / "bin" / "mirvane"; }

CliStatus cli_status() {
  CliStatus s;
  s.auto_disabled = cli_install_auto_disabled();
  auto exe = platform::current_executable();
  if (!exe.ok()) return s;
  s.executable = exe.value();
  std::vector<std::string> keys;
  if (exe.value().has_parent_path()) keys.push_back(normalize_path_for_compare(exe.value().parent_path()));
  const fs::path link = cli_link_path();
  const bool linked = !user_home_dir().empty() && is_our_link(link, exe.value());
  // This process's PATH was extended with the agents' install folders
  // (`~/.local/bin` among them) when it started, so only the executable's
  // own folder is looked for there. The link's folder counts when the PATH
  // this process was started with holds it (the caller's shell finds the
  // link), or the user's login shell, which sets up new shells, has it.
  if (auto path = platform::get_env("PATH"); path && list_holds(*path, keys)) {
    s.in_path = true;
  } else {
    if (linked) keys.push_back(normalize_path_for_compare(link.parent_path()));
    if (auto given = platform::env_at_start("PATH"); given && list_holds(*given, keys)) {
      s.in_path = true;
    } else {
      auto shell_path = login_shell_path();
      s.in_path = shell_path && list_holds(*shell_path, keys);
    }
  }
  if (linked) s.installed.push_back(link);
  return s;
}

base::Result<CliStatus> cli_install() {
  if (auto s = set_cli_install_disabled(false); !s.ok()) return std::move(s).error();
  auto exe = platform::current_executable();
  if (!exe.ok()) return std::move(exe).error();
  if (user_home_dir().empty()) return base::Error("no home folder is known (HOME is not set)");
  if (auto s = install_cli_link(exe.value(), cli_link_path()); !s.ok()) return std::move(s).error();
  return cli_status();
}

base::Result<std::vector<fs::path>> cli_uninstall() {
  if (auto s = set_cli_install_disabled(true); !s.ok()) return std::move(s).error();
  std::vector<fs::path> removed;
  if (user_home_dir().empty()) return removed;
  auto exe = platform::current_executable();
  if (!exe.ok()) return removed;
  const fs::path link = cli_link_path();
  if (!is_our_link(link, exe.value())) return removed;
  std::error_code ec;
  fs::remove(link, ec);
  if (ec) return base::make_error("remove {}: {}", link.string(), ec.message());
  removed.push_back(link);
  return removed;
}

base::Result<codec::Value> path_list_value(const std::vector<fs::path>& paths) {
  codec::Value list = codec::Value::array();
  for (const auto& p : paths) {
    if (!base::is_valid_utf8(p.native())) return base::Error("path contains invalid UTF-8 characters");
    list.as_array().emplace_back(p.string());
  }
  return list;
}

base::Result<codec::Value> cli_status_value(const CliStatus& status) {
  codec::Value v = codec::Value::object();
  if (status.executable) {
    if (!base::is_valid_utf8(status.executable->native()))
      return base::Error("path contains invalid UTF-8 characters");
    v.set("executable", codec::Value(status.executable->string()));
  } else {
    v.set("executable", codec::Value());
  }
  auto installed = path_list_value(status.installed);
  if (!installed.ok()) return std::move(installed).error();
  v.set("installed", std::move(installed).value());
  v.set("in_path", codec::Value(status.in_path));
  v.set("auto_disabled", codec::Value(status.auto_disabled));
  return v;
}

base::Status set_cli_install_disabled(bool disabled) { return set_marker("cli-install-disabled", disabled); }
bool cli_install_auto_disabled() { return marker_present("cli-install-disabled"); }
base::Status set_skills_link_disabled(bool disabled) { return set_marker("skills-link-disabled", disabled); }
bool skills_link_auto_disabled() { return marker_present("skills-link-disabled"); }

}  // namespace mirvane::core
