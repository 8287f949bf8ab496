// libFuzzer target: a produced file that comes inline as a data URL. What
// decodes has a lower-case media type, at least one byte and no more than a
// produced file may hold, and the same bytes come back from the URL made of
// their canonical Base64.
#include "base/ascii.h"
#include "base/base64.h"
#include "core/links/cloud_agents/data_url.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace mirvane::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = decode_data_url(text);
  if (!decoded) return 0;
  const auto& [media, bytes] = *decoded;
  if (media.empty() || media != mirvane::base::ascii_lower(media)) __builtin_trap();
  if (bytes.empty() || bytes.size() > kProducedFileLimit) __builtin_trap();
  auto again = decode_data_url("data:application/octet-stream;base64," + mirvane::base::base64_encode(bytes));
  if (!again || again->second != bytes) __builtin_trap();
  return 0;
}
