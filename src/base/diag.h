// The one log of every program, and the one-line messages a command gives the
// person who ran it.
//
// A log record is one line on standard error:
//   2027-01-03T07:05:59.123Z INFO mirvane: turn started thread=7 agent=codex
// the UTC time with milliseconds, the level, the program, the text and named
// fields. Line feeds and other control bytes in the text are escaped, so a
// record never spans lines. Each line is written with one write call, so
// lines of concurrent writers never interleave. Records above the process's
// level are dropped; the level is set once at start (`log_configure`).
// Records never carry tokens, keys or prompt text: callers log names, ids and
// outcomes.
#pragma once

#include "base/error.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace mirvane::base {

inline constexpr std::string_view kProgramName = "mirvane";

// From the most to the least important; a level shows itself and those above.
enum class LogLevel { error, warn, info, debug };

// "error", "warn", "info" or "debug"; anything else is nullopt.
std::optional<LogLevel> parse_log_level(std::string_view text);
// "ERROR", "WARN", "INFO", "DEBUG".
std::string_view log_level_name(LogLevel level);

// A named value after a record's text: key=value, the value quoted when it is
// empty or holds a blank, a quote, an equals sign or a control byte.
struct LogField {
  std::string key;
  std::string value;
  LogField(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
  LogField(std::string k, const char* v) : key(std::move(k)), value(v) {}
  LogField(std::string k, std::string_view v) : key(std::move(k)), value(v) {}
  LogField(std::string k, std::int64_t v) : key(std::move(k)), value(std::to_string(v)) {}
  LogField(std::string k, std::uint64_t v) : key(std::move(k)), value(std::to_string(v)) {}
  LogField(std::string k, int v) : key(std::move(k)), value(std::to_string(v)) {}
  LogField(std::string k, bool v) : key(std::move(k)), value(v ? "true" : "false") {}
};
using LogFields = std::initializer_list<LogField>;

// Sets the program name records carry (text that lives for the whole
// process, such as a literal) and the level from `level_text` (the value of
// MIRVANE_LOG; unset or empty is info). A value that names no level logs a
// warning and keeps info. Called once by each program's entry.
void log_configure(const char* program, const std::optional<std::string>& level_text);
// Whether a record of `level` is written.
bool log_enabled(LogLevel level);

// Writes one record as the configured program ("mirvane" unless set).
void log(LogLevel level, std::string_view text, LogFields fields = {});
// Writes one record as `program` (a part of the process with its own name).
void log_as(std::string_view program, LogLevel level, std::string_view text, LogFields fields = {});
// Writes `line`, a record another of our programs wrote in this format, as it
// is (with its own time and level) when its level is enabled; any other text
// becomes an info record of `program`.
void log_forward(std::string_view program, std::string_view line);

inline void diag(std::string_view text, LogFields fields = {}) { log(LogLevel::info, text, fields); }
inline void diag_as(std::string_view program, std::string_view text) {
  log_as(program, LogLevel::info, text);
}
inline void diag_warn(std::string_view text, LogFields fields = {}) {
  log(LogLevel::warn, text, fields);
}
inline void diag_debug(std::string_view text, LogFields fields = {}) {
  log(LogLevel::debug, text, fields);
}
// An error record of the error with all its causes.
inline void diag_error(const Error& error) { log(LogLevel::error, error.full()); }

// The text of one record without its line feed, at Unix time `unix_ms`.
std::string format_log_record(std::int64_t unix_ms, LogLevel level, std::string_view program,
                              std::string_view text, std::span<const LogField> fields);
// `text` in double quotes with '"', '\\', line feed, carriage return and tab
// escaped with a backslash and other control bytes as "\xNN".
std::string log_quoted(std::string_view text);

// Sends every record line (with its line feed) to `sink` instead of standard
// error, and sets the level; an empty function restores standard error and
// info. For tests.
void set_log_sink(std::function<void(std::string_view line)> sink, LogLevel level = LogLevel::info);

// A command's message to the person who ran it, not a log record:
// "<program>: <text>\n" on standard error, as the text is.
void tell(std::string_view text);
void tell_as(std::string_view program, std::string_view text);

}  // namespace mirvane::base
