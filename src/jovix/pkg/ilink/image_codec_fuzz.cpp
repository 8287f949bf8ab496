// libFuzzer target: the picture decoders on untrusted files. Any input must
// either fail cleanly or give a picture of the size its header announced,
// within the pixel cap, that can be scaled, flattened, encoded as JPEG and
// decoded again to the same size.
#include "jovix/pkg/ilink/image_codec.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace jovix::ilink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A lower cap than the gateway's keeps each run within the fuzzer's memory.
  constexpr uint64_t kCap = 4'000'000;
  auto picture = decode_picture(std::string_view(reinterpret_cast<const char*>(data), size), kCap);
  if (!picture) return 0;
  const Picture& p = *picture;
  if (p.width <= 0 || p.height <= 0) __builtin_trap();
  const auto pixels = static_cast<uint64_t>(p.width) * static_cast<uint64_t>(p.height);
  if (pixels > kCap || p.rgba.size() != pixels * 4) __builtin_trap();
  const Picture small = flatten(scale_down(p, 64));
  if (small.width > 64 || small.height > 64 || small.width < 1 || small.height < 1) __builtin_trap();
  for (size_t i = 3; i < small.rgba.size(); i += 4)
    if (small.rgba[i] != 255) __builtin_trap();
  auto jpeg = encode_jpeg(small, 62);
  if (!jpeg) __builtin_trap();
  auto again = decode_picture(*jpeg, kCap);
  if (!again || again->width != small.width || again->height != small.height) __builtin_trap();
  return 0;
}
