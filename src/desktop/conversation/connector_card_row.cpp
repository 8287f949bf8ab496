/*
 * Builds one connector card as a fresh widget tree from the state it is given. The logo stands on
 * the left; on the right come the title, the explanation and one row whose buttons and texts
 * depend on the ConnectStatus. The card changes no state itself: clicks go out through the start,
 * cancel and reply callbacks, and a new status shows when the row is built again.
 */
#include "desktop/conversation/connector_card_row.h"

#include "desktop/conversation/transcript_widgets.h"
#include "desktop/conversation/markdown_text.h"
#include "desktop/conversation/reply_markdown.h"
#include "desktop/agent_icons/agent_icons.h"
#include "desktop/connectors/connector_logo.h"
#include "desktop/kit/notice_face.h"
#include "desktop/kit/click_frame.h"

#include "core/model/i18n/i18n.h"
#include "core/model/turn_cards/turn_cards.h"
#include "desktop/conversation/reply_shaping.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QDesktopServices>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace mirvane::desktop {

using namespace transcript_widgets;

// `b.view` must not be null, as its palette is read. The callbacks in `s` are copied into the
// buttons, so `s` and `card` need not outlive this call.
QWidget* connector_card_row(const RowBuild& b, const ConnectorCardState& s, const core::ConnectorCard& card,
                            size_t n, bool answerable, QWidget* parent) {
  QWidget* w = card_frame(parent);
  w->setObjectName(id("chat-connect-card", n));
  w->setMaximumWidth(460);
  w->setProperty("card", "connector");
  auto* frame = new QHBoxLayout(w);
  frame->setContentsMargins(16, 16, 16, 16);
  frame->setSpacing(14);
  // Lightness runs from 0 to 255, so the middle divides the themes: a window grey of 32 counts as
  // dark, one of 240 as light.
  const bool dark = b.view->palette().color(QPalette::Window).lightness() < 128;
  QLabel* logo = connector_logo(card.connector, card.title, 40, 22, s.kit, dark, w);
  // No logo yet: the avatar is fetched, and the letter stands until it came.
  if (logo->property("logo").toString() != "icon" && !card.avatar_url.empty() && s.connector_avatar) {
    // Runs on every build while the logo is missing, so the callback gets repeated requests for
    // the same connector.
    s.connector_avatar(card.connector, card.avatar_url);
  }
  frame->addWidget(logo, 0, Qt::AlignTop);
  auto* col = new QVBoxLayout();
  col->setSpacing(6);
  frame->addLayout(col, 1);
  QLabel* title = plain(q(core::i18n_translate_fmt("Connect {name}", {{"name", card.title}})), w);
  QFont bold = title->font();
  bold.setWeight(QFont::DemiBold);
  title->setFont(bold);
  col->addWidget(title);
  col->addWidget(plain(q(core::i18n_translate_fmt(
                           "The agent needs your {name} account to continue. Your account belongs "
                           "only to you and is only used in your conversations.",
                           {{"name", card.title}})),
                       w));
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  col->addLayout(row);
  // A button of the card whose click runs `on_click`.
  auto button = [&](const char* name, const char* label, std::function<void()> on_click) {
    auto* pressed = new QPushButton(q(core::i18n_translate(label)), w);
    pressed->setObjectName(id(name, n));
    // Inside a dialog an auto-default button would react to Enter pressed elsewhere, such as in a
    // text field.
    pressed->setAutoDefault(false);
    if (b.take_keys) b.take_keys(pressed);
    row->addWidget(pressed);
    // The lambda owns its copy of `on_click` and captures nothing by reference, since it runs long
    // after this function returned. With the button as context the connection ends when the button
    // is destroyed.
    QObject::connect(pressed, &QPushButton::clicked, pressed, [on_click = std::move(on_click)] {
      if (on_click) on_click();
    });
    return pressed;
  };
  const std::optional<ConnectStatus>& status = s.status;
  if (!status) {
    button("chat-connect-btn", "Connect", s.start);
    button("chat-connect-cancel", "Cancel", s.cancel);
  } else if (std::holds_alternative<ConnectWaiting>(*status)) {
    // Runs the same callback as the first Connect, under an object name of its own so that the
    // waiting state can be told apart.
    button("chat-connect-reopen", "Connect", s.start);
    row->addWidget(plain(q(core::i18n_translate("Waiting for browser…")), w, false));
    button("chat-connect-cancel-wait", "Cancel", s.cancel);
  } else if (const auto* c = std::get_if<core::ConnectorConnected>(&*status)) {
    QLabel* done = plain(q(connected_text(card.title, *c)), w, false);
    done->setObjectName(id("chat-connect-done", n));
    row->addWidget(done);
    // Only web addresses open from a card.
    const QUrl add = c->add_url ? QUrl(q(*c->add_url)) : QUrl();
    // Without an add_url the QUrl is empty, its scheme matches neither name and the button is left
    // out. A "file:" address gets no button either.
    const bool web_add = add.scheme().toLower() == "http" || add.scheme().toLower() == "https";
    if (web_add) {
      button("chat-connect-access", "Grant access", [add] { QDesktopServices::openUrl(add); });
    }
    // Continue stands in for a message that did not go out by itself: either a grant is still
    // open, which withholds the automatic one, or the busy thread refused it.
    if (answerable && (c->add_url || s.unsent)) {
      const std::string message =
          c->add_url ? core::i18n_translate_fmt("I've granted access for {name}. Please continue.",
                                                {{"name", card.title}})
          : c->account && !c->account->empty()
              ? core::i18n_translate_fmt("I've connected {name} ({account}). Please continue.",
                                         {{"name", card.title}, {"account", *c->account}})
              : core::i18n_translate_fmt("I've connected {name}. Please continue.", {{"name", card.title}});
      button("chat-connect-continue", "Continue", [reply = s.reply, message] {
        if (reply) reply(message);
      });
    }
    // Outside the `answerable` test on purpose of the state it describes: while the thread runs
    // Continue is gone, but this explanation stays.
    if (s.refused) {
      row->addWidget(plain(
          q(core::i18n_translate("The agent is still working; send this again when it has finished.")), w));
    }
  } else if (std::holds_alternative<ConnectCancelled>(*status)) {
    row->addWidget(plain(q(core::i18n_translate("Cancelled")), w, false));
  } else if (std::holds_alternative<core::ConnectorExpired>(*status)) {
    row->addWidget(plain(q(core::i18n_translate("Authorization link expired.")), w, false));
  } else if (const auto* f = std::get_if<core::ConnectorAuthorizationFailed>(&*status)) {
    QLabel* error = plain(q(f->error), w);
    error->setObjectName(id("chat-connect-error", n));
    row->addWidget(error);
    // Retry is a plain new start, which begins a newer wait.
    button("chat-connect-retry", "Retry", s.start);
  }
  // Takes up the spare width, so the buttons and texts stay at the left.
  row->addStretch();
  return w;
}

}  // namespace mirvane::desktop
