/*
 * Cuts text at a marker into trimmed parts, and rewrites pipe tables as plain lines.
 * flatten_tables works line by line: a row followed by a separator opens a table, the rows after
 * it are parsed into cells, and render_flat_table turns them into text. Lines outside tables pass
 * through unchanged.
 */
#include "jovix/pkg/imtext/text.h"

#include "base/utf8.h"

#include <algorithm>

namespace jovix::imtext {

namespace {

using mirvane::base::trim_unicode_space;

// The views point into the text, which must outlive them. A final newline yields a last empty
// line, so joining with newlines restores the input exactly.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

// An optional ":", one or more ASCII hyphens, an optional ":".
bool is_separator_cell(std::string_view cell) {
  if (cell.starts_with(':')) cell.remove_prefix(1);
  if (cell.ends_with(':')) cell.remove_suffix(1);
  // all_of is true for an empty range, so without the empty check a lone colon would pass.
  return !cell.empty() && std::all_of(cell.begin(), cell.end(), [](char c) { return c == '-'; });
}

}  // namespace

std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(kSplitMarker, start);
    const std::string_view part =
        trim_unicode_space(text.substr(start, at == std::string_view::npos ? text.npos : at - start));
    // Markers at either end or side by side leave empty parts, which are dropped; blank text gives
    // an empty result.
    if (!part.empty()) out.emplace_back(part);
    if (at == std::string_view::npos) return out;
    start = at + kSplitMarker.size();
  }
}

namespace detail {

bool is_table_row(std::string_view line) {
  const std::string_view t = trim_unicode_space(line);
  if (t.size() < 3 || t.front() != '|' || t.back() != '|') return false;
  // An unescaped pipe is needed between the outer two, so |a|b| is a row but |a| is not.
  for (size_t i = 1; i + 1 < t.size(); ++i)
    if (t[i] == '|' && t[i - 1] != '\\') return true;
  return false;
}

std::vector<std::string> parse_table_row(std::string_view line) {
  std::string_view t = trim_unicode_space(line);
  if (t.starts_with('|')) t.remove_prefix(1);
  if (t.ends_with('|')) t.remove_suffix(1);
  std::vector<std::string> cells;
  std::string cell;
  for (size_t i = 0; i < t.size(); ++i) {
    // An escaped pipe is cell text and loses its backslash: |a\|b|c| gives the cells a|b and c.
    if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (t[i] == '|') {
      cells.emplace_back(trim_unicode_space(cell));
      cell.clear();
    } else {
      cell += t[i];
    }
  }
  cells.emplace_back(trim_unicode_space(cell));
  return cells;
}

bool is_table_separator(std::string_view line) {
  if (!is_table_row(line)) return false;
  for (const auto& cell : parse_table_row(line)) {
    const std::string_view c = trim_unicode_space(cell);
    // Empty cells are accepted, so |---|| counts as a separator too.
    if (!c.empty() && !is_separator_cell(c)) return false;
  }
  return true;
}

std::string render_flat_table(const std::vector<std::vector<std::string>>& rows) {
  if (rows.empty()) return {};
  size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.size());
  std::string out;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) out += '\n';
    const auto& r = rows[i];
    // The longest row sets the layout for the whole table; a shorter row is filled with empty
    // cells, so a lone cell x becomes "x: " here.
    if (width == 2) {
      out += (r.size() > 0 ? r[0] : std::string()) + ": " + (r.size() > 1 ? r[1] : std::string());
      continue;
    }
    for (size_t c = 0; c < width; ++c) {
      if (c) out += " · ";
      if (c < r.size()) out += r[c];
    }
  }
  return out;
}

}  // namespace detail

std::string flatten_tables(std::string_view text) {
  if (text.find('|') == std::string_view::npos) return std::string(text);
  const auto lines = split_lines(text);
  std::vector<std::string> out;
  for (size_t i = 0; i < lines.size();) {
    if (i + 1 < lines.size() && detail::is_table_row(lines[i]) &&
        detail::is_table_separator(lines[i + 1])) {
      std::vector<std::vector<std::string>> rows{detail::parse_table_row(lines[i])};
      // Steps over the header and the separator, which is not rendered: the lines |a|b|, |-|-| and
      // |1|2| become a: b and 1: 2.
      i += 2;
      while (i < lines.size() && detail::is_table_row(lines[i]))
        rows.push_back(detail::parse_table_row(lines[i++]));
      out.push_back(detail::render_flat_table(rows));
    } else {
      out.emplace_back(lines[i++]);
    }
  }
  std::string joined;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i) joined += '\n';
    joined += out[i];
  }
  return joined;
}

}  // namespace jovix::imtext
