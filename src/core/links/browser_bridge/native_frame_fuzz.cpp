// libFuzzer target: a native-messaging frame from the extension, its
// 4-byte length prefix then the body. A length is in bounds or refused;
// a body becomes one line that reads back as the same JSON.
#include "base/codec/parse.h"
#include "core/links/browser_bridge/native_frame.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mirvane::core;
  if (size < 4) return 0;
  char prefix[4];
  std::memcpy(prefix, data, 4);
  auto len = native_frame_length(prefix);
  if (len.ok() && (*len == 0 || *len > kExtensionFrameMax)) __builtin_trap();
  std::string_view body(reinterpret_cast<const char*>(data) + 4, size - 4);
  auto line = extension_frame_line(body);
  if (!line.ok()) return 0;
  if (line->empty() || line->back() != '\n' || line->find('\n') != line->size() - 1) __builtin_trap();
  auto again = extension_frame_line(std::string_view(*line).substr(0, line->size() - 1));
  if (!again.ok() || *again != *line) __builtin_trap();
  return 0;
}
