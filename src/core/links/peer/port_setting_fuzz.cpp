// libFuzzer target: the device port setting file and the port variable.
// A setting that reads is null or a port from 1 to 65535 and reads back
// from the text the writer makes; a variable that reads is at most 65535.
#include "core/links/peer/peer_port.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace mirvane::core::peer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto setting = parse_port_setting(text);
  if (setting) {
    if (*setting && **setting == 0) __builtin_trap();
    const std::string written = *setting ? std::to_string(**setting) : "null";
    auto again = parse_port_setting(written);
    if (!again || *again != *setting) __builtin_trap();
  } else if (setting.error().message().empty()) {
    __builtin_trap();
  }
  if (auto env = parse_port_env(text)) {
    std::string digits(text);
    if (!digits.empty() && digits[0] == '+') digits.erase(0, 1);
    if (std::stoul(digits) != *env) __builtin_trap();
  }
  return 0;
}
