/*
 * Reads, writes and removes the desktop's autostart entry in the user's XDG config directory. The
 * file itself is the setting: switching on writes it whole, switching off deletes it, and a
 * missing file reads as off. A file that exists is still parsed, since its Hidden key can turn the
 * entry off.
 */
#include "desktop/settings/login_entry.h"

#include "base/files.h"
#include "core/links/service/login_task.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace mirvane::desktop {

namespace fs = std::filesystem;

namespace {

// The carriage return is cut at the end only, so "Hidden=true\r" from a file with CRLF line ends
// still reads as true.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

fs::path desktop_login_entry_path() { return core::xdg_config_home() / "autostart" / "mirvane-desktop.desktop"; }

std::string desktop_login_entry_text(const fs::path& exe) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Mirvane\n"
      "Exec={}\n"
      "X-GNOME-Autostart-enabled=true\n",
      core::desktop_exec_quote(exe.string()));
}

bool desktop_login_entry_enabled(std::string_view text) {
  bool in_entry = false;
  bool seen_entry = false;
  bool hidden = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // Without a further newline `end` is npos and substr() takes the rest, so an unterminated last
    // line counts too.
    std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_entry = line == "[Desktop Entry]";
      seen_entry = seen_entry || in_entry;
      continue;
    }
    if (!in_entry) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // The last Hidden line wins, and only the exact word "true" hides the entry.
    if (trim(line.substr(0, eq)) == "Hidden") hidden = trim(line.substr(eq + 1)) == "true";
  }
  // An empty text, or one without the [Desktop Entry] group, counts as off.
  return seen_entry && !hidden;
}

base::Result<bool> read_desktop_login_entry(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    // exists() returns false for a failed check as well; `ec` tells that apart from a file that is
    // not there.
    if (ec) return base::Error(fmt::format("read the startup entry {}: {}", path.string(), ec.message()));
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Error(fmt::format("read the startup entry {}", path.string()));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return base::Error(fmt::format("read the startup entry {}", path.string()));
  return desktop_login_entry_enabled(text.str());
}

base::Status write_desktop_login_entry(const fs::path& path, bool on, const fs::path& exe) {
  if (!on) {
    std::error_code ec;
    // Removing a missing file sets no error, so switching off twice succeeds.
    fs::remove(path, ec);
    if (ec) return base::Error(ec.message()).context("update the startup entry");
    return {};
  }
  // The autostart directory may not exist yet, and the write below needs it.
  if (auto dir = base::create_private_dir(path.parent_path()); !dir.ok())
    return std::move(dir).error().context("update the startup entry");
  if (auto w = base::write_file_atomic(path, desktop_login_entry_text(exe)); !w.ok())
    return std::move(w).error().context("update the startup entry");
  return {};
}

}  // namespace mirvane::desktop
