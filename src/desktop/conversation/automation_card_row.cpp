// The card of an automation the agent asks to enable (browser use).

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
#include "desktop/conversation/automation_card.h"
#include "desktop/kit/kit_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace mirvane::desktop {

using namespace transcript_widgets;

QWidget* ConversationView::make_automation_card(const core::AutomationPrompt& prompt, size_t slot,
                                                bool answerable, QWidget* parent) {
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
  icon_box->setPixmap(kit_icon_pixmap(renders(), look.icon, palette().color(QPalette::Text), 20,
                                      devicePixelRatioF()));
  frame->addWidget(icon_box, 0, Qt::AlignTop);
  auto* col = new QVBoxLayout();
  col->setSpacing(6);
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
  const std::optional<std::string> device = machine_;
  const uint64_t thread = thread_id_.value_or(0);
  const std::string key = "auto:" + std::to_string(thread) + ":" + std::to_string(slot);
  auto add = [&](const AutomationButton& b, bool main) {
    auto* button = new QPushButton(q(core::i18n_translate(b.label)), w);
    button->setObjectName(id(b.name.c_str(), slot));
    button->setAutoDefault(false);
    take_keys(button);
    button->setProperty("emphasis", main);
    switch (b.action) {
      case AutomationAction::OpenSettings:
        connect(button, &QPushButton::clicked, this,
                [this, device] { Q_EMIT open_automation_settings(q(device.value_or(""))); });
        break;
      case AutomationAction::Continue:
        connect(button, &QPushButton::clicked, this, [this, key, message = look.message] {
          if (send_reply(std::string(core::i18n_translate(message)))) {
            refused_.erase(key);
          } else {
            refused_.insert(key);
          }
          refresh();
        });
        break;
      case AutomationAction::EnableBrowser:
        // One call at a time per card.
        button->setEnabled(enabling_.count(key) == 0);
        connect(button, &QPushButton::clicked, this, [this, key, device, answerable, message = look.message] {
          enable_browser(key, device, answerable, message);
        });
        break;
    }
    row->addWidget(button);
  };
  add(look.main, true);
  if (look.second && (look.second->action != AutomationAction::Continue || answerable)) {
    add(*look.second, false);
  }
  row->addStretch();
  if (auto e = enable_errors_.find(key); e != enable_errors_.end()) {
    QLabel* error = plain(q(core::i18n_translate_fmt("Could not turn on Browser Use: {err}", {{"err", e->second}})), w);
    error->setObjectName(id("chat-auto-enable-error", slot));
    col->addWidget(error);
  }
  if (refused_.count(key) > 0) {
    col->addWidget(plain(
        q(core::i18n_translate("The agent is still working; send this again when it has finished.")), w));
  }
  return w;
}

void ConversationView::enable_browser(const std::string& key, const std::optional<std::string>& device,
                                      bool answerable, const std::string& message) {
  if (!enabling_.insert(key).second) return;
  enable_errors_.erase(key);
  refresh();
  const Post post = ui_post();
  run_blocking<base::codec::Value>(
      runner_, post, [rpc = rpc_, device] { return enable_browser_use(rpc, device); },
      [this, key, answerable, message](base::Result<base::codec::Value> r) {
        enabling_.erase(key);
        if (!r.ok()) {
          enable_errors_[key] = r.error().full();
        } else if (answerable && !send_reply(std::string(core::i18n_translate(message)))) {
          refused_.insert(key);
        }
        refresh();
      });
}

}  // namespace mirvane::desktop
