/*
 * Adds remembered notes to a Markdown memory text and formats the local dates they are filed
 * under. append_memory_notes reads the file, has memory_with_notes build the complete new text,
 * and replaces the file with it. Notes are normalized before they are looked up, so two spellings
 * that differ only in white space count as the same note.
 */
#include "core/model/bots/memory_notes.h"

#include "base/diag.h"
#include "base/files.h"
#include "base/utf8.h"
#include "core/model/tasks/schedule_rules.h"

#include <fmt/format.h>

#include <ctime>
#include <system_error>

namespace mirvane::core {

namespace {

std::string local_format(int64_t unix_secs, const char* format) {
  const std::time_t t = static_cast<std::time_t>(unix_secs);
  std::tm tm{};
  if (!::localtime_r(&t, &tm)) return {};
  char buf[32];
  // strftime returns 0 when the result does not fit, which gives an empty string; the longer
  // format here needs 16 characters.
  const size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Some line of `text`, without its line break, ends with `note`.
bool has_note(std::string_view text, std::string_view note) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Matching the end of the line skips the date in front: "- 2020-05-05: likes tea" already
    // holds "likes tea".
    if (ends_with(line, note)) return true;
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return false;
}

}  // namespace

std::string normalize_note(std::string_view note) {
  std::string out;
  bool gap = false;
  for (size_t i = 0; i < note.size();) {
    char32_t c;
    size_t n = base::utf8_decode_at(note, i, c);
    const bool space = n && base::is_unicode_space(c);
    // A byte that does not decode is kept as it is, and the scan moves on by one.
    if (!n) n = 1;
    if (space) {
      gap = true;
    } else {
      // The space is written only before the next visible character, so " a  b " becomes "a b"
      // with nothing at the ends.
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out.append(note.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string memory_with_notes(std::string_view memory, const std::vector<std::string>& notes,
                              std::string_view date) {
  std::string text(memory);
  if (base::trim_unicode_space(text).empty()) text = "# Memory\n\n";
  else if (text.back() != '\n') text += '\n';
  for (const auto& raw : notes) {
    const std::string note = normalize_note(raw);
    // `text` already holds the notes added earlier in this loop, so a repeat is filed once. A
    // blank note normalizes to nothing, which matches any line, and is skipped.
    if (has_note(text, note)) continue;
    text += fmt::format("- {}: {}\n", date, note);
  }
  return text;
}

std::string local_date_text(int64_t unix_secs) { return local_format(unix_secs, "%Y-%m-%d"); }
std::string local_date_time_text(int64_t unix_secs) { return local_format(unix_secs, "%Y-%m-%d %H:%M"); }

base::Status append_memory_notes(const std::filesystem::path& path, const std::vector<std::string>& notes) {
  if (notes.empty()) return {};
  std::string memory;
  if (auto read = base::read_file(path); read.ok()) memory = std::move(read).value();
  const std::string text = memory_with_notes(memory, notes, local_date_text(utc_now_secs()));
  std::error_code ec;
  // `ec` keeps a failure here from throwing; the status returned is that of the write.
  std::filesystem::create_directories(path.parent_path(), ec);
  auto written = base::write_file_atomic(path, text);
  if (!written.ok()) base::diag(fmt::format("cannot write {}: {}", path.string(), written.error().full()));
  return written;
}

}  // namespace mirvane::core
