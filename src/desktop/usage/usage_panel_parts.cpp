/*
 * Builds the small styled widgets that the sections of the usage panel are put together from.
 * Colours come from the theme through usage_role() and are fixed when a widget is built: labels
 * take them through font and palette, frames and buttons through a style sheet, so a theme change
 * needs the widgets restyled or rebuilt. Builders hand back a widget owned by the given parent, or
 * by the caller when the parent is null.
 */
#include "desktop/usage/usage_panel_parts.h"

#include "core/model/i18n/i18n.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/style_helpers.h"

#include <QFontDatabase>
#include <QMouseEvent>

#include <algorithm>

namespace mirvane::desktop {

QString usage_tr(std::string_view text) { return QString::fromStdString(core::i18n_translate_owned(text)); }
QString usage_q(const std::string& text) { return QString::fromStdString(text); }

QColor usage_role(const BuiltTheme& theme, ThemeSlot slot, double opacity) {
  QColor c = theme_color(theme, slot);
  // The opacity scales the alpha the theme colour already has and cannot raise it: 0.35 on an
  // alpha of 0.5 gives 0.175.
  c.setAlphaF(c.alphaF() * std::clamp(opacity, 0.0, 1.0));
  return c;
}

QColor usage_tone_color(const BuiltTheme& theme, UsageTone tone, double opacity) {
  switch (tone) {
    case UsageTone::Danger: return usage_role(theme, ThemeSlot::Danger, opacity);
    case UsageTone::Warning: return usage_role(theme, ThemeSlot::Warning, opacity);
    // Success leaves the switch for the shared return below, which also covers a value outside the
    // enum.
    case UsageTone::Success: break;
  }
  return usage_role(theme, ThemeSlot::Success, opacity);
}

QString usage_mono_family() { return QFontDatabase::systemFont(QFontDatabase::FixedFont).family(); }

namespace {

QFont styled_font(QFont font, const UsageTextStyle& style) {
  if (style.mono) font.setFamily(usage_mono_family());
  // Rounds to the nearest whole pixel, 12.5 to 13 and 12.4 to 12, and stays at 1 or more because
  // Qt rejects a pixel size of zero or less.
  font.setPixelSize(std::max(1, static_cast<int>(style.px + 0.5)));
  font.setWeight(static_cast<QFont::Weight>(style.weight));
  return font;
}

void style_text(QWidget* w, const UsageTextStyle& style) {
  w->setFont(styled_font(w->font(), style));
  // A style without a colour keeps the palette the widget already has.
  if (style.color.isValid()) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, style.color);
    w->setPalette(pal);
  }
}

}  // namespace

QLabel* usage_label(const QString& text, const UsageTextStyle& style, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Set before the text, since a QLabel otherwise guesses the format and would render a name such
  // as <b>B</b> as bold.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  style_text(label, style);
  return label;
}

QWidget* usage_elided_label(const QString& text, const UsageTextStyle& style, QWidget* parent) {
  auto* label = new ElidedText(text, parent);
  style_text(label, style);
  // Ignored makes the layout disregard the text's own width, so a long name is cut instead of
  // widening its row.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}


void usage_frame_style(QFrame* frame, const QColor& background, const QColor& border, double radius) {
  frame->setAttribute(Qt::WA_StyledBackground, true);
  QString css = QStringLiteral("background-color: %1; border-radius: %2px;").arg(css_color(background)).arg(radius);
  if (border.isValid()) css += QStringLiteral(" border: 1px solid %1;").arg(css_color(border));
  // Scoped to the frame itself: its children keep their own look.
  frame->setProperty("usageFramed", true);
  // The property has to be set by now: Qt evaluates property selectors when a sheet is applied,
  // not when a property changes later.
  frame->setStyleSheet(QStringLiteral("*[usageFramed=\"true\"] { %1 }").arg(css));
}

QFrame* usage_card(const BuiltTheme& theme, QWidget* parent) {
  auto* card = new QFrame(parent);
  usage_frame_style(card, usage_role(theme, ThemeSlot::MutedBackground, 0.35), theme_color(theme, ThemeSlot::Border),
                    0.75 * theme.font_size);
  return card;
}

QPushButton* usage_selector_button(const BuiltTheme& theme, UsageSelectorKind kind, const std::string& prefix,
                                   const std::string& english, bool selected, std::function<void()> choose,
                                   QWidget* parent) {
  auto* button = new QPushButton(usage_tr(english), parent);
  // Named after the English text, so a lookup such as "usage-r-7 days" works in every language.
  button->setObjectName(usage_q(prefix + english));
  button->setCheckable(true);
  button->setChecked(selected);
  button->setCursor(Qt::PointingHandCursor);
  button->setFlat(true);
  const bool range = kind == UsageSelectorKind::Range;
  const QColor fill = selected ? theme_color(theme, range ? ThemeSlot::RaisedBackground : ThemeSlot::WindowBackground)
                               : QColor(Qt::transparent);
  const QColor text = theme_color(theme, selected ? ThemeSlot::Text : ThemeSlot::MutedText);
  // The two-string arg() fills %1 and %2 in one pass, then each further call fills the lowest
  // marker left: weight, vertical padding, radius, hover colour. The calls must keep that order.
  button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; font-size: 12px; "
                                       "font-weight: %3; padding: %4px 9px; border: none; border-radius: %5px; }"
                                       "QPushButton:hover { color: %6; }")
                            .arg(css_color(fill), css_color(text))
                            .arg(selected ? 500 : 400)
                            .arg(range ? 3 : 2)
                            .arg(range ? 6 : 5)
                            .arg(css_color(theme_color(theme, ThemeSlot::Text))));
  // The handler is called unchecked, so `choose` must not be empty.
  QObject::connect(button, &QPushButton::clicked, button, [choose = std::move(choose)] { choose(); });
  return button;
}

void usage_button_style(QPushButton* button, const BuiltTheme& theme) {
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid %3; "
                                       "border-radius: %4px; padding: 4px 10px; text-align: left; }"
                                       "QPushButton:hover { background-color: %5; }")
                            .arg(css_color(theme_color(theme, ThemeSlot::RaisedBackground)),
                                 css_color(theme_color(theme, ThemeSlot::Text)),
                                 css_color(theme_color(theme, ThemeSlot::Border)))
                            .arg(theme.radius)
                            .arg(css_color(theme_color(theme, ThemeSlot::SecondaryBackground))));
}

void UsageClickFrame::set_on_click(std::function<void()> on_click) {
  on_click_ = std::move(on_click);
  setCursor(on_click_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void UsageClickFrame::mouseReleaseEvent(QMouseEvent* event) {
  // The release has to fall inside the frame, so dragging off before letting go cancels the click.
  if (on_click_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    auto handler = on_click_;  // the click may rebuild (and so retire) this frame
    handler();
    // The frame may be gone by now, so nothing here may touch it, the base class handler included.
    return;
  }
  QFrame::mouseReleaseEvent(event);
}

}  // namespace mirvane::desktop
