/*
 * Keeps one choice card's picks and typed answers, indexed by question, and turns them into the
 * message to send. Handlers change the maps and return what the caller should do next. Preparing a
 * submission changes nothing; the caller sends the text and then passes the answers back to
 * confirm them, after which the handlers refuse input.
 */
#include "desktop/cards/choice_card_state.h"

#include <algorithm>

namespace mirvane::desktop {

std::vector<std::uint64_t> ChoiceCardState::picks(std::size_t question) const {
  const auto found = selections_.find(question);
  return found == selections_.end() ? std::vector<std::uint64_t>{} : found->second;
}

bool ChoiceCardState::other_open(std::size_t question) const {
  const auto found = other_open_.find(question);
  return found != other_open_.end() && found->second;
}

const std::string& ChoiceCardState::other_text(std::size_t question) const {
  // The string is deliberately not destroyed, so the returned reference stays valid even while the
  // program shuts down.
  static const auto& kEmpty = *new std::string;
  const auto found = other_texts_.find(question);
  return found == other_texts_.end() ? kEmpty : found->second;
}

ChoiceEffect ChoiceCardState::toggle_option(const core::NormalizedChoiceCard& card,
                                            std::size_t question, std::size_t option) {
  if (question >= card.questions.size() || submitted()) return ChoiceEffect::none;
  const auto& q = card.questions[question];
  if (q.multi_select) {
    auto& list = selections_[question];
    const auto at = std::find(list.begin(), list.end(), option);
    if (at != list.end()) {
      list.erase(at);
    } else {
      list.push_back(option);
      // Sorting makes the picks independent of click order: clicking 3 and then 1 stores 1, 3.
      std::sort(list.begin(), list.end());
    }
  } else {
    selections_[question] = {option};
    other_open_[question] = false;
  }
  // With several questions, or a multi-select one, a click cannot tell that the user has finished,
  // so it asks for a redraw.
  if (card.questions.size() == 1 && !q.multi_select) return ChoiceEffect::submit;
  return ChoiceEffect::redraw;
}

ChoiceEffect ChoiceCardState::toggle_other(const core::NormalizedChoiceCard& card,
                                           std::size_t question) {
  if (question >= card.questions.size() || submitted()) return ChoiceEffect::none;
  const bool open = !other_open(question);
  other_open_[question] = open;
  if (open) {
    if (!card.questions[question].multi_select) selections_.erase(question);
    // Adds an empty text on first opening but leaves an earlier one alone, so reopening brings the
    // typed words back.
    other_texts_.try_emplace(question);
  }
  return ChoiceEffect::redraw;
}

ChoiceEffect ChoiceCardState::set_other_text(std::size_t question, std::string text) {
  if (submitted()) return ChoiceEffect::none;
  other_texts_[question] = std::move(text);
  return ChoiceEffect::redraw;
}

ChoiceEffect ChoiceCardState::apply_recommended(const core::NormalizedChoiceCard& card) {
  if (submitted()) return ChoiceEffect::none;
  for (std::size_t q = 0; q < card.questions.size(); ++q) {
    const auto& question = card.questions[q];
    std::vector<std::uint64_t> recommended;
    for (std::size_t o = 0; o < question.options.size(); ++o) {
      if (question.options[o].recommended) recommended.push_back(o);
    }
    if (recommended.empty()) continue;
    if (question.multi_select) {
      // A typed answer that is open stays open here, since a multi-select question can hold both.
      selections_[q] = std::move(recommended);
    } else {
      selections_[q] = {recommended.front()};
      other_open_[q] = false;
    }
  }
  return ChoiceEffect::redraw;
}

std::vector<core::ChoiceAnswer> ChoiceCardState::answers(
    const core::NormalizedChoiceCard& card) const {
  std::vector<core::ChoiceAnswer> out;
  for (std::size_t q = 0; q < card.questions.size(); ++q) {
    core::ChoiceAnswer a;
    a.selected = picks(q);
    // A closed typed answer keeps its text in the map, but it must not reach the message.
    if (other_open(q)) a.other = other_text(q);
    out.push_back(std::move(a));
  }
  return out;
}

std::optional<ChoiceSubmission> ChoiceCardState::prepare_submit(
    const core::NormalizedChoiceCard& card) const {
  if (submitted()) return std::nullopt;
  auto answers = this->answers(card);
  auto text = core::choice_answer_text(card, answers);
  // No text means the answers are not complete, as when one of two questions is still open.
  if (!text) return std::nullopt;
  return ChoiceSubmission{std::move(*text), std::move(answers)};
}

void ChoiceCardState::confirm_sent(std::vector<core::ChoiceAnswer> answers) {
  // The first confirmation stands; a later one does not replace the recorded answers.
  if (!submitted()) submitted_ = std::move(answers);
}

}  // namespace mirvane::desktop
