// The line protocol of the computer-use helper process, without the I/O:
// one compact JSON request line (its "id" set by the daemon), one reply line
// with "ok", "result" and "error". Replies match requests by order only.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zorbel {

// The request with "id" set to `id` (replaced in place, else appended), as
// one compact line ending in a line feed.
mirvane::base::Result<std::string> helper_request_line(mirvane::base::codec::Value request,
                                                      uint64_t id);

// A reply line (its line feed already taken off; a carriage return before
// it is dropped here) read as JSON: the error "helper reply" with the
// parser's error as its cause when it is not.
mirvane::base::Result<mirvane::base::codec::Value> helper_reply_parse(std::string_view line);

// What the caller gets from a reply: its "result" (null when missing) when
// "ok" is true; else its "error" text, or "computer use failed".
mirvane::base::Result<mirvane::base::codec::Value> helper_reply_outcome(
    const mirvane::base::codec::Value& reply);

// Whether the reply shows a missing system permission: an "error", or a
// text of the result's "warnings", beginning with "permission_missing", or
// "accessibility" or "screen_recording" of the result being "denied".
bool helper_reply_permission_missing(const mirvane::base::codec::Value& reply);

}  // namespace zorbel
