/*
 * Builds one-line log records and hands them to standard error or to an installed sink. Calls
 * through log and log_as reach write_record, which checks the level, formats the line and passes
 * it to emit; log_forward can instead pass on a line that is already formatted. The level, the
 * program name and the sink flag are atomics, so logging without a sink takes no lock, while the
 * sink function itself is guarded by a mutex. tell and tell_as bypass level and sink and write
 * directly to standard error.
 */
#include "base/diag.h"

#include "base/ascii.h"
#include "base/rfc3339.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>

namespace mirvane::base {
namespace {

std::atomic<int> g_level{static_cast<int>(LogLevel::info)};
// The configured program name, text that lives for the whole process.
std::atomic<const char*> g_program{nullptr};
// Lets emit skip the mutex when no sink is set. It is only a hint, so emit tests the function
// again under the lock.
std::atomic<bool> g_has_sink{false};

// Allocated once and never deleted, like the sink below, so code that logs during static
// destruction still finds a live object.
std::mutex& sink_mu() {
  static auto* m = new std::mutex;
  return *m;
}

std::function<void(std::string_view)>& sink() {
  static auto* s = new std::function<void(std::string_view)>;
  return *s;
}

// Continues after a short write or an interrupted call. Any other error drops the rest silently,
// as the log has nowhere else to report it.
void write_all(int fd, std::string_view s) {
  const char* p = s.data();
  size_t left = s.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// The sink runs with the mutex held, so it must not write records or call set_log_sink itself: the
// mutex is not recursive.
void emit(std::string_view line) {
  if (g_has_sink.load(std::memory_order_acquire)) {
    std::lock_guard lock(sink_mu());
    if (sink()) {
      sink()(line);
      return;
    }
  }
  write_all(STDERR_FILENO, line);
}

std::string_view program_name() {
  const char* p = g_program.load(std::memory_order_acquire);
  return p ? std::string_view(p) : kProgramName;
}

// Control bytes of a record's text are escaped so it stays one line.
void append_text(std::string& out, std::string_view text) {
  // Bytes are read as unsigned, so UTF-8 bytes from 0x80 up are not mistaken for control bytes.
  for (unsigned char c : text) {
    if (const std::string_view e = short_escape(c); !e.empty() && c != '"' && c != '\\') out += e;
    else if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
    else out.push_back(static_cast<char>(c));
  }
}

// A bare value must end at the next blank: 7 stays as it is, a=b becomes "a=b" in quotes. A
// backslash alone does not cause quoting.
void append_value(std::string& out, std::string_view v) {
  bool quote = v.empty();
  for (unsigned char c : v) {
    if (c <= ' ' || c == '"' || c == '=' || c == 0x7f) {
      quote = true;
      break;
    }
  }
  if (quote) out += log_quoted(v);
  else out.append(v);
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void write_record(std::string_view program, LogLevel level, std::string_view text, LogFields fields) {
  if (!log_enabled(level)) return;
  std::string line =
      format_log_record(now_ms(), level, program, text, std::span<const LogField>(fields.begin(), fields.size()));
  // Added before emit so the record and its line end go out together.
  line.push_back('\n');
  emit(line);
}

}  // namespace

std::optional<LogLevel> parse_log_level(std::string_view text) {
  if (text == "error") return LogLevel::error;
  if (text == "warn") return LogLevel::warn;
  if (text == "info") return LogLevel::info;
  if (text == "debug") return LogLevel::debug;
  return std::nullopt;
}

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::error: return "ERROR";
    case LogLevel::warn: return "WARN";
    case LogLevel::info: return "INFO";
    case LogLevel::debug: return "DEBUG";
  }
  return "INFO";
}

void log_configure(const char* program, const std::optional<std::string>& level_text) {
  // Stored first so that the warning below already carries the new name.
  g_program.store(program, std::memory_order_release);
  if (!level_text || level_text->empty()) {
    g_level.store(static_cast<int>(LogLevel::info));
    return;
  }
  if (auto level = parse_log_level(*level_text)) {
    g_level.store(static_cast<int>(*level));
    return;
  }
  // Set before logging, since an earlier level of error would filter out the warning.
  g_level.store(static_cast<int>(LogLevel::info));
  log(LogLevel::warn, "MIRVANE_LOG names no level (error, warn, info, debug); logging at info",
      {{"value", *level_text}});
}

bool log_enabled(LogLevel level) {
  // Levels count up from error as 0, so at warn (1) an info record (2) is dropped.
  return static_cast<int>(level) <= g_level.load(std::memory_order_relaxed);
}

void log(LogLevel level, std::string_view text, LogFields fields) {
  write_record(program_name(), level, text, fields);
}

void log_as(std::string_view program, LogLevel level, std::string_view text, LogFields fields) {
  write_record(program, level, text, fields);
}

void log_forward(std::string_view program, std::string_view line) {
  // "<time> <LEVEL> <program>: ...": the time ends in 'Z', the level is one
  // of the four names.
  const size_t time_end = line.find(' ');
  // Text such as "panic: out of memory" fails here, its first word not ending in 'Z', and is
  // wrapped as a new record at the end.
  if (time_end != std::string_view::npos && time_end > 0 && line[time_end - 1] == 'Z' &&
      rfc3339_parse(line.substr(0, time_end)).has_value()) {
    const std::string_view rest = line.substr(time_end + 1);
    const size_t level_end = rest.find(' ');
    for (LogLevel level : {LogLevel::error, LogLevel::warn, LogLevel::info, LogLevel::debug}) {
      if (rest.substr(0, level_end) != log_level_name(level)) continue;
      if (!log_enabled(level)) return;
      std::string copy;
      copy.reserve(line.size() + 1);
      // Quotes and backslashes pass unchanged, so escapes already in the record are not doubled. A
      // line feed inside the line would come out as a visible \n.
      append_text(copy, line);
      copy.push_back('\n');
      emit(copy);
      return;
    }
  }
  write_record(program, LogLevel::info, line, {});
}

std::string format_log_record(std::int64_t unix_ms, LogLevel level, std::string_view program,
                              std::string_view text, std::span<const LogField> fields) {
  std::int64_t secs = unix_ms / 1000;
  std::int64_t ms = unix_ms % 1000;
  // Division truncates toward zero, so -1 ms gives 0 s and -1 ms; borrowing a second makes it -1 s
  // and 999 ms, which prints as 23:59:59.999.
  if (ms < 0) {
    ms += 1000;
    secs -= 1;
  }
  // "...+00:00" becomes "...SS.mmmZ".
  const std::string t = rfc3339_format(secs, 0).value_or("0000-00-00T00:00:00+00:00");
  std::string out = t.substr(0, 19);
  out += fmt::format(".{:03d}Z ", ms);
  out.append(log_level_name(level)).push_back(' ');
  out.append(program).append(": ");
  append_text(out, text);
  for (const LogField& f : fields) {
    out.push_back(' ');
    out.append(f.key).push_back('=');
    append_value(out, f.value);
  }
  return out;
}

std::string log_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (const std::string_view e = short_escape(c); !e.empty()) out += e;
    else if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
    else out.push_back(static_cast<char>(c));
  }
  out.push_back('"');
  return out;
}

void set_log_sink(std::function<void(std::string_view line)> s, LogLevel level) {
  // Read before the move, which leaves the state of s unspecified.
  const bool set = static_cast<bool>(s);
  // Waits for a running sink call, so the old sink is not called once this returns.
  std::lock_guard lock(sink_mu());
  sink() = std::move(s);
  g_has_sink.store(set, std::memory_order_release);
  g_level.store(static_cast<int>(set ? level : LogLevel::info));
}

void tell(std::string_view text) { tell_as(kProgramName, text); }

// Nothing is escaped here, so text with line feeds spans lines. The 3 extra bytes are ": " and the
// line feed.
void tell_as(std::string_view program, std::string_view text) {
  std::string line;
  line.reserve(program.size() + text.size() + 3);
  line.append(program).append(": ").append(text).push_back('\n');
  write_all(STDERR_FILENO, line);
}

}  // namespace mirvane::base
