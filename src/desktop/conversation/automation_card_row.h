// The card of an automation the agent asks to enable (browser use): its
// icon, title and text, "Open Automation Settings", "Enable" or
// "Continue", the error of a failed Enable and the notice of a reply the
// busy thread refused. UI thread only.
#pragma once

#include "core/model/turn_cards/turn_cards.h"
#include "desktop/conversation/row_build.h"

#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace mirvane::desktop {

// The card's state as the view keeps it, and where its buttons go.
struct AutomationCardState {
  // Its Enable call runs: Enable waits.
  bool enabling = false;
  // Why its last Enable failed.
  std::optional<std::string> enable_error;
  // The busy thread refused its answer.
  bool refused = false;
  std::function<void()> open_settings;
  // Continue: `message` (English, translated on sending) as the reply.
  std::function<void(const std::string& message)> reply;
  // Enable, then reply `message` when the card takes answers.
  std::function<void(const std::string& message)> enable;
};

// The card named "chat-auto-card-`slot`"; `answerable`: it is the last
// turn's and the thread does not run, so "Continue" is offered.
QWidget* automation_card_row(const RowBuild& b, const AutomationCardState& s, const core::AutomationPrompt& prompt,
                             size_t slot, bool answerable, QWidget* parent);

}  // namespace mirvane::desktop
