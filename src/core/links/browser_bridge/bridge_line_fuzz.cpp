// libFuzzer target: a line from the browser extension on the bridge. Any
// line reads as one message kind or is ignored; a result always carries
// its id and a reply.
#include "core/links/browser_bridge/bridge_line.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using mirvane::core::BridgeLine;
  std::string_view line(reinterpret_cast<const char*>(data), size);
  BridgeLine read = mirvane::core::bridge_line_read(line);
  if (read.kind == BridgeLine::Kind::result && !read.reply) __builtin_trap();
  if (read.kind != BridgeLine::Kind::result && read.reply) __builtin_trap();
  return 0;
}
