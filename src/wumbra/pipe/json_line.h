// One-line JSON requests on a link: one compact JSON value and a line feed
// each way. The line reader takes one byte at a time, so the bytes after the
// line feed stay in the link for whatever runs on it next.
#pragma once

#include "base/codec/value.h"
#include "wumbra/pipe/byte_stream.h"

#include <optional>
#include <string>

namespace wumbra {

inline constexpr std::size_t kMaxLineBytes = 65536;
inline constexpr char kLineTooLong[] = "line too long";

// One line without its line feed, decoded as UTF-8 with each invalid
// sequence replaced by U+FFFD; none when the stream ends before a line feed
// (a partial line is dropped). More than 65,536 bytes before the line feed
// fail with kLineTooLong.
boost::asio::awaitable<mirvane::base::Result<std::optional<std::string>>> peer_read_line(
    ByteStream& link);

// Writes `request` as one line and reads the reply line. A reply object
// whose `error` member is a string fails with exactly that text; the stream
// ending first fails with the translated "the device closed the connection".
// Has no time limit of its own.
boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> peer_send_request(
    ByteStream& link, const mirvane::base::codec::Value& request);

// The line text of a value: compact JSON and a line feed.
mirvane::base::Result<std::string> encode_json_line(const mirvane::base::codec::Value& v);

// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace wumbra
