// `fs.search`: matching lines of the text files under a folder.
#include "core/links/fs_ops/fs_common.h"

#include "base/ascii.h"
#include "base/utf8.h"

#include <dirent.h>
#include <fcntl.h>
#include <re2/re2.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace mirvane::core::fs_detail {

namespace {

// Walks the folders below a root and collects the lines that match a literal or RE2 pattern. The
// walk keeps its pending folders on an explicit stack, passes over links, and skips what it cannot
// open, what the caller is not allowed to see and text that is not UTF-8. Two counters, matches
// found and files tried, are shared by the walk and the line callback; when either reaches its
// bound, the search stops and the answer is marked truncated.
constexpr uint64_t kFileBudget = 4000;
constexpr off_t kFileSizeCap = 524288;
constexpr size_t kLineChars = 300;

// Compares whole names, with case, for files and folders alike: "target" is skipped, "targets" is
// not. The root itself is not tested.
bool skipped_name(std::string_view name) {
  return name == ".git" || name == "dist" || name == ".next" || name == "target" ||
         name == "__pycache__" || name == "node_modules";
}

// The first `n` Unicode scalar values of valid UTF-8 text.
std::string_view first_chars(std::string_view s, size_t n) {
  size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of its sequence, 0xe2 for example 3 bytes. This holds only
    // while `i` stands on a lead byte, which is why the text must be valid UTF-8.
    i += c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    ++count;
  }
  return s.substr(0, std::min(i, s.size()));
}

}  // namespace

base::Result<codec::Value> fs_search(const codec::Value& params, const FsCaller& caller) {
  fs::path root;
  if (auto text = text_param(params, "path"); text && !trim_white_space(*text).empty()) {
    MIRVANE_TRY(p, resolve_request_path(*text));
    root = std::move(p);
  } else {
    std::error_code ec;
    // Without a path the search starts in the process's current folder, where fs.ls would take the
    // home folder.
    root = fs::current_path(ec);
    if (ec) return base::Error(ec.message());
  }
  auto pattern_text = text_param(params, "pattern");
  const std::string pattern(pattern_text ? trim_white_space(*pattern_text) : std::string_view());
  if (pattern.empty()) return base::make_error("pattern is required");
  const bool regex = flag_param(params, "regex");
  const bool ignore_case = flag_param(params, "ignore_case");
  uint64_t limit = count_param(params, "limit").value_or(50);
  // A limit of 0 becomes 1 and one of 1000 becomes 200.
  limit = std::clamp<uint64_t>(limit, 1, 200);
  // Paths of matches are the root and the names below it: "." and ".."
  // steps of the root would show up in every one.
  root = root.lexically_normal();
  // lexically_normal keeps a trailing slash, so "/a/b/" has an empty file name and is cut to
  // "/a/b". The file system root has no relative path and stays as it is.
  if (root.has_relative_path() && root.filename().empty()) root = root.parent_path();
  MIRVANE_TRY_STATUS(guard_path(caller, "fs.search", root));

  std::unique_ptr<RE2> re;
  if (regex) {
    RE2::Options options;
    options.set_log_errors(false);
    re = std::make_unique<RE2>(ignore_case ? "(?i)" + pattern : pattern, options);
    if (!re->ok()) return base::Error(re->error()).context("invalid search regex");
  }
  // The literal search folds ASCII letters only, on both sides; the "(?i)" of the regex also folds
  // other letters.
  const std::string folded = ignore_case ? base::ascii_lower(pattern) : pattern;
  auto matches_line = [&](std::string_view line) {
    // Matches anywhere in the line. Lines are tested one at a time, so a pattern cannot span two
    // of them.
    if (re) return RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), *re);
    if (ignore_case) return base::ascii_lower(line).find(folded) != std::string::npos;
    return line.find(pattern) != std::string_view::npos;
  };

  codec::Value matches = codec::Value::array();
  uint64_t found = 0, files = 0;
  auto spent = [&] { return found >= limit || files >= kFileBudget; };
  std::vector<fs::path> stack{root};
  while (!stack.empty() && !spent()) {
    fs::path folder = std::move(stack.back());
    stack.pop_back();
    DIR* dir = ::opendir(folder.c_str());
    // A folder that does not open adds no matches and no error, and this goes for the root too.
    if (!dir) continue;
    struct Closer {
      DIR* d;
      ~Closer() { ::closedir(d); }
    } closer{dir};
    while (dirent* e = ::readdir(dir)) {
      if (spent()) break;
      std::string_view raw = e->d_name;
      if (raw == "." || raw == "..") continue;
      if (skipped_name(shown(fs::path(std::string(raw))))) continue;
      struct stat st {};
      if (::fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISLNK(st.st_mode)) continue;
      fs::path path = folder / std::string(raw);
      // A guarded caller's walk passes by the credential places below the
      // root (~/.ssh, the app home, the agents' auth files) as it passes by
      // files it cannot read.
      auto guarded_out = [&] { return !guard_path(caller, "fs.search", path).ok(); };
      if (S_ISDIR(st.st_mode)) {
        if (!guarded_out()) stack.push_back(std::move(path));
        continue;
      }
      // Only regular files are read: a FIFO or a device could hang the walk.
      if (!S_ISREG(st.st_mode) || st.st_size > kFileSizeCap || guarded_out()) continue;
      // Counted before the read, so files that turn out unreadable or binary use up the budget as
      // well.
      ++files;
      struct stat opened {};
      // The size cap is applied again to what is opened, as the file may have grown or been
      // swapped since fstatat.
      auto text = read_regular_file(path, opened, static_cast<uint64_t>(kFileSizeCap),
                                   OpenedCheck{&caller, "fs.search"});
      if (!text.ok() || !base::is_valid_utf8(text.value())) continue;
      std::optional<codec::Value> path_v;
      uint64_t number = 0;
      // The line callback can only say go on or stop, so a path that cannot be encoded is carried
      // out through this status and ends the whole search.
      base::Status bad_path = base::ok_status();
      for_each_line(text.value(), [&](std::string_view line) {
        ++number;
        if (!matches_line(line)) return true;
        if (!path_v) {
          auto v = path_value(path);
          if (!v.ok()) {
            bad_path = std::move(v).error();
            return false;
          }
          path_v = std::move(v).value();
        }
        codec::Value m = codec::Value::object();
        m.set("path", *path_v);
        m.set("line", number);
        m.set("text", std::string(first_chars(line, kLineChars)));
        matches.push_back(std::move(m));
        ++found;
        return found < limit;
      });
      if (!bad_path.ok()) return std::move(bad_path).error();
    }
  }
  MIRVANE_TRY(root_v, path_value(root));
  codec::Value out = codec::Value::object();
  out.set("root", std::move(root_v));
  out.set("pattern", pattern);
  out.set("matches", std::move(matches));
  // Tells that a bound was reached: exactly 50 matches under a limit of 50 also give true.
  out.set("truncated", found >= limit || files >= kFileBudget);
  return out;
}

}  // namespace mirvane::core::fs_detail
