// libFuzzer target: device-list entries. An entry that reads writes all
// sixteen keys, and what it writes reads back to an entry that writes the
// same text.
#include "base/codec/writer.h"
#include "core/model/devices/device_entry.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace mirvane::core::peer;
namespace codec = mirvane::base::codec;

static std::string text_of(const codec::Value& v) {
  codec::TextWriter w;
  w.value(v);
  return w.take();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto list = devices_from_json(text);
  auto one = Device::from_json(text);
  if (!one) return 0;
  (void)list;
  auto written_value = codec::to_value(*one);
  if (!written_value) return 0;  // a text the writer refuses (not UTF-8)
  codec::Value v = *written_value;
  if (!v.is_object() || v.as_object().size() != 16) __builtin_trap();
  const std::string written = text_of(v);
  auto again = Device::from_json(written);
  if (!again) __builtin_trap();
  if (text_of(again->serialize()) != written) __builtin_trap();
  return 0;
}
