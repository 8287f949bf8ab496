/*
 * Builds a fresh widget for the state it is given: a flat header button, then the whole text below
 * it if the row is open. It keeps no state, so a click only calls `toggle`, and the caller has to
 * build the row again to show the change.
 */
#include "desktop/conversation/thinking_row.h"

#include "core/model/i18n/i18n.h"
#include "desktop/conversation/thinking_text.h"
#include "desktop/conversation/transcript_widgets.h"
#include "desktop/kit/picture_push_button.h"

#include <QVBoxLayout>

#include <utility>

namespace mirvane::desktop {

using namespace transcript_widgets;

QWidget* thinking_row(const RowBuild& b, size_t index, const core::ThinkingItem& t, bool open, bool live,
                      QWidget* ground, std::function<void()> toggle, QWidget* parent) {
  QString head = q(core::i18n_translate("Thought"));
  // An open row shows the full text below, so the summary would only say it twice.
  if (!open) head += QStringLiteral("  ") + q(thinking_summary(t.text, live));
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  auto* header = new PicturePushButton(head, w);
  header->set_picture_ground(ground);
  header->setObjectName(id("thinking", index));
  header->setFlat(true);
  if (b.take_keys) b.take_keys(header);
  header->setIcon(row_icon(b, "brain", b.view->palette().color(QPalette::PlaceholderText)));
  // `toggle` is moved into the handler and must not be used after this line.
  QObject::connect(header, &QPushButton::clicked, header, [toggle = std::move(toggle)] {
    if (toggle) toggle();
  });
  if (live) {
    col->addWidget(icons_row({header, row_spinner(b, w)}, w));
  } else {
    col->addWidget(header, 0, Qt::AlignLeft);
  }
  if (open) col->addWidget(plain(q(t.text), w));
  return w;
}

}  // namespace mirvane::desktop
