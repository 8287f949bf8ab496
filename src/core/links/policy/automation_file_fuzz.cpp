// libFuzzer target: automation.json as a hand edit may leave it. A file
// that reads writes back to one that reads as the same policy.
#include "base/codec/codec.h"
#include "core/links/policy/policy.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace codec = mirvane::base::codec;
  using mirvane::core::Policy;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto policy = codec::from_json<Policy>(text);
  if (!policy.ok()) return 0;
  auto written = codec::to_json(*policy, codec::Style::indented);
  if (!written.ok()) __builtin_trap();
  auto again = codec::from_json<Policy>(*written);
  if (!again.ok() || !(*again == *policy)) __builtin_trap();
  return 0;
}
