// The answer state of one choice card: picks per question, typed answers,
// and whether the answer was sent. A card locks only once its answer was
// actually sent; an answer the thread refused leaves it open with its picks.
#pragma once

#include "core/model/turn_cards/choice_answer.h"
#include "core/model/ui_cards/choice_normalize.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

// What a handler asks the caller to do next.
enum class ChoiceEffect : std::uint8_t {
  none,    // nothing changed: no redraw
  redraw,  // the state changed
  submit,  // the state changed and the card's answer should be sent now
};

// The answer text and the answers it was made from, to be confirmed once
// the thread took the message.
struct ChoiceSubmission {
  std::string text;
  std::vector<core::ChoiceAnswer> answers;
};

class ChoiceCardState {
 public:
  bool submitted() const { return submitted_.has_value(); }
  const std::optional<std::vector<core::ChoiceAnswer>>& submitted_answers() const {
    return submitted_;
  }
  std::vector<std::uint64_t> picks(std::size_t question) const;
  bool other_open(std::size_t question) const;
  const std::string& other_text(std::size_t question) const;

  // A click on option `option` of question `question`. A single-select
  // question takes it alone and closes its typed answer; a multi-select one
  // flips it, keeping the picks ascending. A card of one single-select
  // question submits at once.
  ChoiceEffect toggle_option(const core::NormalizedChoiceCard& card, std::size_t question,
                             std::size_t option);
  // A click on the typed-answer row: opens or closes it; opening drops a
  // single-select pick. Closing keeps the text, which counts only while open.
  ChoiceEffect toggle_other(const core::NormalizedChoiceCard& card, std::size_t question);
  // The typed answer's text changed.
  ChoiceEffect set_other_text(std::size_t question, std::string text);
  // Every question with recommended options takes them (a single-select one
  // the first alone, its typed answer closed); others keep their picks.
  ChoiceEffect apply_recommended(const core::NormalizedChoiceCard& card);

  // One answer per question from the picks and the open typed answers.
  std::vector<core::ChoiceAnswer> answers(const core::NormalizedChoiceCard& card) const;
  // The text to send, unless the card was sent or is not fully answered.
  std::optional<ChoiceSubmission> prepare_submit(const core::NormalizedChoiceCard& card) const;
  // The thread took the answer, or a user message answered the card (read
  // back with `parse_choice_answer`): it shows as answered and takes no
  // more input.
  void confirm_sent(std::vector<core::ChoiceAnswer> answers);

 private:
  std::optional<std::vector<core::ChoiceAnswer>> submitted_;
  std::map<std::size_t, std::vector<std::uint64_t>> selections_;
  std::map<std::size_t, bool> other_open_;
  std::map<std::size_t, std::string> other_texts_;
};

}  // namespace mirvane::desktop
