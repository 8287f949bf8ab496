/*
 * Merges validated key and value pairs into an environment file and reports where they went.
 * write_secrets_env_file trims and checks the entries, and resolve_secret_env_target turns the
 * requested text into a path, both before the disk is touched. With a workspace, parent_inside and
 * then file_inside settle the real file, following links; without one, the app home file is used.
 * The old text is then read, merged in memory and written back whole, so a failure in an earlier
 * step leaves the old file as it was.
 */
#include "core/links/fs_ops/secrets_env.h"

#include "base/files.h"
#include "base/utf8.h"
#include "core/links/fs_ops/fs_common.h"
#include "core/model/paths.h"
#include "core/model/ui_cards/text_lines.h"
#include "core/model/white_space.h"


#include <cerrno>
#include <map>
#include <utility>

namespace mirvane::core {

namespace fs = std::filesystem;
using fs_detail::os_error;
using fs_detail::shown;

namespace {

// Shared by the check of the target's text and the checks of links on disk, so both kinds of
// refusal read the same.
constexpr std::string_view kTraversal = "target_env_file cannot traverse outside the workspace";
constexpr std::string_view kNoValues = "no secret values provided";

// Accepts ASCII letters, digits and "_" by plain ranges, so the locale plays no part and a byte of
// an accented letter is refused.
bool valid_env_name(std::string_view key) {
  if (key.empty()) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  // A digit may follow but not lead: "LIVES9" passes, "9LIVES" does not.
  if (!letter(key[0])) return false;
  for (char c : key.substr(1)) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// The app home file as people read it: the user's home folder as "~".
std::string home_display(const fs::path& file) {
  // The comparison is on path text alone, so the file need not exist. With home "/home/u",
  // "/home/u/.mirvane/secrets.env" gives ".mirvane/secrets.env" and is shown with "~/" in front.
  const fs::path home = user_home_dir();
  if (!home.empty() && home.is_absolute()) {
    const fs::path rel = file.lexically_relative(home.lexically_normal());
    // A relative path that starts with ".." means the file lies outside the home folder; its full
    // path is shown then.
    if (!rel.empty() && *rel.begin() != ".." && rel.is_relative()) return "~/" + rel.generic_string();
  }
  return file.string();
}

// Compares name by name, not as text, so "/ws2/a" is not inside "/ws". A path equal to the folder
// gives false. Links are not resolved here, so both arguments must already be canonical.
bool inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}

// The folder holding the target, made from the workspace down one folder at
// a time, so that no folder is created or used outside the workspace even
// where a folder on the way is a link.
base::Result<fs::path> parent_inside(const fs::path& workspace, const fs::path& relative,
                                     const fs::path& shown_path) {
  const std::string what = "create parent dir for " + shown(shown_path);
  std::error_code ec;
  // The workspace has to exist before canonical() can resolve it, as that call fails on a missing
  // path.
  fs::create_directories(workspace, ec);
  if (ec) return os_error(what, ec.value());
  const fs::path root = fs::canonical(workspace, ec);
  if (ec) return os_error(what, ec.value());
  fs::path folder = root;
  // For a plain ".env" the parent path is empty, the loop does not run and the workspace root
  // itself is returned.
  for (const fs::path& name : relative.parent_path()) {
    const fs::path next = folder / name;
    fs::create_directory(next, ec);
    if (ec) return os_error(what, ec.value());
    // Each folder is resolved before the next name is joined to it; resolving only at the end
    // would already have created folders beyond a link that leads out.
    const fs::path real = fs::canonical(next, ec);
    if (ec) return os_error(what, ec.value());
    // A link back to the workspace root is allowed, and needs its own test because inside() is
    // false for equal paths.
    if (real != root && !inside(real, root)) return base::Error(std::string(kTraversal));
    if (!fs::is_directory(real, ec)) return os_error(what, ENOTDIR);
    folder = real;
  }
  return folder;
}

// The file to write: the target itself, or the file a link there points to
// when that file lies inside the workspace.
base::Result<fs::path> file_inside(const fs::path& folder, const fs::path& name,
                                   const fs::path& workspace) {
  const fs::path target = folder / name;
  std::error_code ec;
  // symlink_status looks at the link itself, so an ordinary or missing file returns here and only
  // a link goes through the checks below.
  if (!fs::is_symlink(fs::symlink_status(target, ec))) return target;
  const fs::path root = fs::canonical(workspace, ec);
  if (ec) return base::Error(std::string(kTraversal));
  const fs::path real = fs::weakly_canonical(target, ec);
  if (ec || !inside(real, root) || fs::is_directory(real, ec))
    return base::Error(std::string(kTraversal));
  if (!fs::is_directory(real.parent_path(), ec)) return base::Error(std::string(kTraversal));
  return real;
}

base::Result<std::string> read_env_file(const fs::path& file, const fs::path& shown_path) {
  std::error_code ec;
  // A missing file counts as empty text, so the merge then yields just the new lines.
  if (!fs::exists(fs::symlink_status(file, ec))) return std::string();
  struct stat st {};
  auto text = fs_detail::read_regular_file(file, st, std::nullopt);
  if (!text.ok()) return std::move(text).error();
  if (!base::is_valid_utf8(*text))
    return base::Error("stream did not contain valid UTF-8").context("read " + shown(shown_path));
  return std::move(*text);
}

// The target inside the workspace as a relative path and as shown: "/"
// separates names, "." names are skipped, ".." and a leading "/" refused.
base::Result<std::pair<fs::path, std::string>> relative_target(
    const std::optional<std::string>& target_env_file) {
  // A missing target and a blank one both become empty text, which ends as ".env" below.
  const std::string_view text =
      target_env_file ? trim_white_space(*target_env_file) : std::string_view();
  if (text.starts_with("/"))
    return base::Error("target_env_file must be a relative path inside the workspace");
  fs::path relative;
  std::string display;
  size_t start = 0;
  // "<=" lets the last name, and empty text, have a pass; start then becomes size + 1 and ends the
  // loop. "sub/./app.env" gives "sub", ".", "app.env" and so "sub/app.env".
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view name = text.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") return base::Error(std::string(kTraversal));
    relative /= std::string(name);
    if (!display.empty()) display += '/';
    display += name;
  }
  if (relative.empty()) return std::pair<fs::path, std::string>(".env", ".env");
  return std::pair<fs::path, std::string>(std::move(relative), std::move(display));
}

}  // namespace

base::Result<SecretEnvTarget> resolve_secret_env_target(
    const std::optional<fs::path>& workspace, const std::optional<std::string>& target_env_file) {
  if (!workspace) {
    const fs::path file = app_home_dir() / "secrets.env";
    return SecretEnvTarget{file, home_display(file)};
  }
  auto relative = relative_target(target_env_file);
  if (!relative.ok()) return std::move(relative).error();
  // The relative part never starts with "/", which matters because joining an absolute path would
  // replace the workspace instead of extending it.
  return SecretEnvTarget{*workspace / relative->first, std::move(relative->second)};
}

std::string quote_env_value(std::string_view value) {
  if (!base::contains_unicode_space(value) &&
      value.find_first_of("\"#$'`\\") == std::string_view::npos)
    return std::string(value);
  std::string out = "\"";
  // Only ASCII characters are escaped, so going byte by byte leaves UTF-8 sequences whole. "$",
  // "#" and the other quotes need the surrounding quotes but get no backslash.
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

std::string merge_env_text(std::string_view old_text, const std::vector<SecretEntry>& entries) {
  std::map<std::string, std::string, std::less<>> lookup;
  // A later entry overwrites an earlier one with the same key, so lines already in the file get
  // the last value.
  for (const auto& e : entries) lookup[e.key] = e.value;
  std::map<std::string, bool, std::less<>> written;
  std::string out;
  for (std::string_view line : split_text_lines(old_text)) {
    std::string_view body = trim_white_space_start(line);
    // The prefix is removed only to find the key; a rewritten line comes out without "export ",
    // while a line that is kept is copied from the untouched `line`.
    if (body.starts_with("export ")) body.remove_prefix(7);
    const size_t eq = body.find('=');
    if (eq != std::string_view::npos) {
      // The key is everything before the first "=", so "# API_KEY=x" looks up "# API_KEY", matches
      // no valid name and stays a comment.
      const auto found = lookup.find(trim_white_space(body.substr(0, eq)));
      if (found != lookup.end()) {
        out += found->first + "=" + quote_env_value(found->second) + "\n";
        written[found->first] = true;
        continue;
      }
    }
    out += line;
    out += '\n';
  }
  for (const auto& e : entries) {
    // `written` is not updated here, so a new key given twice is appended twice, each time with
    // its own value: NEW=n1, then NEW=n2.
    if (written.count(e.key) == 0) out += e.key + "=" + quote_env_value(e.value) + "\n";
  }
  return out;
}

base::Result<SavedSecrets> write_secrets_env_file(const std::optional<fs::path>& workspace,
                                                  const std::optional<std::string>& target_env_file,
                                                  const std::vector<SecretEntry>& entries) {
  if (entries.empty()) return base::Error(std::string(kNoValues));
  std::vector<SecretEntry> kept;
  for (const auto& e : entries) {
    const std::string_view value = trim_white_space(e.value);
    // Blank values are skipped before the key is looked at, so a bad name without a value is no
    // error.
    if (value.empty()) continue;
    const std::string_view key = trim_white_space(e.key);
    if (!valid_env_name(key))
      return base::Error("invalid environment variable name: " + std::string(key));
    kept.push_back(SecretEntry{std::string(key), std::string(value)});
  }
  if (kept.empty()) return base::Error(std::string(kNoValues));

  auto target = resolve_secret_env_target(workspace, target_env_file);
  if (!target.ok()) return std::move(target).error();

  fs::path file;
  if (workspace) {
    // The result is used without a check because resolve_secret_env_target has already accepted
    // the same text.
    const fs::path relative = relative_target(target_env_file)->first;
    auto folder = parent_inside(*workspace, relative, target->path);
    if (!folder.ok()) return std::move(folder).error();
    auto inner = file_inside(*folder, relative.filename(), *workspace);
    if (!inner.ok()) return std::move(inner).error();
    file = std::move(*inner);
  } else {
    if (auto made = base::create_private_dir(target->path.parent_path()); !made.ok())
      return std::move(made).error().context("create parent dir for " + shown(target->path));
    file = target->path;
  }

  // Reading uses the resolved file, while errors name the path as it was asked for.
  auto old_text = read_env_file(file, target->path);
  if (!old_text.ok()) return std::move(old_text).error();
  const std::string text = merge_env_text(*old_text, kept);
  if (auto wrote = base::write_file_atomic(file, text, 0600); !wrote.ok())
    return std::move(wrote).error().context("write " + shown(target->path));

  SavedSecrets saved;
  saved.display_path = target->display_path;
  saved.path = file;
  for (const auto& e : kept) saved.keys.push_back(e.key);
  return saved;
}

std::string secrets_saved_message(const SavedSecrets& saved) {
  std::string keys;
  for (size_t i = 0; i < saved.keys.size(); ++i) {
    if (i > 0) keys += ", ";
    keys += saved.keys[i];
  }
  return "Saved secrets locally to `" + saved.display_path + "` (keys: " + keys +
         "). You can read them from that file.";
}

}  // namespace mirvane::core
