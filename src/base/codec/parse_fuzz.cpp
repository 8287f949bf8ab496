// libFuzzer target: the JSON tokenizer and the value writer. Any input must
// either fail cleanly or parse into a tree that writes back to text which
// parses to the same tree and writes to the same text again.
#include "base/codec/codec.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace mirvane::base::codec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto kept = parse(text, Keys::keep_repeated);
  auto merged = parse(text, Keys::merge_repeated);
  if (kept.ok() != merged.ok()) __builtin_trap();
  if (!kept) {
    // Every error names a position.
    if (kept.error().message().find(" at line ") == std::string::npos) __builtin_trap();
    return 0;
  }
  for (Style style : {Style::compact, Style::indented}) {
    auto written = to_json(*kept, style);
    if (!written) __builtin_trap();
    auto again = parse(*written, Keys::keep_repeated);
    if (!again || !(*again == *kept)) __builtin_trap();
    if (to_json(*again, style).value() != *written) __builtin_trap();
  }
  // Merging keeps the first place of each key: merging twice changes nothing.
  Value twice = *merged;
  twice.merge_repeated_keys();
  if (!(twice == *merged)) __builtin_trap();
  return 0;
}
