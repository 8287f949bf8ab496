#include "desktop/conversation/transcript_widgets.h"

#include "core/model/i18n/i18n.h"
#include "core/model/threads/labels.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

namespace mirvane::desktop::transcript_widgets {

QString q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString id(const char* name, size_t n) { return QStringLiteral("%1-%2").arg(name).arg(n); }

// The name the code blocks of one text of a reply are keyed by: the
// thread, the reply's item and the text's place in the reply (0 the whole
// reply, 1 + k its segment k).
std::string reply_key_name(const std::optional<uint64_t>& thread, size_t item, size_t part) {
  return "thread-" + std::to_string(thread.value_or(0)) + "-reply-" + std::to_string(item) + "-" + std::to_string(part);
}

// Item texts are never rich text, whatever they look like.
SelectableLabel* plain(const QString& text, QWidget* parent, bool wrap) {
  // Selectable once the pointer reaches it: the rows in view hold many.
  auto* l = new SelectableLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  l->setWordWrap(wrap);
  return l;
}

// `card` at the start of a row of its own. A column measures its rows'
// wrapped texts at its whole width; a row gives a card no more than its
// maximum width, so the texts of a narrower card are measured as drawn.
QWidget* at_start(QWidget* card, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The card takes the room up to its maximum width, the rest stays empty.
  card->setSizePolicy(QSizePolicy::Expanding, card->sizePolicy().verticalPolicy());
  row->addWidget(card, 1);
  row->addStretch(0);
  return holder;
}

// The palette colours the view tints icons and the rail's ticks with.
std::array<QRgb, 5> icon_colours_of(const QPalette& palette) {
  return {palette.color(QPalette::Text).rgba(), palette.color(QPalette::PlaceholderText).rgba(),
          palette.color(QPalette::Link).rgba(), palette.color(QPalette::Window).rgba(),
          palette.color(QPalette::Mid).rgba()};
}

// Enter, Return (keypad too) or Space without other modifiers.
bool is_press_key(const QKeyEvent* key) {
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  if (mods != Qt::NoModifier) return false;
  return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
}

// The focus frame of a control drawn by hand.
void paint_focus(QWidget* w) {
  if (!w->hasFocus()) return;
  QPainter p(w);
  QStyleOptionFocusRect option;
  option.initFrom(w);
  option.rect = w->rect().adjusted(1, 1, -1, -1);
  w->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, w);
}

// A file card: the card named `name` at most `max_width` wide, which
// `on_click` answers, with `tile` in its icon tile and then a column of
// `title` (named `title_name`) over `second` (named `second_name`, left out
// when empty). `line` is the card's row, for what follows the texts.
ClickCard* file_card(const std::function<void()>& on_click, const QString& name, int max_width, const QPixmap& tile,
                     const QString& title, const QString& title_name, const QString& second,
                     const QString& second_name, QWidget* parent, QHBoxLayout*& line) {
  auto* card = new ClickCard(on_click, parent);
  card->setObjectName(name);
  card->setMinimumWidth(210);
  card->setMaximumWidth(max_width);
  line = new QHBoxLayout(card);
  line->setContentsMargins(10, 8, 10, 8);
  line->setSpacing(10);
  auto* icon = new QLabel(card);
  icon->setFixedSize(32, 32);
  icon->setAlignment(Qt::AlignCenter);
  icon->setPixmap(tile);
  line->addWidget(icon);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(1);
  QLabel* first = plain(title, card, false);
  first->setObjectName(title_name);
  texts->addWidget(first);
  if (!second.isEmpty()) {
    QLabel* under = plain(second, card, false);
    under->setObjectName(second_name);
    texts->addWidget(under);
  }
  line->addLayout(texts, 1);
  return card;
}

// What the divider above a user message says: "New session" (with the
// time when known) for a message that starts a new session, the time alone
// above a scheduled task's message, else nothing.
std::string user_message_divider(const core::UserMessage& m) {
  std::string time;
  if (m.at && *m.at != 0) time = core::format_time_label(static_cast<int64_t>(*m.at));
  if (m.fresh) {
    std::string label(core::i18n_translate("New session"));
    return time.empty() ? label : label + " · " + time;
  }
  return m.task ? time : std::string();
}

// The box of an approval, plan or error card: a panel as the file cards
// have.
QWidget* card_frame(QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setFrameShape(QFrame::StyledPanel);
  return f;
}

}  // namespace mirvane::desktop::transcript_widgets
