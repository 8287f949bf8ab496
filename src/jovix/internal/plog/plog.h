// The process log: structured records on standard error, one line each:
//   time=2026-12-19T07:05:59.123Z level=INFO msg="jovix sidecar ready" addr=127.0.0.1:5 version=0.1.0
// Messages are short lower-case English texts without a final full stop;
// attributes are named key=value pairs. Records below INFO are dropped.
// Safe to call from any thread: each record is written whole.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace jovix::plog {

enum class Level { debug, info, warn, error };

struct Attr {
  std::string key;
  std::string value;
  Attr(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
  Attr(std::string k, const char* v) : key(std::move(k)), value(v) {}
  Attr(std::string k, std::string_view v) : key(std::move(k)), value(v) {}
  Attr(std::string k, std::int64_t v) : key(std::move(k)), value(std::to_string(v)) {}
  Attr(std::string k, int v) : key(std::move(k)), value(std::to_string(v)) {}
  Attr(std::string k, bool v) : key(std::move(k)), value(v ? "true" : "false") {}
};

// Writes one record.
void log(Level level, std::string_view msg, std::initializer_list<Attr> attrs = {});
inline void info(std::string_view msg, std::initializer_list<Attr> attrs = {}) {
  log(Level::info, msg, attrs);
}
inline void warn(std::string_view msg, std::initializer_list<Attr> attrs = {}) {
  log(Level::warn, msg, attrs);
}
inline void error(std::string_view msg, std::initializer_list<Attr> attrs = {}) {
  log(Level::error, msg, attrs);
}

// `text` in double quotes as a record writes a value that needs them: '"',
// '\\', line feed, carriage return and tab escaped with a backslash, other
// control bytes as "\xNN".
std::string quoted(std::string_view text);

// The text of one record without its line feed, at Unix time `unix_ms`.
std::string format_record(std::int64_t unix_ms, Level level, std::string_view msg,
                          std::span<const Attr> attrs);

// Sends every record line (with its line feed) to `sink` instead of standard
// error; an empty function restores standard error. For tests.
void set_sink(std::function<void(std::string_view line)> sink);

}  // namespace jovix::plog
