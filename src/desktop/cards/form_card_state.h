// The state of one form card: the chosen pills, the switches and the texts
// of its inputs, whether its answer went out, and its error line. The form
// locks only once the thread took its answer; a refused answer leaves it
// open with every value kept.
#pragma once

#include "core/model/ui_cards/ui_card.h"

#include <map>
#include <optional>
#include <string>

namespace mirvane::desktop {

inline constexpr std::string_view kFormIncomplete = "Please complete all required fields.";

class FormCardState {
 public:
  // Fills in what the card's fields start with, for fields not seen yet:
  // select defaults, switches from their defaults ("1", "on", "yes", "true"
  // in any ASCII case) and input texts from defaults. Fields sharing a name
  // share the first one's entry.
  void seed(const core::FormCardData& card);

  bool submitted() const { return submitted_.has_value(); }
  const std::optional<std::string>& submitted_text() const { return submitted_; }
  const std::optional<std::string>& error() const { return error_; }

  const std::string& select(const std::string& name) const;
  bool toggle(const std::string& name) const;
  const std::string& text(const std::string& name) const;

  // A pill click: the field takes the option (no way back to none).
  bool choose(const std::string& name, std::string option);
  // A switch click: the opposite of its state (on when it has none).
  bool flip(const std::string& name);
  // An input's text changed; this also clears the error line.
  bool set_text(const std::string& name, std::string text);

  // Every required field has a value: a select a non-blank choice, an input
  // a non-blank text; switches always count.
  bool can_submit(const core::FormCardData& card) const;

  // The answer to send, or nothing after setting the error line.
  std::optional<std::string> prepare_submit(const core::FormCardData& card);
  // The thread took the answer: the form is locked.
  void confirm_sent(std::string answer);

 private:
  std::optional<std::string> submitted_;
  std::optional<std::string> error_;
  std::map<std::string, std::string> selects_;
  std::map<std::string, bool> toggles_;
  std::map<std::string, std::string> texts_;
};

}  // namespace mirvane::desktop
