// The JSON-RPC conversation on standard input and output: one message a
// line, one compact reply line per request.
//
// Input is read on a thread of its own, so that while a tool call waits the
// server still answers `ping` and stops waiting (with no reply) on a
// `notifications/cancelled` for that request. Tool calls still run one at a
// time, and other requests wait for the running call in arrival order; a
// cancellation of a waiting request drops it unanswered. When the input
// ends, waiting tools stop waiting and answer with where things stand.
#pragma once

#include "base/codec/value.h"
#include "mcp/call_context.h"
#include "mcp/services.h"

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::mcp {

// A line as the loop sees it.
struct Incoming {
  enum class Kind : uint8_t { ignored, parse_error, request, cancel } kind = Kind::ignored;
  base::codec::Value id;      // request
  std::string method;         // request
  base::codec::Value params;  // request, or the cancelled request's id
};
Incoming classify_line(std::string_view line);

// The reply line (with its line feed) of a request that is not a tool call.
std::string serve_request(const Incoming& req, const CallContext& c, const Services& services);
// The reply line of a tool call.
std::string serve_tool_call(const Incoming& req, const CallContext& c, const Services& services,
                            const CancelToken& cancel);
std::string parse_error_line();

// Runs until the input ends or a reply cannot be written.
void run_message_loop(const CallContext& c, const Services& services, int in_fd, int out_fd);

}  // namespace mirvane::mcp
