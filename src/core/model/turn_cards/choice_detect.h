// Multiple-choice questions written in plain agent text: a question line
// over a list marked 1, 2, 3 ... or A, B, C ..., found conservatively so
// that the transcript can offer a choice card in place of the list.
// Pure functions.
#pragma once

#include "core/model/ui_cards/choice_normalize.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mirvane::core {

enum class OptionMarkerStyle : std::uint8_t { bracketed_digit, bracketed_letter, plain_digit, plain_letter };

// One option line as written: its marker character ("1"-"8", "A"-"H"),
// the text after it and the marker's place in its series (1-8).
struct ParsedOption {
  std::string key;
  std::string text;
  int ordinal = 0;
  bool recommended = false;
  OptionMarkerStyle style = OptionMarkerStyle::plain_digit;
};

// The questions found, last run of adjacent lists first found wins; the
// text above them as `title`, the text below as `footer`. Nothing when the
// text holds no question.
std::optional<NormalizedChoiceCard> detect_choice_question(std::string_view text);

// The option a line writes ("1. Keep", "[B] Drop", "- **2.** Slow"), or
// nothing.
std::optional<ParsedOption> parse_choice_option_line(std::string_view line);

// The text without the recommendation markers around it, and whether any
// was taken off.
std::pair<std::string, bool> strip_recommended_markers(std::string_view text);

}  // namespace mirvane::core
