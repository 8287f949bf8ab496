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

std::string path_normalized_key(std::string_view p) {
  std::string prefix;
  // A drive letter ("C:") matches in either case.
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) {
    prefix = std::string(1, static_cast<char>(p[0] >= 'a' ? p[0] - 'a' + 'A' : p[0])) + ":";
    p.remove_prefix(2);
  }
  bool rooted = !p.empty() && (p[0] == '/' || p[0] == '\\');
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= p.size()) {
    std::size_t j = p.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = p.size();
    auto part = p.substr(i, j - i);
    // "." counts only as the first component of a relative path.
    if (!part.empty() && !(part == "." && (rooted || !parts.empty() || !prefix.empty()))) {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string key = prefix;
  if (rooted) key += '/';
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) key += '/';
    key += parts[k];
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
