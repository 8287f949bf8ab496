/*
 * Turns diff text into files, hunks and numbered lines in a single forward pass. Outside a hunk
 * each line is matched by its prefix, while inside one the counts of the "@@" header decide how
 * many lines belong to it, whatever they look like. Names come from several headers: the "diff
 * --git" pair is a fallback, rename and copy headers replace it, and a "---"/"+++" pair settles
 * the path. The first line that does not fit ends the parse with an error, and no partial result
 * is returned.
 */
#include "desktop/surfaces/diff_parser.h"

#include <charconv>

namespace mirvane::desktop {

namespace {

using base::Error;

// A text shorter than the prefix gives false, since substr stops at its end.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Decodes one quoted token and sets used to the index just past the closing quote, or to the
// text's length if there is none. The caller must have checked the opening quote, because reading
// starts at index 1.
std::string unquote_token(std::string_view text, std::size_t& used) {
  // text starts with '"'
  std::string out;
  std::size_t i = 1;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      ++i;
      break;
    }
    // A backslash that ends the text has nothing to escape and is kept as it is.
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    const char e = text[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      default:
        // Up to three octal digits make one byte: "\303" is 3*64 + 0*8 + 3 = 195, or 0xC3. A
        // non-ASCII character therefore arrives as several escapes, one for each UTF-8 byte.
        if (e >= '0' && e <= '7') {
          int value = 0;
          int digits = 0;
          while (digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7') {
            value = value * 8 + (text[i] - '0');
            ++i;
            ++digits;
          }
          // The digit loop stops one past the last digit and the for loop steps on again, so
          // without this the next character would be lost.
          --i;
          out += static_cast<char>(value);
        } else {
          out += e;
        }
    }
  }
  used = i;
  return out;
}

// A path of a "---"/"+++" line or of a rename/copy header: quoted or not,
// with git's tab after names holding spaces dropped.
std::string header_path(std::string_view text) {
  if (!text.empty() && text.front() == '"') {
    std::size_t used = 0;
    return unquote_token(text, used);
  }
  if (const auto tab = text.find('\t'); tab != std::string_view::npos) text = text.substr(0, tab);
  return std::string(text);
}

// None stands for /dev/null, the side on which the file does not exist. Otherwise the one-letter
// prefix goes: "a/src/a.cpp" with side 'a' gives "src/a.cpp". A name without that prefix, as in
// plain diffs, stays whole.
std::optional<std::string> side_path(std::string_view text, char side) {
  std::string path = header_path(text);
  if (path == "/dev/null") return std::nullopt;
  if (path.size() > 2 && path[0] == side && path[1] == '/') path.erase(0, 2);
  return path;
}

// The two names of "diff --git a/X b/Y", for files that have no "---" line
// (binary files, mode changes, pure renames).
std::pair<std::string, std::string> git_header_paths(std::string_view rest) {
  if (!rest.empty() && rest.front() == '"') {
    std::size_t used = 0;
    std::string a = unquote_token(rest, used);
    // Skips the space between the names; the min keeps substr in range when nothing follows the
    // first name.
    std::string_view tail = rest.substr(std::min(used + 1, rest.size()));
    std::string b = tail.empty() || tail.front() != '"' ? std::string(tail)
                                                        : unquote_token(tail, used);
    if (starts_with(a, "a/")) a.erase(0, 2);
    if (starts_with(b, "b/")) b.erase(0, 2);
    return {a, b};
  }
  // "a/P b/P": the same name twice splits at the middle even with spaces.
  if (rest.size() % 2 == 1 && starts_with(rest, "a/")) {
    const std::size_t half = (rest.size() - 1) / 2;
    const auto a = rest.substr(0, half);
    const auto b = rest.substr(half + 1);
    if (starts_with(b, "b/") && a.substr(2) == b.substr(2))
      return {std::string(a.substr(2)), std::string(b.substr(2))};
  }
  // For differing names the first " b/" is the best guess, then the first space. With no space at
  // all, both names are the whole text.
  auto split = rest.find(" b/");
  if (split == std::string_view::npos) split = rest.find(' ');
  std::string a(rest.substr(0, split));
  std::string b(split == std::string_view::npos ? rest : rest.substr(split + 1));
  if (starts_with(a, "a/")) a.erase(0, 2);
  if (starts_with(b, "b/")) b.erase(0, 2);
  return {a, b};
}

// Takes a decimal number off the front of s. With no digit, or a value beyond 32 bits, it returns
// false and leaves s where it was.
bool read_number(std::string_view& s, std::uint32_t& out) {
  const auto* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  if (ec != std::errc() || p == s.data()) return false;
  s.remove_prefix(static_cast<std::size_t>(p - s.data()));
  return true;
}

// "-a[,b]" or "+c[,d]".
bool read_range(std::string_view& s, char sign, std::uint32_t& start, std::uint32_t& count) {
  if (s.empty() || s.front() != sign) return false;
  s.remove_prefix(1);
  if (!read_number(s, start)) return false;
  // A range without a comma covers one line: "-1" means start 1, count 1, and "-1,3" means start
  // 1, count 3.
  count = 1;
  if (!s.empty() && s.front() == ',') {
    s.remove_prefix(1);
    if (!read_number(s, count)) return false;
  }
  return true;
}

// The caller has matched "@@ " already, so substr(3) is in range. On failure the hunk may be
// partly filled and must be dropped.
bool parse_hunk_header(std::string_view line, DiffHunk& hunk) {
  std::string_view s = line.substr(3);  // after "@@ "
  if (!read_range(s, '-', hunk.old_start, hunk.old_count)) return false;
  if (s.empty() || s.front() != ' ') return false;
  s.remove_prefix(1);
  if (!read_range(s, '+', hunk.new_start, hunk.new_count)) return false;
  if (!starts_with(s, " @@")) return false;
  hunk.header = std::string(line);
  return true;
}

Error line_error(std::size_t number, std::string_view what) {
  return Error("line " + std::to_string(number) + ": " + std::string(what));
}

}  // namespace

// Text after the closing quote is dropped, and a lone quote character comes back unchanged.
std::string unquote_git_path(std::string_view text) {
  if (text.size() < 2 || text.front() != '"') return std::string(text);
  std::size_t used = 0;
  return unquote_token(text, used);
}

base::Result<std::vector<DiffFile>> parse_unified_diff(std::string_view text) {
  std::vector<DiffFile> files;
  DiffFile* file = nullptr;
  // Names from "diff --git", used when no "---"/"+++" pair names the file.
  std::string header_old, header_new;
  bool have_minus_plus = false;
  std::size_t number = 0;
  std::size_t pos = 0;

  // Steps over one line and counts it, so number is the line last read and can go straight into an
  // error. The end of the text also ends a line, and a final newline yields no extra empty one.
  auto next_line = [&](std::string_view& line) {
    if (pos >= text.size()) return false;
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    line = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    return true;
  };
  // Only header lines lose a trailing carriage return. Hunk lines are read raw, so theirs stays
  // part of the text.
  auto header_line = [](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  };
  auto finish_file = [&] {
    if (!file) return;
    if (file->path.empty())
      file->path = file->status == DiffFileStatus::Deleted ? header_old : header_new;
  };
  auto start_file = [&] {
    finish_file();
    files.emplace_back();
    // Growing the vector may move its elements, so the pointer is taken anew after each
    // emplace_back; nothing else may add to files.
    file = &files.back();
    header_old.clear();
    header_new.clear();
    have_minus_plus = false;
  };

  std::string_view raw;
  while (next_line(raw)) {
    const auto line = header_line(raw);
    if (starts_with(line, "diff --git ")) {
      start_file();
      std::tie(header_old, header_new) = git_header_paths(line.substr(11));
      continue;
    }
    // After "diff --git" the first "---" belongs to the file already open. A deleted line such as
    // "--- x" never gets here, because the hunk loop below takes it by count.
    if (starts_with(line, "--- ") && (!file || have_minus_plus || !file->hunks.empty())) {
      // A plain unified diff: "---" starts the next file.
      start_file();
    }
    if (!file) continue;  // preamble
    if (starts_with(line, "--- ")) {
      std::string_view plus_raw;
      if (!next_line(plus_raw) || !starts_with(header_line(plus_raw), "+++ "))
        return line_error(number, "expected \"+++\" after \"---\"");
      const auto old_name = side_path(line.substr(4), 'a');
      const auto new_name = side_path(header_line(plus_raw).substr(4), 'b');
      if (!old_name && !new_name) return line_error(number, "both sides are /dev/null");
      // Status changes only when one side is missing, so a rename with edits stays Renamed.
      if (!old_name) file->status = DiffFileStatus::Added;
      if (!new_name) file->status = DiffFileStatus::Deleted;
      if (old_name) header_old = *old_name;
      if (new_name) header_new = *new_name;
      file->path = new_name ? *new_name : *old_name;
      have_minus_plus = true;
      continue;
    }
    if (starts_with(line, "@@ ")) {
      DiffHunk hunk;
      if (!parse_hunk_header(line, hunk)) return line_error(number, "malformed hunk header");
      std::uint32_t old_left = hunk.old_count, new_left = hunk.new_count;
      std::uint32_t old_no = hunk.old_start, new_no = hunk.new_start;
      if (hunk.old_count == 0) ++old_no;  // "-0,0" and "-n,0" name the line before
      if (hunk.new_count == 0) ++new_no;
      // Runs until both sides are used up, so each finished hunk holds exactly the lines its
      // header promised.
      while (old_left > 0 || new_left > 0) {
        std::string_view body;
        if (!next_line(body)) return line_error(number, "hunk ends early");
        // A wholly empty line counts as an empty context line whose leading space is missing.
        const char mark = body.empty() ? ' ' : body.front();
        const auto content = body.empty() ? std::string_view() : body.substr(1);
        DiffLine dl;
        dl.text = std::string(content);
        if (mark == ' ' && old_left > 0 && new_left > 0) {
          dl.kind = DiffLineKind::Context;
          dl.old_line = old_no++;
          dl.new_line = new_no++;
          --old_left;
          --new_left;
        } else if (mark == '-' && old_left > 0) {
          dl.kind = DiffLineKind::Deleted;
          dl.old_line = old_no++;
          --old_left;
          ++file->deleted;
        } else if (mark == '+' && new_left > 0) {
          dl.kind = DiffLineKind::Added;
          dl.new_line = new_no++;
          --new_left;
          ++file->added;
        } else if (mark == '\\' && !hunk.lines.empty()) {
          hunk.lines.back().no_newline = true;
          continue;
        } else {
          return line_error(number, "line does not fit its hunk");
        }
        hunk.lines.push_back(std::move(dl));
      }
      // A last line without a newline carries the marker after the counts.
      if (pos < text.size() && text[pos] == '\\') {
        std::string_view marker;
        next_line(marker);
        if (!hunk.lines.empty()) hunk.lines.back().no_newline = true;
      }
      file->hunks.push_back(std::move(hunk));
      continue;
    }
    // Blank lines may follow a hunk; other text that starts no new hunk or file is an error.
    if (!file->hunks.empty()) {
      if (line.empty()) continue;
      return line_error(number, "text after a hunk");
    }
    if (starts_with(line, "new file mode")) {
      file->status = DiffFileStatus::Added;
    } else if (starts_with(line, "deleted file mode")) {
      file->status = DiffFileStatus::Deleted;
    } else if (starts_with(line, "rename from ")) {
      file->status = DiffFileStatus::Renamed;
      file->old_path = header_path(line.substr(12));
      // A pure rename has no "---" line, so this name replaces the one guessed from "diff --git",
      // where spaces make the split uncertain.
      header_old = *file->old_path;
    } else if (starts_with(line, "rename to ")) {
      file->status = DiffFileStatus::Renamed;
      header_new = header_path(line.substr(10));
    } else if (starts_with(line, "copy from ")) {
      file->status = DiffFileStatus::Copied;
      file->old_path = header_path(line.substr(10));
      header_old = *file->old_path;
    } else if (starts_with(line, "copy to ")) {
      file->status = DiffFileStatus::Copied;
      header_new = header_path(line.substr(8));
    } else if (starts_with(line, "Binary files ") || starts_with(line, "GIT binary patch")) {
      file->binary = true;
      file->binary_notice = std::string(line);
    }
    // Other extended headers (index, modes, similarity) say nothing the
    // panel shows.
  }
  // start_file closes only the file before it, so the last one is closed here, before the loop
  // below compares its path.
  finish_file();
  for (auto& f : files)
    if (f.old_path && *f.old_path == f.path) f.old_path.reset();
  return files;
}

}  // namespace mirvane::desktop
