// The row of a turn's error. The transcript draws its text in the danger
// card beside the alert icon; the bot chat in a plain box of the theme's
// danger colour, its buttons under the text. Neither offers an action for
// a turn that was only interrupted. UI thread only.
#pragma once

#include "desktop/conversation/row_build.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <string_view>

namespace mirvane::desktop {

struct ErrorRowLook {
  enum class Style {
    // The transcript's danger card: icon, text and "Switch agent and
    // model" (`b.switch_model`) in one line; the text is shown as written,
    // the turn's own status texts translated.
    Card,
    // The bot chat's box: the text translated, in the danger colour, and
    // the action and "Switch agent and model" beneath it. Its widgets are
    // named "<prefix>-box-<key>", "<prefix>-<key>", the action
    // "<prefix>-<action_name>-<key>" and "<prefix>-switch-model-<key>".
    Box,
  };
  Style style = Style::Card;
  QString prefix;
  QString key;
  // Box only: the action button offered before "Switch agent and model"
  // ("Configure Cloud Agent"), shown when `action` is set.
  QString action_text;
  QString action_name;
  std::function<void()> action;
  // Whether "Switch agent and model" is offered (the card always offers
  // it); its click goes to `b.switch_model`.
  bool switch_model = true;
};

QWidget* error_row(const RowBuild& b, std::string_view text, QWidget* parent, const ErrorRowLook& look = {});

}  // namespace mirvane::desktop
