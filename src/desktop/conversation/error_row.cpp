#include "desktop/conversation/error_row.h"

#include "desktop/conversation/transcript_widgets.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "desktop/conversation/tool_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace mirvane::desktop {

using namespace transcript_widgets;

QWidget* error_row(const RowBuild& b, std::string_view text, QWidget* parent) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  QWidget* w = card_frame(parent);
  w->setProperty("card", "error");
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(12, 9, 12, 9);
  row->setSpacing(8);
  row->addWidget(row_icon_label(b, "circle-alert", QColor(0xdc, 0x26, 0x26), w), 0, Qt::AlignTop);
  QLabel* message = plain(q(turn_status_text(trimmed)), w);
  message->setObjectName("error-text");
  row->addWidget(message, 1);
  if (trimmed != "Interrupted") {
    auto* button = new QPushButton(q(core::i18n_translate("Switch agent and model")), w);
    button->setObjectName("err-switch-model");
    button->setAutoDefault(false);
    if (b.take_keys) b.take_keys(button);
    QObject::connect(button, &QPushButton::clicked, button, [on_click = b.switch_model] {
      if (on_click) on_click();
    });
    row->addWidget(button);
  }
  return w;
}

}  // namespace mirvane::desktop
