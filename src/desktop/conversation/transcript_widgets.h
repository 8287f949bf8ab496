// The small widgets and helpers the transcript's row builders share: texts
// that are never rich text, cards that answer a click or a key, the user's
// bubble and the rows' measures.
//
// UI thread only; internal to the conversation view's files.
#pragma once

#include "core/model/threads/thread.h"
#include "desktop/kit/click_frame.h"
#include "desktop/kit/rounded_frame.h"
#include "desktop/kit/selectable_label.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetricsF>
#include <QMargins>
#include <QRectF>
#include <QSizePolicy>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop::transcript_widgets {

QString q(std::string_view s);
QString id(const char* name, size_t n);

// The place of the texts around a choice card among a reply's texts,
// past any segment of the reply.
constexpr size_t kChoiceTextPart = size_t(1) << 20;

// The name the code blocks of one text of a reply are keyed by: the
// thread, the reply's item and the text's place in the reply (0 the whole
// reply, 1 + k its segment k).
std::string reply_key_name(const std::optional<uint64_t>& thread, size_t item, size_t part);

// Item texts are never rich text, whatever they look like.
SelectableLabel* plain(const QString& text, QWidget* parent, bool wrap = true);

// `card` at the start of a row of its own. A column measures its rows'
// wrapped texts at its whole width; a row gives a card no more than its
// maximum width, so the texts of a narrower card are measured as drawn.
QWidget* at_start(QWidget* card, QWidget* parent);

// The part of a tool's output its box holds; the rest is left out so a
// huge output never reaches the text layout.
constexpr size_t kOutputBoxBytes = 256 * 1024;

// The rows' side margins, and the rail: its left edge, width and the gap
// it keeps from the text beside it.
constexpr int kRowMargin = 24;
constexpr int kRailLeft = 12;
constexpr int kRailWidth = 16;
constexpr int kRailGap = 8;
// A frame at 60 frames a second, less a little: how long streamed text
// waits at most before it is drawn.
constexpr int kFrameMs = 12;

// The palette colours the view tints icons and the rail's ticks with.
std::array<QRgb, 5> icon_colours_of(const QPalette& palette);

// The largest box of a single image preview.
constexpr QSize kImageFit(360, 260);

// Enter, Return (keypad too) or Space without other modifiers.
bool is_press_key(const QKeyEvent* key);

// The focus frame of a control drawn by hand.
void paint_focus(QWidget* w);

// `Base` taking the focus, answering Enter or Space while focused as a
// click, and drawing its focus frame.
template <class Base>
class KeyPressed : public Base {
 public:
  template <class... Args>
  explicit KeyPressed(std::function<void()> on_click, Args&&... args)
      : Base(std::forward<Args>(args)...), on_click_(std::move(on_click)) {
    this->setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (!is_press_key(event)) return Base::keyPressEvent(event);
    event->accept();
    click();
  }
  void paintEvent(QPaintEvent* event) override {
    Base::paintEvent(event);
    paint_focus(this);
  }
  // Runs a copy: the click may drop this widget.
  void click() {
    auto on_click = on_click_;
    on_click();
  }

 private:
  std::function<void()> on_click_;
};

// A plain label that reports a click, or Enter or Space while focused.
class ClickLabel : public KeyPressed<QLabel> {
 public:
  ClickLabel(const QString& text, std::function<void()> on_click, QWidget* parent)
      : KeyPressed<QLabel>(std::move(on_click), parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
  }
};

// A card that reports a click anywhere on it but on its own buttons, and
// Enter or Space while focused.
class ClickCard : public KeyPressed<ClickFrame> {
 public:
  ClickCard(const std::function<void()>& on_click, QWidget* parent) : KeyPressed<ClickFrame>(on_click, on_click, parent) {
    setFrameShape(QFrame::StyledPanel);
  }
};

// A file card: the card named `name` at most `max_width` wide, which
// `on_click` answers, with `tile` in its icon tile and then a column of
// `title` (named `title_name`) over `second` (named `second_name`, left out
// when empty). `line` is the card's row, for what follows the texts.
ClickCard* file_card(const std::function<void()>& on_click, const QString& name, int max_width, const QPixmap& tile,
                     const QString& title, const QString& title_name, const QString& second,
                     const QString& second_name, QWidget* parent, QHBoxLayout*& line);

// The transcript's buttons take the focus (Tab, or a click) and answer
// Enter as Space does. None is a default button: Enter typed elsewhere
// (the composer) never presses one.
class EnterPresses : public QObject {
 public:
  explicit EnterPresses(QObject* parent) : QObject(parent) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    auto* button = qobject_cast<QAbstractButton*>(watched);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (!button || mods != Qt::NoModifier || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter))
      return QObject::eventFilter(watched, event);
    key->accept();
    button->click();
    return true;
  }
};

// The user's message with its copy and resend buttons, which keep their
// place and show while the pointer is over the message or the focus is on
// one of them; hidden, they stay in the Tab order (drawn fully
// transparent), so the keyboard reaches them.
class HoverGroup : public QWidget {
 public:
  explicit HoverGroup(QWidget* parent) : QWidget(parent) {}
  void set_actions(QWidget* actions) {
    actions_ = actions;
    fade_ = new QGraphicsOpacityEffect(actions_);
    actions_->setGraphicsEffect(fade_);
    for (QAbstractButton* b : actions_->findChildren<QAbstractButton*>()) b->installEventFilter(this);
    show_actions();
  }

 protected:
  void enterEvent(QEnterEvent* event) override {
    QWidget::enterEvent(event);
    hovered_ = true;
    show_actions();
  }
  void leaveEvent(QEvent* event) override {
    QWidget::leaveEvent(event);
    hovered_ = false;
    show_actions();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
      focused_ = event->type() == QEvent::FocusIn;
      show_actions();
    }
    return QWidget::eventFilter(watched, event);
  }

 private:
  void show_actions() {
    if (fade_) fade_->setOpacity(hovered_ || focused_ ? 1.0 : 0.0);
  }

  QWidget* actions_ = nullptr;
  QGraphicsOpacityEffect* fade_ = nullptr;
  bool hovered_ = false;
  bool focused_ = false;
};

// The user's words in their bubble: a rounded background, painted (a
// style sheet costs a style pass for it and its label on every frame).
class UserBubble : public QFrame {
 public:
  UserBubble(const QColor& background, QWidget* parent) : QFrame(parent), frame_(background, std::nullopt, 12) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    frame_.paint(p, rect(), devicePixelRatioF());
  }

 private:
  RoundedFrame frame_;
};

// The row of a bubble: the bubble at its end, as wide as its text on one
// line (its longest line) and at most 82 % of the row wide; a longer text
// wraps at that width. A wrapped label alone would hint a narrow width of
// its own choosing (a few words a line), so the row sets the bubble's width
// itself and answers its own height for a width.
class BubbleRow : public QWidget {
 public:
  // Placed by hand, not by a layout: the column the row stands in asks the
  // row itself for its height at a width.
  BubbleRow(QWidget* bubble, QLabel* text, QWidget* parent) : QWidget(parent), bubble_(bubble), text_(text) {
    bubble->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  // The bubble's width in a row `row_width` wide.
  int bubble_width(int row_width) const {
    const int cap = std::max(1, row_width * 82 / 100);
    const QMargins around = bubble_->layout() ? bubble_->layout()->contentsMargins() : QMargins();
    const QMargins inside = text_->contentsMargins();
    const QFontMetricsF fm(text_->font());
    // A pixel to spare: the label lays its text out in fractions of one.
    const int line = static_cast<int>(std::ceil(
                         fm.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::TextExpandTabs, text_->text()).width())) +
                     1;
    const int natural = line + around.left() + around.right() + inside.left() + inside.right() +
                        2 * text_->margin() + std::max(0, text_->indent());
    return std::min(cap, natural);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return bubble_->heightForWidth(bubble_width(w)); }
  QSize sizeHint() const override {
    // Room for the whole text on one line when the row has no width yet.
    const int w = width() > 0 ? width() : bubble_width(1 << 20) * 100 / 82 + 1;
    return {w, heightForWidth(w)};
  }
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    const int w = bubble_width(width());
    bubble_->setGeometry(width() - w, 0, w, height());
  }

 private:
  QWidget* bubble_;
  QLabel* text_;
};

// What the divider above a user message says: "New session" (with the
// time when known) for a message that starts a new session, the time alone
// above a scheduled task's message, else nothing.
std::string user_message_divider(const core::UserMessage& m);

// The box of an approval, plan or error card: a panel as the file cards
// have.
QWidget* card_frame(QWidget* parent);

}  // namespace mirvane::desktop::transcript_widgets
