// libFuzzer target: choice questions in plain text. Any text gives nothing
// or questions of two to eight options, keyed by one marker character in
// sequence, with texts that are never empty.
#include "core/model/turn_cards/choice_detect.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace mirvane::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto card = detect_choice_question(text);
  if (!card) return 0;
  if (card->questions.empty()) __builtin_trap();
  for (const auto& q : card->questions) {
    if (q.options.size() < 2 || q.options.size() > 8) __builtin_trap();
    for (size_t i = 0; i < q.options.size(); ++i) {
      const auto& o = q.options[i];
      if (o.key.size() != 1 || o.text.empty()) __builtin_trap();
      const char first = q.options[0].key[0];
      if (o.key[0] != static_cast<char>(first + static_cast<char>(i))) __builtin_trap();
    }
  }
  if (card->title.size() + card->footer.size() > text.size()) __builtin_trap();
  return 0;
}
