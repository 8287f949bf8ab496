/*
 * Builds the widgets of a user message as one column: divider, task marker, pictures, bubble, then
 * the action buttons. Each part appears only if the message has something for it. The row keeps no
 * state of its own: it reads the copied index when built and reports clicks through the callbacks
 * in UserMessageState, after which the owner may build it again. The callbacks may be unset, so
 * each is tested before it is called.
 */
#include "desktop/conversation/user_message_row.h"

#include "desktop/conversation/reply_text_row.h"
#include "desktop/conversation/transcript_widgets.h"
#include "desktop/conversation/image_row.h"
#include "desktop/conversation/markdown_text.h"
#include "desktop/agent_icons/agent_icons.h"
#include "desktop/connectors/connector_logo.h"
#include "desktop/kit/notice_face.h"
#include "desktop/kit/picture_tool_button.h"
#include "desktop/kit/selectable_label.h"
#include "desktop/kit/font_scale.h"
#include "desktop/kit/click_frame.h"

#include "core/model/i18n/i18n.h"
#include "desktop/kit/kit_icons.h"
#include "core/model/paths.h"

#include <QClipboard>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QFrame>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace mirvane::desktop {

using namespace transcript_widgets;

namespace {

// Builds the clickable line naming the scheduled task. A missing lookup function and a lookup that
// finds nothing both lead to the "deleted" label, and the line stays clickable in either case.
QWidget* task_marker(const RowBuild& b, const UserMessageState& s, size_t index, const std::string& task,
                     const BuiltTheme& theme, QWidget* parent) {
  std::optional<std::string> title = s.task_title ? s.task_title(task) : std::nullopt;
  const std::string label = title ? core::i18n_translate_fmt("Scheduled task · {title}", {{"title", *title}})
                                  : std::string(core::i18n_translate("Scheduled task (deleted)"));
  const QString task_id = q(task);
  const QString device = b.device;
  // The callback, the task and the device are captured by value, because the click comes long
  // after the references passed to this function have ended.
  auto* marker = new ClickFrame(
      [open = s.open_task, task_id, device] {
        if (open) open(task_id, device);
      },
      parent);
  marker->setObjectName(id("user-task", index));
  marker->setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(marker);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  const QColor muted = theme_color(theme, ThemeSlot::MutedText);
  const int text_px = QFontInfo(b.view->font()).pixelSize();
  auto* clock = new QLabel(marker);
  // The icon is slightly larger than the text: 14 px text gives a 16 px icon. The lower bound of 1
  // keeps the size valid if the division gives 0.
  clock->setPixmap(
      kit_icon_pixmap(*b.renders, "calendar-clock", muted, std::max(1, text_px * 8 / 7), b.view->devicePixelRatioF()));
  row->addWidget(clock);
  QLabel* text = plain(q(label), marker, false);
  text->setObjectName("user-task-label");
  QPalette look = text->palette();
  look.setColor(QPalette::WindowText, muted);
  text->setPalette(look);
  row->addWidget(text);
  return marker;
}

}  // namespace

// Fills the column from top to bottom and hands the action buttons to the HoverGroup last, once
// they are complete. Pictures and the task marker are aligned to the right, while the bubble gets
// a BubbleRow to place it.
QWidget* user_message_row(const RowBuild& b, const UserMessageState& s, size_t index, const core::UserMessage& m,
                          QWidget* parent) {
  const BuiltTheme theme = reply_theme(*b.view);
  const QColor muted = theme_color(theme, ThemeSlot::MutedText);
  auto* w = new HoverGroup(parent);
  w->setObjectName(id("user-message-group", index));
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  const std::string divider = user_message_divider(m);
  if (!divider.empty()) col->addWidget(turn_divider_row(q(divider), theme, id("user-divider", index), w));
  if (m.task) col->addWidget(task_marker(b, s, index, *m.task, theme, w), 0, Qt::AlignRight);
  if (!m.images.empty()) {
    QWidget* images = image_row(b, "user-image", index, m.images, w);
    images->setObjectName(id("user-images", index));
    col->addWidget(images, 0, Qt::AlignRight);
  }
  if (!m.text.empty()) {
    const QColor bubble_colour = theme_color(theme, ThemeSlot::SecondaryBackground);
    auto* bubble = new UserBubble(bubble_colour, w);
    bubble->setObjectName(id("user-bubble", index));
    auto* inside = new QVBoxLayout(bubble);
    inside->setContentsMargins(16, 12, 16, 12);
    SelectableLabel* l = plain(q(m.text), bubble);
    // Inside the bubble's 12 px corners, on its fill.
    l->set_picture_background(bubble_colour);
    l->setObjectName(id("user-message", index));
    inside->addWidget(l);
    auto* line = new BubbleRow(bubble, l, w);
    col->addWidget(line);
  }
  // With neither text nor pictures there is nothing to copy or resend, so the row ends here
  // without buttons. A divider or task marker added above still shows.
  if (m.text.empty() && m.images.empty()) return w;
  auto* actions = new QWidget(w);
  auto* row = new QHBoxLayout(actions);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  row->addStretch();
  const QString text = q(m.text);
  // A message of pictures alone gets Resend but no Copy.
  if (!m.text.empty()) {
    auto* copy = new QToolButton(actions);
    copy->setObjectName(id("copy-user-message", index));
    copy->setAutoRaise(true);
    if (b.take_keys) b.take_keys(copy);
    // An empty copied never equals an index, so the plain copy icon shows until a copy is made.
    // The property below exposes the same state on the widget.
    copy->setIcon(row_icon(b, s.copied == index ? "check" : "copy", muted));
    copy->setProperty("copied", s.copied == index);
    copy->setToolTip(q(core::i18n_translate("Copy")));
    // The clipboard is filled before done runs, as copy_done promises. done comes last because the
    // view refreshes its rows from it; the handler uses only its own captures.
    QObject::connect(copy, &QToolButton::clicked, copy, [done = s.copy_done, index, text] {
      QGuiApplication::clipboard()->setText(text);
      if (done) done(index);
    });
    row->addWidget(copy);
  }
  auto* again = new QToolButton(actions);
  again->setObjectName(id("resend-user-message", index));
  again->setAutoRaise(true);
  if (b.take_keys) b.take_keys(again);
  again->setIcon(row_icon(b, "rotate-ccw", muted));
  again->setToolTip(q(core::i18n_translate("Resend")));
  QStringList files;
  // The paths are turned into strings now, so the click handler holds its own list and does not
  // depend on the message still existing.
  for (const std::filesystem::path& p : m.images) files << QString::fromStdString(p.string());
  QObject::connect(again, &QToolButton::clicked, again, [resend = s.resend, text, files] {
    if (resend) resend(text, files);
  });
  row->addWidget(again);
  col->addWidget(actions);
  w->set_actions(actions);
  return w;
}

// Both rules have stretch 1 and so share the spare width equally, which keeps the label in the
// middle.
QWidget* turn_divider_row(const QString& label, const BuiltTheme& theme, const QString& name, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName(name);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  const QString rule_style = QStringLiteral("background: %1;").arg(css_color(theme_color(theme, ThemeSlot::Border)));
  // Each call makes a new frame, since one widget cannot take two places in the layout.
  auto rule = [&] {
    auto* r = new QFrame(w);
    r->setFixedHeight(1);
    r->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    r->setStyleSheet(rule_style);
    return r;
  };
  row->addWidget(rule(), 1);
  QLabel* text = plain(label, w, false);
  text->setObjectName("divider-label");
  QPalette look = text->palette();
  look.setColor(QPalette::WindowText, theme_color(theme, ThemeSlot::MutedText));
  text->setPalette(look);
  row->addWidget(text);
  row->addWidget(rule(), 1);
  return w;
}

}  // namespace mirvane::desktop
