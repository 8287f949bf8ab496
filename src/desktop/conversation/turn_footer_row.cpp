/*
 * Builds the row of buttons and the time shown under a finished turn. It looks up the turn's end
 * item, then searches the shown items backwards for the reply to copy, and gives up before
 * creating a widget if there is nothing to show. The row belongs to the given parent and owns its
 * own widgets. A click on Copy is reported through the state's callback, and the copied answer
 * comes back in as `copied` on a later build.
 */
#include "desktop/conversation/turn_footer_row.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/cache_miss.h"
#include "core/model/threads/labels.h"
#include "desktop/conversation/reply_shaping.h"
#include "desktop/conversation/transcript_widgets.h"
#include "desktop/conversation/turn_usage.h"
#include "desktop/kit/picture_tool_button.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace mirvane::desktop {

using namespace transcript_widgets;

QWidget* turn_footer_row(const RowBuild& b, const TurnFooterState& s, const TranscriptTurn& turn, QWidget* parent) {
  if (!turn.end_item) return nullptr;
  // `s.items` must not be null, and the turn's indexes must refer to this vector.
  const std::vector<core::ChatItem>& items = *s.items;
  const auto* end = items[*turn.end_item].get<core::TurnEnd>();
  if (!end) return nullptr;
  // The answer: the turn's last reply that shows any text.
  std::optional<size_t> answer_index;
  std::string answer;
  for (auto it = turn.shown_items.rbegin(); it != turn.shown_items.rend(); ++it) {
    const auto* a = items[*it].get<core::AssistantItem>();
    if (!a) continue;
    const ShapedText shaped = reply_bubbles(a->text);
    // A reply of nothing but white space is passed over, so Copy then takes an earlier one.
    if (base::trim_unicode_space(shaped.str()).empty()) continue;
    answer = std::string(shaped.str());
    answer_index = *it;
    break;
  }
  // A time alone does not make a footer.
  if (!answer_index && !end->usage) return nullptr;
  auto* w = new QWidget(parent);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 4, 0, 0);
  row->setSpacing(8);
  const QColor muted = b.view->palette().color(QPalette::PlaceholderText);
  if (end->usage) {
    // One result decides the icon, the property and the last part of the tooltip, so they agree.
    const std::optional<core::ContextDrop> drop = core::turn_context_drop(items, *turn.end_item);
    auto* usage = new PictureToolButton(w);
    // It stands on the list's background, as the footer fills none.
    usage->set_picture_ground(s.ground);
    usage->setObjectName(id("turn-usage", *turn.end_item));
    usage->setAutoRaise(true);
    if (b.take_keys) b.take_keys(usage);
    usage->setFixedSize(28, 28);
    // Amber: the turn had to send its whole context again.
    usage->setIcon(drop ? row_icon(b, "circle-alert", QColor(0xd9, 0x77, 0x06)) : row_icon(b, "info", muted));
    usage->setProperty("cache-miss", drop.has_value());
    usage->setToolTip(q(usage_card_text(turn_usage_card(*end->usage, drop))));
    row->addWidget(usage);
  }
  if (answer_index) {
    const size_t index = *answer_index;
    auto* copy = new PictureToolButton(w);
    copy->set_picture_ground(s.ground);
    copy->setObjectName(id("copy-answer", index));
    copy->setAutoRaise(true);
    if (b.take_keys) b.take_keys(copy);
    copy->setFixedSize(28, 28);
    const bool copied = s.copied == index;
    copy->setIcon(row_icon(b, copied ? "check" : "copy", muted));
    copy->setProperty("copied", copied);
    copy->setToolTip(q(core::i18n_translate("Copy")));
    // Text, index and callback are captured by value, because the locals and the state may be gone
    // by the time of a click.
    QObject::connect(copy, &QToolButton::clicked, copy, [done = s.copy_done, index, text = q(answer)] {
      QGuiApplication::clipboard()->setText(text);
      if (done) done(index);
    });
    row->addWidget(copy);
  }
  if (end->at) {
    QLabel* time = plain(q(core::format_time_label(static_cast<int64_t>(*end->at))), w, false);
    time->setObjectName(id("turn-time", *turn.end_item));
    row->addWidget(time);
  }
  // Takes up the spare width, keeping the widgets together at the leading edge.
  row->addStretch();
  return w;
}

}  // namespace mirvane::desktop
