/*
 * Switches the composer's agents area between a detecting text and three buttons, and builds the
 * error card on demand. show_state picks what is visible and stores the error text, which
 * open_card reads when the error button is clicked. Each card is a new popup that deletes itself
 * after closing, and `card_` points to the latest one until it is destroyed.
 */
#include "desktop/composer/agents_area.h"

#include "core/model/i18n/i18n.h"
#include "desktop/conversation/tool_text.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/picture_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

constexpr int kIconPx = 14;
// The property that names a button's icon until it is drawn.
constexpr const char* kIconName = "agents_area_icon";

QString tr_text(std::string_view text) { return QString::fromUtf8(core::i18n_translate(text)); }

}  // namespace

AgentsAreaView::AgentsAreaView(SvgRenderCache& renders, QWidget* parent) : QWidget(parent), renders_(renders) {
  setObjectName("agents-area");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  detecting_ = new PictureLabel(tr_text("Detecting agents…"), QColor(), this);
  detecting_->setTextFormat(Qt::PlainText);
  detecting_->setObjectName("agents-detecting");
  detecting_->setEnabled(false);
  row->addWidget(detecting_);
  auto button = [&](const char* id, const char* icon, const QString& label) {
    auto* b = new QToolButton(this);
    b->setObjectName(id);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    // Drawn when the button first shows (show_state): most composers never
    // show any of the three.
    b->setProperty(kIconName, QByteArray(icon));
    b->setText(label);
    row->addWidget(b);
    return b;
  };
  error_ = button("agents-error-button", "circle-alert", tr_text("Agents unavailable"));
  install_ = button("install-agents", "bot", tr_text("Install a local agent first"));
  enable_ = button("enable-agents", "bot", tr_text("Enable an agent first"));
  connect(error_, &QToolButton::clicked, this, [this] { open_card(); });
  connect(install_, &QToolButton::clicked, this, &AgentsAreaView::open_agent_settings);
  connect(enable_, &QToolButton::clicked, this, &AgentsAreaView::open_agent_settings);
  // Starts in the detecting state, which also hides the three buttons until show_state is called
  // with another one.
  show_state(AgentsArea::Detecting, {});
}

void AgentsAreaView::set_picture_ground(QWidget* ground) { detecting_->set_picture_ground(ground); }

// At most one of the four widgets is shown, as each is compared with the same `area`. A card
// already open keeps the text it was built with; a new error shows when the card is next opened.
// Leaving the failed state closes the card.
void AgentsAreaView::show_state(AgentsArea area, const std::string& error) {
  detecting_->setVisible(area == AgentsArea::Detecting);
  show_button(error_, area == AgentsArea::Failed);
  show_button(install_, area == AgentsArea::Install);
  show_button(enable_, area == AgentsArea::Enable);
  error_text_ = error;
  if (area != AgentsArea::Failed && card_) card_->close();
}

void AgentsAreaView::show_button(QToolButton* button, bool shown) {
  // A null icon marks a button that has not been shown yet. Once drawn, the icon stays, with the
  // text colour and pixel ratio of that moment.
  if (shown && button->icon().isNull()) {
    const QByteArray icon = button->property(kIconName).toByteArray();
    button->setIcon(QIcon(kit_icon_pixmap(renders_, icon.toStdString(), palette().color(QPalette::ButtonText),
                                          kIconPx, devicePixelRatioF())));
  }
  button->setVisible(shown);
}

void AgentsAreaView::open_card() {
  if (card_) card_->close();
  auto* card = new QFrame(this, Qt::Popup);
  card->setAttribute(Qt::WA_WindowPropagation);
  card->setObjectName("agents-error");
  card->setAttribute(Qt::WA_DeleteOnClose);
  card->setFrameShape(QFrame::StyledPanel);
  auto* column = new QVBoxLayout(card);
  auto* title = new QLabel(tr_text("Agents unavailable"), card);
  title->setObjectName("agents-error-title");
  column->addWidget(title);
  // The error comes from outside: plain text only.
  auto* text = new QLabel(card);
  text->setObjectName("agents-error-text");
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setText(QString::fromStdString(turn_status_text(error_text_)));
  column->addWidget(text);
  auto* retry = new QPushButton(tr_text("Try again"), card);
  retry->setObjectName("agents-retry");
  column->addWidget(retry, 0, Qt::AlignLeft);
  // Closing only schedules the card's deletion, so the clicked button outlives its own handler.
  // The signal is called through `this` because the local variable `retry` hides its name.
  connect(retry, &QPushButton::clicked, this, [this, card] {
    card->close();
    Q_EMIT this->retry();
  });
  card_ = card;
  // Deletion comes later than close(), so when a second card replaces a first, the first one's
  // `destroyed` can arrive with `card_` already pointing to the second. The comparison keeps that
  // pointer from being cleared.
  connect(card, &QObject::destroyed, this, [this, card] {
    if (card_ == card) card_ = nullptr;
  });
  // The height must be settled before the move, which puts the card's top that far above the error
  // button: with the button at y 600 and a card 120 high, the card starts at 480.
  card->adjustSize();
  card->move(error_->mapToGlobal(QPoint(0, -card->height())));
  card->show();
}

}  // namespace mirvane::desktop
