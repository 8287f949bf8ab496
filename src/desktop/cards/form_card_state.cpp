/*
 * Keeps a form's input in three maps keyed by field name, one each for selects, toggles and texts.
 * seed fills the gaps, the setters overwrite, and prepare_submit merges selects and texts before
 * core::form_answer_text builds the answer. Once confirm_sent has stored an answer, the setters
 * and prepare_submit refuse.
 */
#include "desktop/cards/form_card_state.h"

#include "base/ascii.h"
#include "core/model/ui_cards/form_answer.h"
#include "core/model/white_space.h"

namespace mirvane::desktop {

namespace {

using core::FormFieldKind;

bool blank(std::string_view s) { return core::trim_white_space(s).empty(); }

// Anything other than a select or toggle counts as text, matching the last branch of seed.
bool text_like(FormFieldKind kind) {
  return kind != FormFieldKind::select && kind != FormFieldKind::toggle;
}

bool on_by_default(std::string_view value) {
  const std::string lower = base::ascii_lower(value);
  return lower == "1" || lower == "on" || lower == "yes" || lower == "true";
}

const std::string& entry(const std::map<std::string, std::string>& map, const std::string& key) {
  // Allocated once and never freed, so the reference returned for an absent key stays valid even
  // during static destruction.
  static const auto& kEmpty = *new std::string;
  const auto found = map.find(key);
  return found == map.end() ? kEmpty : found->second;
}

}  // namespace

void FormCardState::seed(const core::FormCardData& card) {
  for (const auto& f : card.fields) {
    if (f.kind == FormFieldKind::select) {
      // try_emplace leaves an existing entry alone, so seeding again keeps the user's edits. A
      // default of two spaces is stored as an empty string, which reads as no choice.
      selects_.try_emplace(f.name, blank(f.default_value) ? std::string() : f.default_value);
    } else if (f.kind == FormFieldKind::toggle) {
      toggles_.try_emplace(f.name, on_by_default(f.default_value));
    } else {
      texts_.try_emplace(f.name, f.default_value);
    }
  }
}

const std::string& FormCardState::select(const std::string& name) const { return entry(selects_, name); }
const std::string& FormCardState::text(const std::string& name) const { return entry(texts_, name); }

bool FormCardState::toggle(const std::string& name) const {
  const auto found = toggles_.find(name);
  return found != toggles_.end() && found->second;
}

bool FormCardState::choose(const std::string& name, std::string option) {
  if (submitted()) return false;
  selects_[name] = std::move(option);
  return true;
}

bool FormCardState::flip(const std::string& name) {
  if (submitted()) return false;
  const auto found = toggles_.find(name);
  toggles_[name] = found == toggles_.end() ? true : !found->second;
  return true;
}

bool FormCardState::set_text(const std::string& name, std::string text) {
  if (submitted()) return false;
  texts_[name] = std::move(text);
  error_.reset();
  return true;
}

bool FormCardState::can_submit(const core::FormCardData& card) const {
  for (const auto& f : card.fields) {
    if (!f.required || f.kind == FormFieldKind::toggle) continue;
    if (f.kind == FormFieldKind::select && blank(select(f.name))) return false;
    if (text_like(f.kind) && (texts_.count(f.name) == 0 || blank(text(f.name)))) return false;
  }
  return true;
}

std::optional<std::string> FormCardState::prepare_submit(const core::FormCardData& card) {
  if (submitted()) return std::nullopt;
  std::map<std::string, std::string> values = selects_;
  // Texts go in last: where a select and an input share a name, the input's text replaces the
  // choice, even when it is empty.
  for (const auto& [name, text] : texts_) values[name] = text;
  auto answer = core::form_answer_text(card, values, toggles_);
  if (!answer) {
    error_ = std::string(kFormIncomplete);
    return std::nullopt;
  }
  error_.reset();
  return answer;
}

void FormCardState::confirm_sent(std::string answer) {
  // The first confirmed answer stays; a later call changes nothing.
  if (!submitted()) submitted_ = std::move(answer);
}

}  // namespace mirvane::desktop
