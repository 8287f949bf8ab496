// libFuzzer target: typed answers to a choice card. Any text gives nothing
// or one answer per question whose picks are positions of that question's
// options, each once; the answer text of those picks reads back the same.
#include "core/model/turn_cards/choice_answer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace mirvane::core;

namespace {

NormalizedChoiceQuestion question(std::initializer_list<const char*> keys) {
  NormalizedChoiceQuestion q;
  for (const char* k : keys) q.options.push_back({k, std::string("Option ") + k, false});
  return q;
}

void check(const NormalizedChoiceCard& card, std::string_view text) {
  const auto answers = parse_choice_answer(card, text);
  if (!answers) return;
  if (answers->size() != card.questions.size()) __builtin_trap();
  for (size_t i = 0; i < answers->size(); ++i) {
    const auto& picks = (*answers)[i].selected;
    if (picks.empty() || !(*answers)[i].other.empty()) __builtin_trap();
    for (size_t k = 0; k < picks.size(); ++k) {
      if (picks[k] >= card.questions[i].options.size()) __builtin_trap();
      if (std::find(picks.begin(), picks.begin() + static_cast<std::ptrdiff_t>(k), picks[k]) !=
          picks.begin() + static_cast<std::ptrdiff_t>(k))
        __builtin_trap();
    }
  }
  const auto written = choice_answer_text(card, *answers);
  if (!written) __builtin_trap();
  if (parse_choice_answer(card, *written) != answers) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  NormalizedChoiceCard one;
  one.questions = {question({"1", "2", "3"})};
  NormalizedChoiceCard two;
  two.questions = {question({"1", "2", "3"}), question({"A", "b", "\xE2\x91\xA0"})};
  check(one, text);
  check(two, text);
  return 0;
}
