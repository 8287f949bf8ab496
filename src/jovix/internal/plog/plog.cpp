/*
 * Builds one text line from a message and its attributes and writes it to standard error or to an
 * installed sink. `log` drops low levels and formats the line before it takes the mutex, so
 * threads only queue for the write itself. `set_sink` takes the same mutex, so a sink is not
 * swapped in the middle of a record.
 */
#include "jovix/internal/plog/plog.h"

#include "base/ascii.h"
#include "base/rfc3339.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <mutex>

namespace jovix::plog {

namespace {

// Allocated once and not deleted, as is the sink below, so code that logs while static objects are
// destroyed at exit still finds both alive.
std::mutex& mu() {
  static auto* m = new std::mutex;
  return *m;
}

std::function<void(std::string_view)>& sink() {
  static auto* s = new std::function<void(std::string_view)>;
  return *s;
}

const char* level_name(Level l) {
  switch (l) {
    case Level::debug: return "DEBUG";
    case Level::info: return "INFO";
    case Level::warn: return "WARN";
    case Level::error: return "ERROR";
  }
  return "INFO";
}

// A value is written bare unless it is empty or holds a blank, a quote, an
// equals sign or a control character; then it is quoted with escapes.
void append_value(std::string& out, std::string_view v) {
  bool quote = v.empty();
  // The unsigned type matters: UTF-8 bytes from 0x80 up would be negative as signed chars and
  // count as blanks.
  for (unsigned char c : v) {
    if (c <= ' ' || c == '"' || c == '=' || c == 0x7f) {
      quote = true;
      break;
    }
  }
  if (!quote) {
    out.append(v);
    return;
  }
  out += quoted(v);
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    // The short escapes are tried first, so the hex form is left for the other control bytes: 0x01
    // becomes \x01. Bytes from 0x80 up pass unchanged.
    if (const std::string_view e = mirvane::base::short_escape(c); !e.empty()) out += e;
    else if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
    else out.push_back(static_cast<char>(c));
  }
  out.push_back('"');
  return out;
}

std::string format_record(std::int64_t unix_ms, Level level, std::string_view msg,
                          std::span<const Attr> attrs) {
  std::int64_t secs = unix_ms / 1000;
  std::int64_t ms = unix_ms % 1000;
  // Division rounds toward zero, so times before 1970 need a borrow: -1 gives secs 0 and ms -1,
  // corrected to secs -1 and ms 999.
  if (ms < 0) {
    ms += 1000;
    secs -= 1;
  }
  std::string t = mirvane::base::rfc3339_format(secs, 0).value_or("0000-00-00T00:00:00+00:00");
  // "...+00:00" becomes "...SS.mmmZ".
  t = t.substr(0, 19) + fmt::format(".{:03d}Z", ms);
  std::string out = "time=" + t + " level=" + level_name(level) + " msg=";
  append_value(out, msg);
  for (const Attr& a : attrs) {
    out.push_back(' ');
    out.append(a.key);
    out.push_back('=');
    append_value(out, a.value);
  }
  return out;
}

void log(Level level, std::string_view msg, std::initializer_list<Attr> attrs) {
  if (level < Level::info) return;
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  std::string line =
      format_record(now, level, msg, std::span<const Attr>(attrs.begin(), attrs.size()));
  line.push_back('\n');
  std::lock_guard lock(mu());
  // The sink runs with the mutex held; one that calls `log` for a kept level or `set_sink` would
  // lock up.
  if (sink()) {
    sink()(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void set_sink(std::function<void(std::string_view line)> s) {
  std::lock_guard lock(mu());
  sink() = std::move(s);
}

}  // namespace jovix::plog
