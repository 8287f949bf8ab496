/*
 * Turns a choice card as the agent wrote it into the normalized form. Data flows from card to
 * question to option: texts are trimmed, blank options fall out, missing keys are filled in and a
 * recommendation marker becomes a flag. Questions are judged only after their options are cleaned,
 * and the card only after its questions, so emptiness at one level removes the level above.
 */
#include "core/model/ui_cards/choice_normalize.h"

#include "core/model/white_space.h"
#include "kestun/unicode.h"

#include <array>
#include <string_view>

namespace mirvane::core {

namespace {

// The markers an agent writes to recommend an option, in the order tried.
constexpr std::array<std::string_view, 4> kRecommendedMarkers = {
    "(recommended)", "\xef\xbc\x88recommended\xef\xbc\x89", "(\xe6\x8e\xa8\xe8\x8d\x90)",
    "\xef\xbc\x88\xe6\x8e\xa8\xe8\x8d\x90\xef\xbc\x89"};

// Takes a recommendation marker off the start, else off the end, of `text`
// (compared in lower case). A text that is nothing but a marker stays.
void strip_marker(NormalizedChoiceOption& option) {
  // This view points into option.text, so it is dead once that text is assigned. Both loops
  // therefore return straight after a hit.
  const std::string_view text = option.text;
  for (auto marker : kRecommendedMarkers) {
    if (text.size() < marker.size() || kestun::lower(text.substr(0, marker.size())) != marker)
      continue;
    const std::string_view rest = trim_white_space(text.substr(marker.size()));
    // Going on instead of returning leaves a text that is only a marker unchanged and unflagged.
    if (rest.empty()) continue;
    option.text = std::string(rest);
    option.recommended = true;
    return;
  }
  // Reached only if no marker came off the start, so at most one is removed: "(recommended) a
  // (recommended)" becomes "a (recommended)".
  for (auto marker : kRecommendedMarkers) {
    if (text.size() < marker.size() ||
        kestun::lower(text.substr(text.size() - marker.size())) != marker)
      continue;
    const std::string_view rest = trim_white_space(text.substr(0, text.size() - marker.size()));
    if (rest.empty()) continue;
    option.text = std::string(rest);
    option.recommended = true;
    return;
  }
}

std::optional<NormalizedChoiceOption> normalize_option(const ChoiceUiOption& option,
                                                       size_t position) {
  NormalizedChoiceOption out;
  if (const auto* plain = std::get_if<std::string>(&option.value)) {
    out.text = std::string(trim_white_space(*plain));
  } else {
    const auto& detailed = std::get<ChoiceUiDetailed>(option.value);
    out.text = std::string(trim_white_space(detailed.text));
    out.key = std::string(trim_white_space(detailed.key));
    out.recommended = detailed.recommended;
  }
  if (out.text.empty()) return std::nullopt;
  // The position counts from 1 and includes blank options, so in " ", "b", "c" the key of b is 2.
  if (out.key.empty()) out.key = std::to_string(position);
  // Runs after trimming, since a marker is only looked for at the very edges. It can set the
  // recommended flag but does not clear one the agent gave.
  strip_marker(out);
  return out;
}

}  // namespace

std::optional<NormalizedChoiceCard> normalize_choice_card(const ChoiceUiCard& card) {
  NormalizedChoiceCard out;
  out.title = std::string(trim_white_space(card.title));
  for (const auto& question : card.questions) {
    NormalizedChoiceQuestion q;
    size_t position = 0;
    for (const auto& option : question.options) {
      // Counted before the option is checked, so dropping a blank one does not renumber those
      // after it.
      ++position;
      if (auto kept = normalize_option(option, position)) q.options.push_back(std::move(*kept));
    }
    // Fewer than two options leave nothing to choose.
    if (q.options.size() < 2) continue;
    q.prompt = std::string(trim_white_space(question.prompt));
    q.multi_select = question.multi_select;
    out.questions.push_back(std::move(q));
  }
  if (out.questions.empty()) return std::nullopt;
  return out;
}

}  // namespace mirvane::core
