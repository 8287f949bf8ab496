// Between a running command and its readers: the tasks that capture the
// child's output into the Execution and feed its standard input, and
// `exec.read`, which hands out the captured text in byte-cursor pieces.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"
#include "zorbel/machine/executions.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorbel {

inline constexpr uint64_t kExecReadDefaultLimit = 65536;
inline constexpr uint64_t kExecReadMinLimit = 4;
inline constexpr uint64_t kExecReadMaxWaitMs = 30000;

// The params of `exec.read`.
struct ExecReadParams {
  std::string execution_id;
  uint64_t stdout_offset = 0;
  uint64_t stderr_offset = 0;
  std::optional<uint64_t> limit;
  uint64_t wait_ms = 0;

  bool operator==(const ExecReadParams&) const = default;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    // The array form holds four or five values: only `wait_ms` may be left
    // out there.
    return record("Params", required("execution_id", &ExecReadParams::execution_id),
                  optional("stdout_offset", &ExecReadParams::stdout_offset),
                  optional("stderr_offset", &ExecReadParams::stderr_offset),
                  optional("limit", &ExecReadParams::limit),
                  defaulted("wait_ms", &ExecReadParams::wait_ms));
  }
};

// Turns bytes into UTF-8 text piece by piece: an invalid sequence becomes
// one U+FFFD; an incomplete sequence at the end of a piece waits for the
// next one (or becomes U+FFFD at the end).
class Utf8Stream {
 public:
  std::string push(std::string_view bytes);
  std::string finish();

 private:
  std::string pending_;
};

// Appends `text` to one stream of the execution under its lock, keeping the
// stream within kExecutionOutputCap (cut at a character boundary, setting
// `truncated`), then fires `changed`.
void execution_append_output(Execution& exec, bool is_stderr, std::string_view text);

// Reads one output pipe of the child to its end, in pieces of 8192 bytes,
// into the execution. A read error is recorded as "read output: {error}".
// `stopped` set by the owner before it closes the pipe marks a stop that
// is not an error.
boost::asio::awaitable<void> capture_output(std::shared_ptr<boost::asio::posix::stream_descriptor> pipe,
                                            std::shared_ptr<Execution> exec, bool is_stderr,
                                            std::shared_ptr<bool> stopped);

// Writes the whole text to the child's standard input, then closes it.
// Write errors end it silently.
boost::asio::awaitable<void> write_stdin(std::shared_ptr<boost::asio::posix::stream_descriptor> pipe,
                                         std::string text);

// `exec.read`: the next pieces of both streams from the caller's cursors,
// waiting up to `wait_ms` (at most 30 s) for new output when there is none.
boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> exec_read(
    ExecutionStore& store, mirvane::base::codec::Value params, std::optional<std::string> link);

}  // namespace zorbel
