/*
 * Builds the widgets that cards share, from labels and buttons to the frame of a data card, and
 * colours them from the theme. A role is mapped to a theme slot, then to a colour with its alpha
 * scaled, which is used directly or turned into style sheet text. Font sizes and the box radius
 * are rem multiples of the theme's font size, rounded to whole pixels. The theme is read while a
 * widget is built and not kept, so a new theme needs the widgets styled again.
 */
#include "desktop/cards/views/card_parts.h"

#include "core/model/i18n/i18n.h"
#include "desktop/cards/views/card_button.h"
#include "desktop/cards/views/card_header_band.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/selectable_label.h"
#include "desktop/kit/style_helpers.h"

#include <QHBoxLayout>
#include <QAction>
#include <QBoxLayout>
#include <QIcon>
#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <string>

namespace mirvane::desktop {

namespace {

ThemeSlot slot_of(CardRole role) {
  switch (role) {
    case CardRole::foreground: return ThemeSlot::Text;
    case CardRole::muted_foreground: return ThemeSlot::MutedText;
    case CardRole::border: return ThemeSlot::Border;
    case CardRole::accent: return ThemeSlot::Accent;
    case CardRole::card_background: return ThemeSlot::RaisedBackground;
    case CardRole::muted_background: return ThemeSlot::MutedBackground;
    case CardRole::success: return ThemeSlot::Success;
    case CardRole::danger: return ThemeSlot::Danger;
  }
  // Reached only by a value outside the enum, since the cases cover each role; with no default
  // case, a compiler can warn when a new role has no slot.
  return ThemeSlot::Text;
}

// For a font size of 14, 0.85 rem is 11.9 and gives 12, while 0.75 rem is 10.5 and gives 11, as
// lround takes halves away from zero.
int rem_px(const BuiltTheme& theme, double rem) {
  return static_cast<int>(std::lround(theme.font_size * rem));
}

}  // namespace

QColor card_color(const BuiltTheme& theme, CardRole role, double alpha) {
  QColor c = theme_color(theme, slot_of(role));
  // Multiplies the slot's own alpha instead of replacing it: a slot colour at 0.5 asked for at 0.5
  // ends at 0.25.
  c.setAlphaF(static_cast<float>(c.alphaF() * alpha));
  return c;
}

QString card_css(const BuiltTheme& theme, CardRole role, double alpha) {
  return css_color(card_color(theme, role, alpha));
}

QString card_tr(std::string_view english) { return QString::fromUtf8(core::i18n_translate(english)); }

QString card_object_name(std::string_view name, std::uint64_t number) {
  return qstr(name) + QLatin1Char('-') + QString::number(number);
}

QLabel* card_label(const BuiltTheme& theme, const QString& text, double rem, int weight, CardRole role,
                   QWidget* parent) {
  // Selectable once the pointer reaches it: a card has many labels and a
  // transcript many cards.
  auto* label = new SelectableLabel(parent);
  // QLabel by default guesses the format from the text, so a string with tags in it would
  // otherwise be drawn as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setWordWrap(true);
  label->setMinimumWidth(0);
  QFont f = label->font();
  // QFont refuses a pixel size of zero or less, so a very small product is held at 1.
  f.setPixelSize(std::max(1, rem_px(theme, rem)));
  f.setWeight(static_cast<QFont::Weight>(weight));
  label->setFont(f);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, card_color(theme, role));
  label->setPalette(p);
  return label;
}

// Settles the look's three colours first, because the icon is rendered in the text colour and the
// panel needs the other two. After that an icon-only button and a labelled one take separate
// paths.
QPushButton* card_button(KitContext& kit, const BuiltTheme& theme, std::string_view name,
                         std::uint64_t number, const QString& label, std::string_view icon,
                         ButtonLook look, QWidget* parent) {
  auto* button = new CardButton(parent);
  button->setObjectName(card_object_name(name, number));
  button->setCursor(Qt::PointingHandCursor);
  QColor text = card_color(theme, CardRole::foreground);
  QColor background(Qt::transparent);
  QColor border(Qt::transparent);
  switch (look) {
    case ButtonLook::primary:
      text = theme_color(theme, ThemeSlot::TextOnAccent);
      background = card_color(theme, CardRole::accent);
      border = background;
      break;
    case ButtonLook::outline:
      border = card_color(theme, CardRole::border);
      break;
    case ButtonLook::plain:
      background = card_color(theme, CardRole::muted_background);
      border = card_color(theme, CardRole::border);
      break;
    case ButtonLook::ghost:
      break;
  }
  button->set_panel(background, border);
  // An empty icon name leaves the pixmap null, and the isNull checks on both paths then skip the
  // icon.
  const QPixmap glyph =
      icon.empty() ? QPixmap() : kit_icon_pixmap(kit.renders, icon, text, 14, button->devicePixelRatioF());
  // An icon-only button carries the glyph as its own icon and is finished here, so it gets no
  // tooltip and is not fitted to a row.
  if (label.isEmpty()) {
    if (!glyph.isNull()) button->setIcon(QIcon(glyph));
    return button;
  }
  // This puts the label and its row into the button, so the recolouring and the icon's insertion
  // below have to come after it.
  style_button_label(button, label.toStdString());
  // The label draws in the look's text colour (on the accent, the theme's
  // text on accent), as the icon does; disabled, in the muted colour the
  // button's palette gives.
  if (auto* text_label = button->findChild<ElidedText*>()) {
    QPalette palette = text_label->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive})
      for (auto role : {QPalette::WindowText, QPalette::ButtonText}) palette.setColor(group, role, text);
    text_label->setPalette(palette);
  }
  // Labels may be the agent's text: never read as markup in the tooltip.
  button->setToolTip(QStringLiteral("<p>") + label.toHtmlEscaped() + QStringLiteral("</p>"));
  if (!glyph.isNull()) {
    // The label is a child in the button's row; the icon goes before it in
    // the same row (the button's own icon would be drawn under the label).
    auto* mark = new QLabel(button);
    mark->setPixmap(glyph);
    mark->setFixedSize(14, 14);
    // Lets the pointer through to the button, so that a press on the icon counts as a press on the
    // button.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (auto* row = qobject_cast<QBoxLayout*>(button->layout())) row->insertWidget(0, mark);
  }
  // Comes last, once the icon is in the row, so that the icon's width is counted.
  button->fit_to_row(280);
  return button;
}

QLabel* card_icon(KitContext& kit, const BuiltTheme& theme, std::string_view icon, int px,
                  CardRole role, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setFixedSize(px, px);
  l->setPixmap(kit_icon_pixmap(kit.renders, icon, card_color(theme, role), px, l->devicePixelRatioF()));
  return l;
}

void style_card_box(CardBox* box, const BuiltTheme& theme, CardRole border, double border_alpha,
                    CardRole background, double background_alpha, int padding) {
  // A name given beforehand is kept; the data card relies on this for its own name.
  if (box->objectName().isEmpty()) box->setObjectName(QStringLiteral("card-box"));
  box->set_look(card_color(theme, border, border_alpha), card_color(theme, background, background_alpha),
                rem_px(theme, 0.75));
  // The padding is set on the layout, so a box styled before it has one gets no padding from this
  // call.
  if (auto* l = box->layout()) l->setContentsMargins(padding, padding, padding, padding);
}

// The returned pointers own nothing: the header, layouts and body hang from the card in Qt's
// object tree and are deleted with it.
DataCardFrame data_card_frame(const BuiltTheme& theme, QWidget* parent) {
  DataCardFrame f;
  auto* box = new CardBox(parent);
  f.card = box;
  box->setObjectName(QStringLiteral("data-card"));
  // Created before the box is styled, so that the zero padding reaches it; otherwise the style's
  // default margins would stay around the header and body.
  auto* col = new QVBoxLayout(f.card);
  col->setSpacing(0);
  style_card_box(box, theme, CardRole::border, 1.0, CardRole::muted_background, 1.0, 0);
  auto* header = new CardHeaderBand(f.card);
  header->setObjectName(QStringLiteral("data-card-header"));
  header->set_look(card_color(theme, CardRole::card_background, 0.35), card_color(theme, CardRole::border));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(8);
  f.titles = new QVBoxLayout();
  f.titles->setSpacing(0);
  // Stretch 1 against 0 gives the spare width to the titles and keeps the buttons at the right
  // edge.
  row->addLayout(f.titles, 1);
  f.buttons = new QHBoxLayout();
  f.buttons->setSpacing(4);
  row->addLayout(f.buttons, 0);
  col->addWidget(header);
  f.body = new QVBoxLayout();
  f.body->setSpacing(0);
  col->addLayout(f.body);
  return f;
}

// The input must already be masked: the action starts unchecked with the lock icon, and the echo
// mode is set only when it is toggled.
void add_reveal_toggle(KitContext& kit, const BuiltTheme& theme, QLineEdit* input) {
  const QColor color = card_color(theme, CardRole::muted_foreground);
  const QIcon hidden(kit_icon_pixmap(kit.renders, "lock", color, 14, input->devicePixelRatioF()));
  const QIcon shown(kit_icon_pixmap(kit.renders, "lock-open", color, 14, input->devicePixelRatioF()));
  QAction* reveal = input->addAction(hidden, QLineEdit::TrailingPosition);
  reveal->setObjectName(QStringLiteral("card-reveal"));
  reveal->setCheckable(true);
  // With the input as context, the connection ends when the input is destroyed. The icons are
  // captured by value because they are locals of this function.
  QObject::connect(reveal, &QAction::toggled, input, [input, reveal, hidden, shown](bool on) {
    input->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    reveal->setIcon(on ? shown : hidden);
  });
}

QLabel* busy_notice(const BuiltTheme& theme, QWidget* parent) {
  QLabel* l = card_label(theme, card_tr("The agent is still working; send this again when it has finished."),
                         kSmall, 400, CardRole::danger, parent);
  l->setObjectName(QStringLiteral("card-busy-notice"));
  return l;
}

// The labels belong to the parent widget, but the row has no owner until the caller adds it to a
// layout.
QHBoxLayout* field_label_row(const BuiltTheme& theme, const QString& label, bool required, QWidget* parent) {
  auto* row = new QHBoxLayout();
  row->setSpacing(4);
  row->addWidget(card_label(theme, label, kSmall, 500, CardRole::foreground, parent));
  if (required) row->addWidget(card_label(theme, QStringLiteral("*"), kSmall, 500, CardRole::danger, parent));
  row->addStretch(1);
  return row;
}

QLabel* add_answer_notes(QVBoxLayout* col, const BuiltTheme& theme, const std::optional<std::string>& error,
                         QStringView error_name, bool refused, QWidget* parent) {
  QLabel* shown = nullptr;
  // Tests whether an error is present, not whether it has text, so an empty string still adds a
  // label.
  if (error) {
    shown = card_label(theme, qstr(*error), kSmall, 400, CardRole::danger, parent);
    shown->setObjectName(error_name.toString());
    col->addWidget(shown);
  }
  // Independent of the error: both notes can appear together, and a refusal alone adds its notice
  // yet still returns null.
  if (refused) col->addWidget(busy_notice(theme, parent));
  return shown;
}

}  // namespace mirvane::desktop
