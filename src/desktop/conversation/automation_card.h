// What an automation prompt card of a turn shows: its icon, title, body,
// main and second buttons and the text its Continue button sends. Pure.
#pragma once

#include "core/model/turn_cards/turn_cards.h"

#include <optional>
#include <string>

namespace mirvane::desktop {

enum class AutomationAction { OpenSettings, EnableBrowser, Continue };

struct AutomationButton {
  // The button id's name; the id is ("{name}-{slot}").
  std::string name;
  // The English label.
  std::string label;
  AutomationAction action = AutomationAction::OpenSettings;
};

struct AutomationCardLook {
  std::string icon;
  // Translated texts.
  std::string title;
  std::string body;
  AutomationButton main;
  std::optional<AutomationButton> second;
  // The English message Continue (or a successful Enable) sends.
  std::string message;
};

AutomationCardLook automation_card_look(const core::AutomationPrompt& prompt);

}  // namespace mirvane::desktop
