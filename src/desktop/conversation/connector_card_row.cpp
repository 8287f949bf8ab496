// The card of a connector the agent asks to connect, and its connect flow.

#include "desktop/conversation/conversation_view.h"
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
#include <QDesktopServices>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace mirvane::desktop {

using namespace transcript_widgets;

void ConversationView::start_connect(const core::ConnectorCard& card, bool is_last) {
  const QUrl url(q(card.connect_url));
  const QString scheme = url.scheme().toLower();
  if (scheme == "http" || scheme == "https") QDesktopServices::openUrl(url);
  const uint64_t generation = connects_.begin_wait(card.session_id);
  unsent_.erase(card.session_id);
  refresh();
  wait_connect(card.session_id, card.connector, card.title, is_last, generation, 0);
}

void ConversationView::wait_connect(std::string session, std::string connector, std::string title,
                                    bool is_last, uint64_t generation, int call) {
  const Post post = ui_post();
  base::codec::Value params = connector_wait_params(session, connector, machine_);
  desktop_service_call<base::codec::Value>(
      transport_, runner_, post, "connectors.wait", std::move(params),
      [this, session, connector, title, is_last, generation, call](base::Result<base::codec::Value> r) {
        std::optional<ConnectStatus> outcome;
        if (!r.ok()) {
          outcome = ConnectStatus(core::ConnectorAuthorizationFailed{r.error().full()});
        } else {
          outcome = connector_wait_outcome(r.value());
        }
        if (!outcome) {
          // Still pending: ask again, at most eight times in all.
          if (call + 1 < kConnectWaitCalls) {
            wait_connect(session, connector, title, is_last, generation, call + 1);
          }
          return;
        }
        std::optional<std::string> message =
            connects_.apply_outcome(session, generation, std::move(*outcome), title, is_last);
        if (message && !send_reply(*message)) unsent_.insert(session);
        refresh();
      });
}

QWidget* ConversationView::make_connector_card(const core::ConnectorCard& card, size_t anchor,
                                               size_t position, bool is_last, bool answerable,
                                               QWidget* parent) {
  const size_t n = anchor * 64 + position;
  QWidget* w = card_frame(parent);
  w->setObjectName(id("chat-connect-card", n));
  w->setMaximumWidth(460);
  w->setProperty("card", "connector");
  auto* frame = new QHBoxLayout(w);
  frame->setContentsMargins(16, 16, 16, 16);
  frame->setSpacing(14);
  const bool dark = palette().color(QPalette::Window).lightness() < 128;
  QLabel* logo = connector_logo(card.connector, card.title, 40, 22, kit_, dark, w);
  // No logo yet: the avatar is fetched, and the letter stands until it came.
  if (logo->property("logo").toString() != "icon" && !card.avatar_url.empty() && lookups_.connector_avatar) {
    lookups_.connector_avatar(card.connector, card.avatar_url);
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
  auto button = [&](const char* name, const char* label) {
    auto* b = new QPushButton(q(core::i18n_translate(label)), w);
    b->setObjectName(id(name, n));
    b->setAutoDefault(false);
    take_keys(b);
    row->addWidget(b);
    return b;
  };
  const uint64_t thread = thread_id_.value_or(0);
  auto cancel = [this, session = card.session_id, is_last, thread] {
    connects_.cancel(session);
    if (is_last && activity_.running) Q_EMIT stop_turn(thread);
    refresh();
  };
  const std::optional<ConnectStatus> status = effective_connect_status(card, connects_.find(card.session_id));
  if (!status) {
    connect(button("chat-connect-btn", "Connect"), &QPushButton::clicked, this,
            [this, card, is_last] { start_connect(card, is_last); });
    connect(button("chat-connect-cancel", "Cancel"), &QPushButton::clicked, this, cancel);
  } else if (std::holds_alternative<ConnectWaiting>(*status)) {
    connect(button("chat-connect-reopen", "Connect"), &QPushButton::clicked, this,
            [this, card, is_last] { start_connect(card, is_last); });
    row->addWidget(plain(q(core::i18n_translate("Waiting for browser…")), w, false));
    connect(button("chat-connect-cancel-wait", "Cancel"), &QPushButton::clicked, this, cancel);
  } else if (const auto* c = std::get_if<core::ConnectorConnected>(&*status)) {
    QLabel* done = plain(q(connected_text(card.title, *c)), w, false);
    done->setObjectName(id("chat-connect-done", n));
    row->addWidget(done);
    // Only web addresses open from a card.
    const QUrl add = c->add_url ? QUrl(q(*c->add_url)) : QUrl();
    const bool web_add = add.scheme().toLower() == "http" || add.scheme().toLower() == "https";
    if (web_add) {
      connect(button("chat-connect-access", "Grant access"), &QPushButton::clicked, this,
              [add] { QDesktopServices::openUrl(add); });
    }
    const bool unsent = unsent_.count(card.session_id) > 0;
    if (answerable && (c->add_url || unsent)) {
      const std::string message =
          c->add_url ? core::i18n_translate_fmt("I've granted access for {name}. Please continue.",
                                                {{"name", card.title}})
          : c->account && !c->account->empty()
              ? core::i18n_translate_fmt("I've connected {name} ({account}). Please continue.",
                                         {{"name", card.title}, {"account", *c->account}})
              : core::i18n_translate_fmt("I've connected {name}. Please continue.", {{"name", card.title}});
      connect(button("chat-connect-continue", "Continue"), &QPushButton::clicked, this,
              [this, message, session = card.session_id] {
                if (send_reply(message)) {
                  unsent_.erase(session);
                  refused_.erase(session);
                } else {
                  refused_.insert(session);
                }
                refresh();
              });
    }
    if (refused_.count(card.session_id) > 0) {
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
    connect(button("chat-connect-retry", "Retry"), &QPushButton::clicked, this,
            [this, card, is_last] { start_connect(card, is_last); });
  }
  row->addStretch();
  return w;
}

}  // namespace mirvane::desktop
