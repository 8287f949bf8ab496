/*
 * Builds the clickable header over a turn's folded work as a flat push button. The label comes
 * from the turn's duration, the object name from its first work item, and the chevron from `open`.
 * A click only runs the caller's callback; chevron and "expanded" property keep what `open` said
 * at build time.
 */
#include "desktop/conversation/work_header_row.h"

#include "desktop/conversation/transcript_widgets.h"
#include "desktop/kit/picture_push_button.h"
#include "desktop/conversation/turn_labels.h"

#include <QPushButton>

#include <utility>

namespace mirvane::desktop {

using namespace transcript_widgets;

QWidget* work_header_row(const RowBuild& b, const TranscriptTurn& turn, bool open, QWidget* ground,
                         std::function<void()> toggle, QWidget* parent) {
  // The turn needs at least one work item, as front() on an empty list is undefined.
  const size_t first = turn.work_items.front();
  auto* header = new PicturePushButton(q(worked_label(turn.duration_ms)), parent);
  // It stands on the list's background (the rows fill none of their own).
  header->set_picture_ground(ground);
  header->setObjectName(id("worked", first));
  header->setFlat(true);
  if (b.take_keys) b.take_keys(header);
  header->setLayoutDirection(Qt::RightToLeft);  // the chevron after the label
  header->setIcon(row_icon(b, open ? "chevron-down" : "chevron-right",
                           b.view->palette().color(QPalette::PlaceholderText)));
  header->setProperty("expanded", open);
  // The header is also the connection's context, so the callback goes away with the button. An
  // empty `toggle` makes a click do nothing.
  QObject::connect(header, &QPushButton::clicked, header, [toggle = std::move(toggle)] {
    if (toggle) toggle();
  });
  return header;
}

}  // namespace mirvane::desktop
