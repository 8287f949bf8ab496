/*
 * Builds button labels, tooltip wrappers and popup-menu rows out of plain Qt widgets and layouts.
 * Text arrives as UTF-8 and goes through qstr before it reaches a widget. The menu rows share
 * menu_row for the named, accessible container, row_layout for the horizontal layout and
 * plain_label for text that must not be read as markup. Buttons get an ElidedText instead, which
 * works out its cut anew at each paint. A returned row or wrapper has no parent yet, so it belongs
 * to the caller until it is given one.
 */
#include "desktop/kit/style_helpers.h"

#include "desktop/kit/kit_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace mirvane::desktop {

// The length is passed along, so the view need not end in a null character.
QString qstr(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

ElidedText::ElidedText(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The mouse acts on the widget beneath, so the text never becomes the target of a click or hover
  // meant for the button.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString ElidedText::shown_text() const {
  return fontMetrics().elidedText(text_, Qt::ElideRight, width());
}

QSize ElidedText::sizeHint() const {
  // The text's whole width rounded up: eliding compares its exact width,
  // so a width rounded down would cut the text it was measured for.
  const QFontMetricsF fm(font());
  return {static_cast<int>(std::ceil(fm.horizontalAdvance(text_))), fontMetrics().height()};
}

// The zero width lets a layout squeeze the text as far as it must, while the height always holds
// one line.
QSize ElidedText::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void ElidedText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(foregroundRole()));
  p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown_text());
}

namespace {

// An existing horizontal layout is returned as it is, with its own margins and spacing, and `gap`
// counts only for a new one. The widget must have either no layout or a QHBoxLayout, since Qt
// gives a widget no second layout.
QHBoxLayout* row_layout(QWidget* w, int gap) {
  auto* layout = qobject_cast<QHBoxLayout*>(w->layout());
  if (layout) return layout;
  layout = new QHBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(gap);
  return layout;
}

QWidget* menu_row(std::string_view label) {
  auto* row = new QWidget;
  row->setObjectName("menu-item-label");
  row->setAccessibleName(qstr(label));
  row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  return row;
}

QLabel* plain_label(std::string_view text) {
  auto* l = new QLabel(qstr(text));
  l->setTextFormat(Qt::PlainText);
  return l;
}

}  // namespace

QAbstractButton* style_button_label(QAbstractButton* button, std::string_view text) {
  const QString label = qstr(text);
  button->setToolTip(label);
  button->setAccessibleName(label);
  auto* child = new ElidedText(label, button);
  QHBoxLayout* layout = row_layout(button, 4);
  // Only a button that held nothing gets the 8 px side margins; one whose layout already holds an
  // icon keeps the margins it came with.
  if (layout->count() == 0) layout->setContentsMargins(8, 0, 8, 0);
  layout->addWidget(child, 1);
  // The button takes the label's room but no more than it is given.
  button->setMinimumWidth(0);
  // The policy is copied and changed in its horizontal part alone, so the vertical one stays.
  // Preferred lets a layout shrink the button below its size hint, which QPushButton's default of
  // Minimum would not.
  QSizePolicy policy = button->sizePolicy();
  policy.setHorizontalPolicy(QSizePolicy::Preferred);
  button->setSizePolicy(policy);
  return button;
}

// The text goes into the object name only; no tooltip is set here, which is why app_tooltip_button
// sets it on the button first.
QWidget* style_tooltip_text(QWidget* element, std::string_view text) {
  auto* wrapper = new QWidget;
  wrapper->setObjectName(QStringLiteral("button-tooltip:") + qstr(text));
  wrapper->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(wrapper);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(element);
  return wrapper;
}

QWidget* app_tooltip_button(QAbstractButton* button, std::string_view tooltip) {
  button->setToolTip(qstr(tooltip));
  return style_tooltip_text(button, tooltip);
}

QWidget* menu_item_label(std::string_view label) {
  QWidget* row = menu_row(label);
  row_layout(row, 8)->addWidget(plain_label(label), 1);
  return row;
}

QWidget* menu_item_icon_label(KitContext& kit, std::string_view label, std::string_view icon,
                              const BuiltTheme& theme) {
  QWidget* row = menu_row(label);
  QHBoxLayout* layout = row_layout(row, 8);
  layout->setAlignment(Qt::AlignVCenter);
  // Rounded to whole pixels: a 14 px font gives 16, a 13 px font 14.86 and so 15.
  const int px = static_cast<int>(std::lround(theme.font_size * 8.0 / 7.0));
  auto* glyph = new QLabel;
  glyph->setObjectName("menu-item-icon");
  glyph->setFixedSize(px, px);
  glyph->setPixmap(kit_icon_pixmap(kit.renders, icon, theme_color(theme, ThemeSlot::Text), px,
                                   row->devicePixelRatioF()));
  layout->addWidget(glyph, 0);
  layout->addWidget(plain_label(label), 1);
  return row;
}

QWidget* menu_item_badge_label(std::string_view label, std::string_view badge,
                               const BuiltTheme& theme) {
  QWidget* row = menu_row(label);
  QHBoxLayout* layout = row_layout(row, 8);
  layout->setAlignment(Qt::AlignVCenter);
  layout->addWidget(plain_label(label), 0);
  QLabel* tag = plain_label(badge);
  tag->setObjectName("menu-item-badge");
  // At a 14 px font this is 5.25 px.
  const double radius = 0.375 * theme.font_size;
  // The selector finds the tag by its object name, so the two must change together.
  tag->setStyleSheet(QStringLiteral("QLabel#menu-item-badge { padding: 0 6px; border-radius: %1px; "
                                    "background: %2; color: %3; }")
                         .arg(radius)
                         .arg(css_color(theme_color(theme, ThemeSlot::SecondaryBackground)))
                         .arg(css_color(theme_color(theme, ThemeSlot::MutedText))));
  layout->addWidget(tag, 0);
  // The stretch takes the spare width, so the badge stays right after the label.
  layout->addStretch(1);
  return row;
}

}  // namespace mirvane::desktop
