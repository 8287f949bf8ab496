/*
 * Makes the small widgets from which the integration tabs are put together. The functions that
 * build a widget hand it back owned by the given parent, and all but the plain icon label give it
 * an object name by which it can be found. Icons are drawn through the kit's render cache. The kit
 * may be null: the pieces then come without a picture, except the bot tile, which draws its
 * built-in icon.
 */
#include "desktop/cloud_agents/tab_parts.h"

#include "desktop/agent_icons/agent_icons.h"
#include "desktop/agent_icons/agent_logo.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/tile_label.h"

#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace mirvane::desktop {

ClickableCard::ClickableCard(QWidget* parent, std::function<void()> clicked)
    : QFrame(parent), clicked_(std::move(clicked)) {
  setFrameShape(QFrame::StyledPanel);
  setCursor(Qt::PointingHandCursor);
}

// Acts on the release, not the press, so a press dragged off the card before letting go does
// nothing. An empty callback is allowed.
void ClickableCard::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked_) clicked_();
}

SecretLineEdit::SecretLineEdit(KitContext* kit, const char* name, QWidget* parent) : QLineEdit(parent) {
  setObjectName(name);
  setEchoMode(QLineEdit::Password);
  setContextMenuPolicy(Qt::NoContextMenu);
  setDragEnabled(false);
  const QColor colour = palette().color(QPalette::PlaceholderText);
  QIcon hidden, shown;
  if (kit) {
    hidden = QIcon(kit_icon_pixmap(kit->renders, "lock", colour, 14, devicePixelRatioF()));
    shown = QIcon(kit_icon_pixmap(kit->renders, "lock-open", colour, 14, devicePixelRatioF()));
  }
  reveal_ = addAction(hidden, QLineEdit::TrailingPosition);
  reveal_->setObjectName(QString::fromLatin1(name) + "-reveal");
  reveal_->setCheckable(true);
  // The checked state of the action drives both echo mode and icon. Hiding the text from code goes
  // through setChecked, as in conceal, which keeps the two in step.
  connect(reveal_, &QAction::toggled, this, [this, hidden, shown](bool on) {
    setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    reveal_->setIcon(on ? shown : hidden);
  });
}

void SecretLineEdit::conceal() { reveal_->setChecked(false); }

// A line edit in Normal echo mode would copy or cut on these keys, so they are swallowed before
// the base class sees them. Accepting the event also keeps it from going on to the parent.
void SecretLineEdit::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

QFrame* card_frame(QWidget* parent, const char* name) {
  auto* f = new QFrame(parent);
  f->setObjectName(name);
  f->setFrameShape(QFrame::StyledPanel);
  auto* l = new QVBoxLayout(f);
  l->setContentsMargins(12, 10, 12, 10);
  l->setSpacing(8);
  return f;
}

QLabel* error_box(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setWordWrap(true);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  l->setStyleSheet(QStringLiteral("QLabel{color:%1;background:rgba(208,66,58,0.08);border-radius:6px;padding:6px 8px;}")
                       .arg(kDangerColour));
  return l;
}

QLabel* state_dot(QWidget* parent, const char* name) {
  auto* d = new QLabel(parent);
  d->setObjectName(name);
  d->setFixedSize(8, 8);
  return d;
}

void set_dot(QLabel* dot, const char* colour) {
  // The 4 px radius is half the 8 px side set in state_dot, which makes the square a circle;
  // change both together.
  dot->setStyleSheet(QStringLiteral("QLabel{background:%1;border-radius:4px;}").arg(colour));
  dot->setProperty("colour", colour);
}

void set_icon(QPushButton* button, KitContext* kit, std::string_view icon, int px) {
  if (!kit) return;
  const QColor colour = button->palette().color(QPalette::ButtonText);
  button->setIcon(QIcon(kit_icon_pixmap(kit->renders, icon, colour, px, button->devicePixelRatioF())));
}

namespace {

bool dark_theme(const QWidget* w) { return w->palette().color(QPalette::Window).lightnessF() < 0.5; }

}  // namespace

QLabel* icon_tile(QWidget* parent, const char* name) {
  auto* l = new TileLabel(parent);
  l->setObjectName(name);
  l->setFixedSize(38, 38);
  l->setAlignment(Qt::AlignCenter);
  return l;
}

QLabel* zari_bot_logo(QWidget* parent, KitContext* kit) {
  QLabel* l = icon_tile(parent, "zari-bot-logo");
  const bool dark = dark_theme(l);
  const qreal dpr = l->devicePixelRatioF();
  const QColor muted = l->palette().color(QPalette::PlaceholderText);
  if (!kit) {
    // A cache for this one call is enough, since the label keeps the finished pixmap.
    SvgRenderCache renders;
    l->setPixmap(builtin_agent_icon(renders, "zari_bot", 24, dark, dpr, muted));
    return l;
  }
  AgentIcons* icons = &shared_agent_icons(*kit);
  // Runs at once with the icon there is now, and again when a picture is reported ready. The label
  // is the connection's context object, so the captured pointer is not used after the label is
  // gone. Theme and pixel ratio stay those of the moment of building.
  auto draw = [l, icons, dark, dpr, muted] { l->setPixmap(icons->icon("zari_bot", 24, dark, dpr, muted)); };
  draw();
  QObject::connect(icons, &AgentIcons::picture_ready, l, draw);
  return l;
}

QLabel* brindlow_logo(QWidget* parent, KitContext* kit) {
  QLabel* l = icon_tile(parent, "brindlow-logo");
  if (kit) l->setPixmap(kit_icon_pixmap(kit->renders, "globe", l->palette().color(QPalette::WindowText), 22, l->devicePixelRatioF()));
  return l;
}

QLabel* icon_label(QWidget* parent, KitContext* kit, std::string_view icon, int px, const QColor& colour) {
  auto* l = new QLabel(parent);
  if (kit) l->setPixmap(kit_icon_pixmap(kit->renders, icon, colour, px, l->devicePixelRatioF()));
  return l;
}

}  // namespace mirvane::desktop
