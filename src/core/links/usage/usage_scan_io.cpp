/*
 * Turns the agents' session files into plain values: a folder walk picks the files, a reader hands
 * out their lines, and small field readers take times, counts and texts from the parsed JSON. The
 * field readers accept null, so lookups can be chained without checks in between, and a missing
 * member ends as null, zero or none. Failures come back as such values or as a Step. The line
 * reader keeps its place in the buffer between calls and does not close the file.
 */
#include "core/links/usage/usage_scan_io.h"

#include "base/rfc3339.h"
#include "base/utf8.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <system_error>

namespace mirvane::core {

namespace codec = base::codec;
namespace fs = std::filesystem;

std::optional<int64_t> read_usage_timestamp(const codec::Value* v) {
  if (!v) return std::nullopt;
  constexpr int64_t kSecondsUpTo = 10'000'000'000;
  if (v->is_u64()) {
    uint64_t u = v->as_u64();
    // Checked before the cast, which would otherwise turn a huge count into a negative time.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    auto i = static_cast<int64_t>(u);
    // For example, 1,700,000,000 stays as it is, while 1,700,000,000,123 becomes 1,700,000,000.
    return i <= kSecondsUpTo ? i : i / 1000;
  }
  if (v->is_i64()) return v->as_i64();  // negative: always seconds
  if (v->is_string()) return base::rfc3339_parse(v->as_string());
  return std::nullopt;
}

uint64_t usage_count(const codec::Value* v) { return v && v->is_u64() ? v->as_u64() : 0; }

const codec::Value* usage_member(const codec::Value* v, std::string_view key) {
  return v && v->is_object() ? v->find(key) : nullptr;
}

const std::string* usage_text(const codec::Value* v, std::string_view key) {
  const codec::Value* m = usage_member(v, key);
  return m && m->is_string() ? &m->as_string() : nullptr;
}

// Overwrites the buffer, so it may be called only when all of it has been used. End and failure
// are remembered, and later calls return false without reading again.
bool JsonlLineReader::fill() {
  if (eof_ || failed_) return false;
  len_ = std::fread(buf_, 1, sizeof buf_, file_);
  pos_ = 0;
  if (len_ == 0) {
    if (std::ferror(file_)) failed_ = true;
    else eof_ = true;
    return false;
  }
  return true;
}

// Joins pieces of a line across buffer refills. `any` tells an unfinished last line, which is
// still returned, from a file that ended right after a newline.
JsonlLineReader::Step JsonlLineReader::next(std::string& line) {
  line.clear();
  bool overlong = false;
  bool any = false;
  for (;;) {
    if (pos_ == len_ && !fill()) {
      if (failed_) return Step::Error;
      if (!any) return Step::End;
      break;  // a last line without its ending
    }
    any = true;
    const char* start = buf_ + pos_;
    const void* nl = std::memchr(start, '\n', len_ - pos_);
    size_t take = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : len_ - pos_;
    if (!overlong) {
      // Tested before appending, so the string never grows past the limit. The rest of the line is
      // still read, only to find its newline.
      if (line.size() + take > max_line_) {
        overlong = true;
        line.clear();
        line.shrink_to_fit();
      } else {
        line.append(start, take);
      }
    }
    pos_ += take;
    if (nl) {
      ++pos_;
      if (overlong) {  // pass over it and go on with the next line
        overlong = false;
        any = false;
        continue;
      }
      break;
    }
  }
  if (overlong) return Step::End;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!base::is_valid_utf8(line)) return Step::Error;
  return Step::Line;
}

std::optional<std::string> read_whole_capped(std::FILE* file, size_t cap) {
  std::string out;
  char buf[65536];
  for (;;) {
    size_t n = std::fread(buf, 1, sizeof buf, file);
    if (n == 0) break;
    // Exactly `cap` bytes still pass; one more gives none rather than a cut-off text.
    if (out.size() + n > cap) return std::nullopt;
    out.append(buf, n);
  }
  if (std::ferror(file)) return std::nullopt;
  return out;
}

std::string usage_file_stem(const fs::path& path) {
  std::string name = path.filename().string();
  size_t dot = name.rfind('.');
  // "a.b.jsonl" gives "a.b", and ".env" stays whole.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    char32_t c;
    size_t n = base::utf8_decode_at(name, i, c);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Moves on by a single byte, so each undecodable byte gets its own replacement and decoding
      // can resume at the next.
      ++i;
    } else {
      out.append(name, i, n);
      i += n;
    }
  }
  return out;
}

std::optional<int64_t> usage_file_mtime(const fs::path& path) {
  std::error_code ec;
  auto t = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  auto sys = std::chrono::file_clock::to_sys(t);
  int64_t secs = std::chrono::floor<std::chrono::seconds>(sys.time_since_epoch()).count();
  return secs < 0 ? 0 : secs;
}

namespace {

// The text after the last dot of the name, when it has one and it is UTF-8.
std::optional<std::string_view> extension_of(std::string_view name) {
  // "name." has an empty extension, while "name" and ".name" have none.
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view ext = name.substr(dot + 1);
  if (!base::is_valid_utf8(ext)) return std::nullopt;
  return ext;
}

}  // namespace

void collect_session_files(const fs::path& folder, std::string_view ext, int64_t since,
                           std::vector<fs::path>& out, int depth) {
  if (depth <= 0) return;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::directory_entry& entry = *it;
    std::error_code sec;
    // Looks at the entry itself, not at a link's target, so a link cannot lead the walk out of the
    // folder or round in a circle.
    fs::file_status st = entry.symlink_status(sec);
    if (sec || fs::is_symlink(st)) continue;
    if (fs::is_directory(st)) {
      collect_session_files(entry.path(), ext, since, out, depth - 1);
      continue;
    }
    if (!fs::is_regular_file(st)) continue;
    std::string name = entry.path().filename().string();
    auto e = extension_of(name);
    if (!e || *e != ext) continue;
    auto mtime = usage_file_mtime(entry.path());
    // A file written exactly at `since` is kept.
    if (!mtime || *mtime < since) continue;
    out.push_back(entry.path());
  }
}

}  // namespace mirvane::core
