/*
 * Checks the length prefix of an extension's frame and turns the frame's JSON body into a single
 * line for the bridge, leaving all reading and writing to the caller.
 */
#include "core/links/browser_bridge/native_frame.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"

namespace mirvane::core {

base::Result<uint32_t> native_frame_length(const char (&prefix)[4]) {
  uint32_t len = 0;
  // Goes from the last byte to the first, so the first ends up lowest: 02 01 00 00 gives 258 on
  // any machine. Without the cast, a byte from 0x80 up could be sign-extended and spoil the higher
  // bits.
  for (int i = 3; i >= 0; --i) len = (len << 8) | static_cast<unsigned char>(prefix[i]);
  if (len == 0 || len > kExtensionFrameMax)
    return base::make_error("native messaging frame length out of bounds: {}", len);
  return len;
}

base::Result<std::string> extension_frame_line(std::string_view body) {
  auto value = base::codec::parse(body, base::codec::Keys::keep_repeated);
  if (!value.ok()) return std::move(value).error().context("invalid JSON from extension");
  auto line = base::codec::to_json(*value);
  if (!line.ok()) return std::move(line).error();
  // JSON strings hold a line feed only in escaped form, so this one marks the end of the message
  // for a reader that splits on lines.
  line->push_back('\n');
  return line;
}

}  // namespace mirvane::core
