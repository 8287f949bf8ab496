/*
 * Turns window titles set by shells, and plain folder paths, into short labels, and tells
 * generated page names from chosen ones. Both title functions trim the text and then branch on a
 * colon: with one, the title must read as user, host and folder; without one, the whole title must
 * be a folder. One of them returns the full folder or a fallback, the other the last folder name
 * or the title itself. Paths are shortened by display_path_with_home, which asks for the home
 * folder on each call, so nothing is cached here.
 */
#include "core/model/terminal_model/terminal_titles.h"

#include "base/utf8.h"
#include "platform/home_dir.h"
#include "platform/process.h"
#include "platform/pty.h"
#include "zorbel/machine/execution_output.h"

#include <array>

namespace mirvane::core {

namespace {

// Entries must be lower case, since they are compared with a lower-cased name.
constexpr std::array<std::string_view, 8> kShellNames = {"sh",   "nu",   "zsh",  "cmd",
                                                         "bash", "fish", "pwsh", "powershell"};
constexpr std::string_view kEmDashSep = " \xE2\x80\x94 ";

// Changes only the bytes A to Z, so multi-byte UTF-8 characters pass through intact and the locale
// plays no part.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// substr stops at the end of `s`, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string lossy(std::string_view bytes) {
  zorbel::Utf8Stream stream;
  std::string out = stream.push(bytes);
  return out + stream.finish();
}

// A failed lookup becomes none, and the caller then shows the path whole.
std::optional<std::filesystem::path> home_folder() {
  if (auto h = platform::home_dir(); h.ok()) return std::move(h).value();
  return std::nullopt;
}

// A folder-only title: "~", "/", "~/..." or "/...", not followed by a
// program name.
bool is_bare_folder_title(std::string_view t) {
  const bool folder = t == "~" || t == "/" || starts_with(t, "~/") || starts_with(t, "/");
  return folder && t.find(kEmDashSep) == std::string_view::npos && t.find(" - ") == std::string_view::npos;
}

// Splits "user@host: folder" into its trimmed folder part; none when the
// user part has no "@" or holds white space, or the folder part is empty.
std::optional<std::string_view> user_host_folder(std::string_view t) {
  // Callers check for a colon first: without one, npos + 1 would wrap to 0 and the whole title
  // would count as the folder. Only the first colon splits, so "ann@box: /a:b" gives "/a:b".
  const size_t colon = t.find(':');
  const std::string_view user = t.substr(0, colon);
  if (user.find('@') == std::string_view::npos || base::contains_unicode_space(user)) return std::nullopt;
  std::string_view folder = base::trim_unicode_space(t.substr(colon + 1));
  if (folder.empty()) return std::nullopt;
  return folder;
}

}  // namespace

std::string default_shell_name() {
  std::string name = std::filesystem::path(platform::user_login_shell()).filename().string();
  // An empty shell path, or one ending in a separator, has no file name and falls back to "sh".
  return name.empty() ? "sh" : name;
}

bool is_automatic_page_name(std::string_view name, const std::optional<std::filesystem::path>& cwd) {
  const std::string_view t = base::trim_unicode_space(name);
  if (t.empty()) return true;
  const std::string lower = lower_ascii(t);
  for (auto s : kShellNames)
    if (lower == s) return true;
  // Unlike the list above, the login shell's name must match in case too.
  if (t == default_shell_name()) return true;
  constexpr std::string_view kGenerated = "Terminal ";
  // At least one digit must follow: "Terminal 12" is automatic, "Terminal" and "Terminal 1a" are
  // not.
  if (t.size() > kGenerated.size() && starts_with(t, kGenerated) &&
      t.substr(kGenerated.size()).find_first_not_of("0123456789") == std::string_view::npos)
    return true;
  if (cwd) {
    // For a folder such as "/" this is empty and cannot match, as `t` is not empty here.
    const std::string last = cwd->filename().string();
    if (base::is_valid_utf8(last) && last == t) return true;
  }
  return false;
}

std::string display_path_with_home(const std::filesystem::path& path) {
  const auto home = home_folder();
  if (!home || home->empty()) return lossy(path.native());
  // Compares whole components, so "/home/annex" is not taken to be under "/home/ann". After the
  // loop `p` stands at the first component below home.
  auto h = home->begin(), p = path.begin();
  for (; h != home->end(); ++h, ++p) {
    // A trailing separator of the home folder is an empty last component.
    if (h->empty() && std::next(h) == home->end()) break;
    if (p == path.end() || *h != *p) return lossy(path.native());
  }
  std::filesystem::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  const std::string text = lossy(rest.native());
  // The home folder itself leaves nothing in `rest` and is shown as "~" alone.
  return text.empty() ? "~" : "~/" + text;
}

std::optional<std::string> path_from_terminal_title(const std::optional<std::string>& title,
                                                    const std::optional<std::filesystem::path>& fallback) {
  const std::string_view t = title ? base::trim_unicode_space(*title) : std::string_view();
  if (!t.empty()) {
    // A title with a colon is never tried as a bare folder; if its folder part is missing or
    // relative, as in "ann@box:src", the fallback is used.
    if (t.find(':') != std::string_view::npos) {
      if (auto folder = user_host_folder(t)) {
        if (*folder == "~" || starts_with(*folder, "~/")) return std::string(*folder);
        if (starts_with(*folder, "/")) return display_path_with_home(std::filesystem::path(std::string(*folder)));
      }
    } else if (is_bare_folder_title(t)) {
      if (starts_with(t, "/")) return display_path_with_home(std::filesystem::path(std::string(t)));
      return std::string(t);
    }
  }
  if (fallback) return display_path_with_home(*fallback);
  return std::nullopt;
}

std::string pane_title_from_terminal_title(std::string_view title) {
  const std::string_view t = base::trim_unicode_space(title);
  if (t.empty()) return {};
  std::string_view path;
  if (t.find(':') != std::string_view::npos) {
    auto folder = user_host_folder(t);
    if (!folder) return std::string(t);
    // Also accepts a folder starting with two backslashes, which path_from_terminal_title leaves
    // to its fallback.
    const bool is_path = *folder == "~" || *folder == "/" || starts_with(*folder, "~/") ||
                         starts_with(*folder, "/") || starts_with(*folder, "\\\\");
    if (!is_path) return std::string(t);
    path = *folder;
  } else if (is_bare_folder_title(t)) {
    path = t;
  } else {
    return std::string(t);
  }
  // Trailing separators go first, or the last name would come out empty: "~/src/app/" becomes
  // "~/src/app" and then "app". A path of separators alone is shown as "/".
  const size_t end = path.find_last_not_of("/\\");
  if (end == std::string_view::npos) return "/";
  path = path.substr(0, end + 1);
  if (path == "~") return "~";
  const size_t sep = path.find_last_of("/\\");
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

}  // namespace mirvane::core
