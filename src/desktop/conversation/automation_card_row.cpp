/*
 * Turns the look computed for an automation prompt into a card widget: icon on the left, and a
 * column of title, body, buttons and notices on the right. Buttons are wired by their action
 * rather than their name, each to one callback of the card's state. The card keeps no state of its
 * own; a running or failed Enable and a refused reply show up only because the caller passes them
 * in when it builds the row.
 */
#include "desktop/conversation/automation_card_row.h"

#include "desktop/conversation/transcript_widgets.h"
#include "desktop/conversation/markdown_text.h"
#include "desktop/conversation/reply_markdown.h"
#include "desktop/agent_icons/agent_icons.h"
#include "desktop/connectors/connector_logo.h"
#include "desktop/kit/notice_face.h"
#include "desktop/kit/click_frame.h"

#include "core/model/i18n/i18n.h"
#include "core/model/turn_cards/turn_cards.h"
#include "desktop/conversation/automation_card.h"
#include "desktop/kit/kit_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace mirvane::desktop {

using namespace transcript_widgets;

QWidget* automation_card_row(const RowBuild& b, const AutomationCardState& s, const core::AutomationPrompt& prompt,
                             size_t slot, bool answerable, QWidget* parent) {
  const AutomationCardLook look = automation_card_look(prompt);
  QWidget* w = card_frame(parent);
  w->setObjectName(id("chat-auto-card", slot));
  w->setMaximumWidth(500);
  w->setProperty("card", "automation");
  auto* frame = new QHBoxLayout(w);
  frame->setContentsMargins(16, 16, 16, 16);
  frame->setSpacing(14);
  auto* icon_box = new QLabel(w);
  icon_box->setFixedSize(40, 40);
  icon_box->setAlignment(Qt::AlignCenter);
  // `b.renders` and `b.view` are dereferenced unchecked, so both must be set. The view's pixel
  // ratio is passed along so that the 20-pixel icon is rendered for the screen it appears on.
  icon_box->setPixmap(kit_icon_pixmap(*b.renders, look.icon, b.view->palette().color(QPalette::Text), 20,
                                      b.view->devicePixelRatioF()));
  frame->addWidget(icon_box, 0, Qt::AlignTop);
  auto* col = new QVBoxLayout();
  col->setSpacing(6);
  // Stretch 1 gives the text column the width left over by the fixed 40-pixel icon box.
  frame->addLayout(col, 1);
  QLabel* title = plain(q(look.title), w);
  QFont bold = title->font();
  bold.setWeight(QFont::DemiBold);
  title->setFont(bold);
  col->addWidget(title);
  col->addWidget(plain(q(look.body), w));
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 4, 0, 0);
  row->setSpacing(8);
  col->addLayout(row);
  // Called once for the main button and at most once more for the second. The captures by
  // reference are fine because it runs only inside this function; the click handlers made in it
  // copy what they need.
  auto add = [&](const AutomationButton& a, bool main) {
    auto* button = new QPushButton(q(core::i18n_translate(a.label)), w);
    button->setObjectName(id(a.name.c_str(), slot));
    button->setAutoDefault(false);
    if (b.take_keys) b.take_keys(button);
    // A dynamic property carrying the main or secondary role, which style sheets can select on.
    button->setProperty("emphasis", main);
    switch (a.action) {
      case AutomationAction::OpenSettings:
        // The callback is copied into the handler since `s` may not outlive this call, and it is
        // tested on click because an unset std::function throws when called.
        QObject::connect(button, &QPushButton::clicked, button, [open = s.open_settings] {
          if (open) open();
        });
        break;
      case AutomationAction::Continue:
        // The message is copied too: `look` is a local and is gone once the row is returned.
        QObject::connect(button, &QPushButton::clicked, button, [reply = s.reply, message = look.message] {
          if (reply) reply(message);
        });
        break;
      case AutomationAction::EnableBrowser:
        // One call at a time per card.
        button->setEnabled(!s.enabling);
        QObject::connect(button, &QPushButton::clicked, button, [enable = s.enable, message = look.message] {
          if (enable) enable(message);
        });
        break;
    }
    row->addWidget(button);
  };
  add(look.main, true);
  // Only Continue depends on `answerable`. With it false, the "Computer Use is Off" card keeps
  // just its settings button, while the "Browser Use is Off" card still shows both, its second
  // being a settings button.
  if (look.second && (look.second->action != AutomationAction::Continue || answerable)) {
    add(*look.second, false);
  }
  // Takes up the spare width so the buttons stay at the left at their natural size.
  row->addStretch();
  if (s.enable_error) {
    QLabel* error = plain(q(core::i18n_translate_fmt("Could not turn on Browser Use: {err}", {{"err", *s.enable_error}})), w);
    error->setObjectName(id("chat-auto-enable-error", slot));
    col->addWidget(error);
  }
  // Independent of the error above; when both are set, both notices show, the error first.
  if (s.refused) {
    col->addWidget(plain(
        q(core::i18n_translate("The agent is still working; send this again when it has finished.")), w));
  }
  return w;
}

}  // namespace mirvane::desktop
