#include "core/model/threads/thread_paths.h"

#include "base/utf8.h"
#include "core/model/paths.h"

#include <cctype>
#include <chrono>
#include <vector>

namespace mirvane::core {

namespace fs = std::filesystem;
using base::Error;

base::Status checked_path_component(std::string_view id) {
  if (id.empty() || id == "." || id == ".." || id.find_first_of(std::string_view("/\\\0", 3)) !=
                                                   std::string_view::npos ||
      !base::is_valid_utf8(id)) {
    return Error("The id \"" + std::string(base::is_valid_utf8(id) ? id : "?") +
                 "\" cannot name a folder.");
  }
  return {};
}

bool is_plain_record_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
          c == '_'))
      return false;
  return true;
}

fs::path app_threads_dir(std::uint64_t thread) {
  return app_home_dir() / "threads" / std::to_string(thread);
}

namespace {

// Bot and group ids come from records of any origin (rows, snapshots, other
// devices): only a plain id names a folder.
base::Result<fs::path> record_dir(std::string_view kind, std::string_view id) {
  MIRVANE_TRY_STATUS(checked_path_component(id));
  if (!is_plain_record_id(id)) return Error("The id \"" + std::string(id) + "\" cannot name a folder.");
  return app_home_dir() / kind / fs::path(std::string(id));
}

}  // namespace

base::Result<fs::path> app_bots_dir(std::string_view bot) { return record_dir("bots", bot); }

base::Result<fs::path> app_groups_dir(std::string_view group) { return record_dir("groups", group); }

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The text up to the next separator (any separator, or only "\" when
// `backslash_only`), and the rest after that separator.
std::string_view take_component(std::string_view& p, bool backslash_only) {
  std::size_t j = backslash_only ? p.find('\\') : p.find_first_of("/\\");
  if (j == std::string_view::npos) j = p.size();
  std::string_view part = p.substr(0, j);
  p.remove_prefix(j < p.size() ? j + 1 : j);
  return part;
}

struct PathHead {
  std::string prefix;  // kind letter and contents; empty when there is none
  bool verbatim = false;
  bool rooted = false;
};

// Reads the Windows prefix of `p` ("C:", "\\server\share", "\\.\name",
// "\\?\...") and the root separator, and leaves the parts in `p`.
PathHead read_head(std::string_view& p) {
  PathHead h;
  auto drive_at = [&](std::string_view q) { return q.size() >= 2 && is_letter(q[0]) && q[1] == ':'; };
  if (p.starts_with("\\\\?\\")) {
    std::string_view q = p.substr(4);
    h.verbatim = true;
    if (q.starts_with("UNC\\")) {
      q.remove_prefix(4);
      std::string_view server = take_component(q, true);
      std::string_view share = take_component(q, true);
      h.prefix = "U" + std::string(server) + '\0' + std::string(share);
      // The share's separator was consumed: it is the root.
      h.rooted = p.size() > 4 + 4 + server.size() + 1 + share.size();
    } else if (drive_at(q) && (q.size() == 2 || q[2] == '\\')) {
      h.prefix = std::string("V") + upper(q[0]) + ":";
      q.remove_prefix(2);
      h.rooted = !q.empty();
      if (h.rooted) q.remove_prefix(1);
    } else {
      std::string_view name = take_component(q, true);
      h.prefix = "W" + std::string(name);
      h.rooted = p.size() > 4 + name.size();
    }
    p = q;
    return h;
  }
  if (p.starts_with("\\\\.\\")) {
    std::string_view q = p.substr(4);
    h.prefix = "D" + std::string(take_component(q, false));
    h.rooted = true;
    p = q;
    return h;
  }
  if (p.starts_with("\\\\")) {
    std::string_view q = p.substr(2);
    std::string_view server = take_component(q, false);
    std::string_view share = take_component(q, false);
    if (!server.empty() && !share.empty()) {
      h.prefix = "N" + std::string(server) + '\0' + std::string(share);
      h.rooted = true;
      p = q;
      return h;
    }
  }
  if (drive_at(p)) {
    h.prefix = std::string("C") + upper(p[0]) + ":";
    p.remove_prefix(2);
  }
  h.rooted = !p.empty() && is_sep(p[0]);
  return h;
}

}  // namespace

std::string path_normalized_key(std::string_view p) {
  const PathHead head = read_head(p);
  std::vector<std::string_view> parts;
  bool first = true;
  while (!p.empty()) {
    std::string_view part = take_component(p, head.verbatim);
    if (part.empty()) continue;
    // "." counts only as the first part of a path without a root, except in a
    // verbatim path, where every part is taken as written.
    const bool keep_dot = head.verbatim || (first && !head.rooted);
    first = false;
    if (part == "." && !keep_dot) continue;
    parts.push_back(part);
  }
  // Parts are joined with NUL, which no path part holds, so a "/" inside a
  // verbatim part cannot be mistaken for a separator.
  std::string key = head.prefix;
  key += '\0';
  key += head.rooted ? '/' : '.';
  for (std::string_view part : parts) {
    key += '\0';
    key += part;
  }
  return key;
}

bool paths_equal_normalized(std::string_view a, std::string_view b) {
  return path_normalized_key(a) == path_normalized_key(b);
}

std::uint64_t unix_now() {
  const auto t = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(t).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

namespace {

// The text with every byte that is not part of a UTF-8 character shown as
// U+FFFD.
std::string replace_invalid_utf8(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    const size_t n = base::utf8_decode_at(s, i, c);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace

base::Result<std::string> path_file_name_text(std::string_view path) {
  std::string_view rest = path;
  while (!rest.empty()) {
    const auto cut = rest.find_last_of("/\\");
    std::string_view last = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(0, cut);
    if (last.empty() || last == ".") continue;
    // A drive prefix ("C:") alone names no file either.
    const bool drive = last.size() == 2 && last[1] == ':' && std::isalpha(static_cast<unsigned char>(last[0])) && rest.empty();
    if (last == ".." || drive || !base::is_valid_utf8(last)) break;
    return std::string(last);
  }
  return base::make_error("{} names no file", replace_invalid_utf8(path));
}

}  // namespace mirvane::core
