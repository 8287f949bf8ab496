/*
 * Builds the widget for a turn's error, either as a one-line card or as a box with buttons below
 * the text. error_row trims the text to see whether the turn was only interrupted, then hands over
 * to one of the two builders. Both take their switch button from the same helper and give it a
 * name of their own.
 */
#include "desktop/conversation/error_row.h"

#include "desktop/conversation/transcript_widgets.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "desktop/conversation/tool_text.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/style/window_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirvane::desktop {

using namespace transcript_widgets;

namespace {

// Leaves the object name to the caller, since card and box name it differently. The callback is
// copied into the handler; if it is not set, a click does nothing.
QPushButton* switch_button(const RowBuild& b, QWidget* parent) {
  auto* button = new QPushButton(q(core::i18n_translate("Switch agent and model")), parent);
  if (b.take_keys) b.take_keys(button);
  QObject::connect(button, &QPushButton::clicked, button, [on_click = b.switch_model] {
    if (on_click) on_click();
  });
  return button;
}

QWidget* error_card(const RowBuild& b, std::string_view trimmed, bool offer, QWidget* parent) {
  QWidget* w = card_frame(parent);
  w->setProperty("card", "error");
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(12, 9, 12, 9);
  row->setSpacing(8);
  row->addWidget(row_icon_label(b, "circle-alert", QColor(0xdc, 0x26, 0x26), w), 0, Qt::AlignTop);
  QLabel* message = plain(q(turn_status_text(trimmed)), w);
  message->setObjectName("error-text");
  row->addWidget(message, 1);
  if (offer) {
    QPushButton* button = switch_button(b, w);
    button->setObjectName("err-switch-model");
    // Without this, Enter in a dialog could press the button.
    button->setAutoDefault(false);
    row->addWidget(button);
  }
  return w;
}

QWidget* error_box(const RowBuild& b, std::string_view text, bool interrupted, const ErrorRowLook& look,
                   QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* col = new QVBoxLayout(box);
  col->setSpacing(8);
  box->setObjectName(look.prefix + "-box-" + look.key);
  col->setContentsMargins(14, 10, 14, 10);
  // The text takes the row's width (a wrapped label aligned in its column
  // would be laid out at its narrowest); the buttons keep their own.
  auto* err = new QLabel(box);
  err->setTextFormat(Qt::PlainText);
  // The text goes to the translation as it came, untrimmed; the card gets the trimmed one.
  err->setText(q(core::i18n_translate_owned(text)));
  err->setWordWrap(true);
  err->setTextInteractionFlags(Qt::TextSelectableByMouse);
  err->setObjectName(look.prefix + "-" + look.key);
  // The theme's danger colour; without a theme a red that reads on the
  // palette's light and dark bases (the palette's bright text is white).
  QPalette colours = err->palette();
  const BuiltTheme* theme = theme_of(b.view);
  colours.setColor(QPalette::WindowText, theme ? theme_color(*theme, ThemeSlot::Danger) : QColor(0xdc, 0x26, 0x26));
  err->setPalette(colours);
  col->addWidget(err);
  if (!interrupted && look.action) {
    auto* button = new QPushButton(look.action_text, box);
    button->setObjectName(look.prefix + "-" + look.action_name + "-" + look.key);
    if (b.take_keys) b.take_keys(button);
    // Needs no check for an empty callback, as the button exists only when `look.action` is set.
    QObject::connect(button, &QPushButton::clicked, button, [on_click = look.action] { on_click(); });
    col->addWidget(button, 0, Qt::AlignLeft);
  }
  if (!interrupted && look.switch_model) {
    QPushButton* button = switch_button(b, box);
    button->setObjectName(look.prefix + "-switch-model-" + look.key);
    col->addWidget(button, 0, Qt::AlignLeft);
  }
  return box;
}

}  // namespace

QWidget* error_row(const RowBuild& b, std::string_view text, QWidget* parent, const ErrorRowLook& look) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  // The whole trimmed text must match, in this spelling: "Interrupted" with a line break after it
  // counts, "Interrupted by user" does not and keeps its buttons.
  const bool interrupted = trimmed == "Interrupted";
  if (look.style == ErrorRowLook::Style::Box) return error_box(b, text, interrupted, look, parent);
  return error_card(b, trimmed, !interrupted && look.switch_model, parent);
}

}  // namespace mirvane::desktop
