// The row of a user message: its bubble with copy and resend, the divider
// above it and the marker of the scheduled task that sent it.

#include "desktop/conversation/conversation_view.h"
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

QWidget* ConversationView::make_user_message(size_t index, const core::UserMessage& m, QWidget* parent) {
  const BuiltTheme theme = shown_theme();
  const QColor muted = theme_color(theme, ThemeSlot::MutedText);
  auto* w = new HoverGroup(parent);
  w->setObjectName(id("user-message-group", index));
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  const std::string divider = user_message_divider(m);
  if (!divider.empty()) col->addWidget(make_turn_divider(q(divider), theme, id("user-divider", index), w));
  if (m.task) col->addWidget(make_task_marker(index, *m.task, theme, w), 0, Qt::AlignRight);
  if (!m.images.empty()) {
    QWidget* images = image_row(row_build(), "user-image", index, m.images, w);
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
    auto* line = new BubbleRow(bubble, w);
    col->addWidget(line);
  }
  if (m.text.empty() && m.images.empty()) return w;
  auto* actions = new QWidget(w);
  auto* row = new QHBoxLayout(actions);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  row->addStretch();
  const QString text = q(m.text);
  if (!m.text.empty()) {
    auto* copy = new QToolButton(actions);
    copy->setObjectName(id("copy-user-message", index));
    copy->setAutoRaise(true);
    take_keys(copy);
    copy->setIcon(icon(copied_ == index ? "check" : "copy", muted));
    copy->setProperty("copied", copied_ == index);
    copy->setToolTip(q(core::i18n_translate("Copy")));
    connect(copy, &QToolButton::clicked, this, [this, index, text] {
      QGuiApplication::clipboard()->setText(text);
      copied_ = index;
      refresh();
    });
    row->addWidget(copy);
  }
  auto* again = new QToolButton(actions);
  again->setObjectName(id("resend-user-message", index));
  again->setAutoRaise(true);
  take_keys(again);
  again->setIcon(icon("rotate-ccw", muted));
  again->setToolTip(q(core::i18n_translate("Resend")));
  QStringList files;
  for (const std::filesystem::path& p : m.images) files << QString::fromStdString(p.string());
  connect(again, &QToolButton::clicked, this, [this, text, files] { Q_EMIT resend(text, files); });
  row->addWidget(again);
  col->addWidget(actions);
  w->set_actions(actions);
  return w;
}

QWidget* ConversationView::make_turn_divider(const QString& label, const BuiltTheme& theme, const QString& name,
                                             QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName(name);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  const QString rule_style = QStringLiteral("background: %1;").arg(css_color(theme_color(theme, ThemeSlot::Border)));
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

QWidget* ConversationView::make_task_marker(size_t index, const std::string& task, const BuiltTheme& theme,
                                            QWidget* parent) {
  std::optional<std::string> title = lookups_.task_title ? lookups_.task_title(task) : std::nullopt;
  const std::string label = title ? core::i18n_translate_fmt("Scheduled task · {title}", {{"title", *title}})
                                  : std::string(core::i18n_translate("Scheduled task (deleted)"));
  const QString task_id = q(task);
  const QString device = q(machine_.value_or(""));
  auto* marker = new ClickFrame([this, task_id, device] { Q_EMIT open_scheduled_task(task_id, device); }, parent);
  marker->setObjectName(id("user-task", index));
  marker->setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(marker);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  const QColor muted = theme_color(theme, ThemeSlot::MutedText);
  const int text_px = QFontInfo(font()).pixelSize();
  auto* clock = new QLabel(marker);
  clock->setPixmap(kit_icon_pixmap(renders(), "calendar-clock", muted, std::max(1, text_px * 8 / 7), devicePixelRatioF()));
  row->addWidget(clock);
  QLabel* text = plain(q(label), marker, false);
  text->setObjectName("user-task-label");
  QPalette look = text->palette();
  look.setColor(QPalette::WindowText, muted);
  text->setPalette(look);
  row->addWidget(text);
  return marker;
}

}  // namespace mirvane::desktop
