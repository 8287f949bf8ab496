// The row of a turn's error, with its "Switch agent and model" button.

#include "desktop/conversation/conversation_view.h"
#include "desktop/conversation/transcript_widgets.h"
#include "desktop/connectors/connector_logo.h"
#include "desktop/kit/notice_face.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "desktop/conversation/reply_shaping.h"
#include "desktop/conversation/tool_text.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace mirvane::desktop {

using namespace transcript_widgets;

QWidget* ConversationView::make_error(std::string_view text, QWidget* parent) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  QWidget* w = card_frame(parent);
  w->setProperty("card", "error");
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(12, 9, 12, 9);
  row->setSpacing(8);
  row->addWidget(icon_label("circle-alert", QColor(0xdc, 0x26, 0x26), w), 0, Qt::AlignTop);
  QLabel* message = plain(q(turn_status_text(trimmed)), w);
  message->setObjectName("error-text");
  row->addWidget(message, 1);
  if (trimmed != "Interrupted") {
    auto* b = new QPushButton(q(core::i18n_translate("Switch agent and model")), w);
    b->setObjectName("err-switch-model");
    b->setAutoDefault(false);
    take_keys(b);
    connect(b, &QPushButton::clicked, this, [this] { Q_EMIT switch_agent_model(); });
    row->addWidget(b);
  }
  return w;
}

}  // namespace mirvane::desktop
