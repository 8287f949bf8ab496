// What the card widgets share: colours by role from the theme, plain-text
// labels in the card text sizes, buttons named by their control id, the
// frame of the data cards (table, chart, map) and the "Copied" duration.
#pragma once

#include "desktop/cards/views/card_box.h"
#include "desktop/kit/kit_context.h"
#include "desktop/kit/style_helpers.h"
#include "desktop/theme/theme_build.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QHBoxLayout>
#include <QStringView>
#include <QVBoxLayout>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

// How long a copy button shows "Copied".
inline constexpr std::chrono::milliseconds kCardCopiedFor{1400};

enum class CardRole : std::uint8_t {
  foreground,
  muted_foreground,
  border,
  accent,
  card_background,
  muted_background,
  success,
  danger,
};

// The role's colour with its alpha scaled by `alpha` (0..1).
QColor card_color(const BuiltTheme& theme, CardRole role, double alpha = 1.0);
QString card_css(const BuiltTheme& theme, CardRole role, double alpha = 1.0);

// A fixed English label in the current language.
QString card_tr(std::string_view english);

// "name-number": the object name of a card control.
QString card_object_name(std::string_view name, std::uint64_t number);

// Text sizes, in rem of the theme's font size.
inline constexpr double kRem = 1.0;
inline constexpr double kSmall = 0.85;
inline constexpr double kTiny = 0.78;

// A label that shows `text` as plain text (never markup), wrapping, that
// the mouse selects (a `SelectableLabel`).
QLabel* card_label(const BuiltTheme& theme, const QString& text, double rem, int weight, CardRole role,
                   QWidget* parent);

enum class ButtonLook : std::uint8_t { plain, primary, ghost, outline };

// A small kit button (a CardButton, painted in `look`): object name
// "name-number", an optional kit icon and the label in the look's text
// colour (the label already in the user's language; empty for an
// icon-only button).
QPushButton* card_button(KitContext& kit, const BuiltTheme& theme, std::string_view name,
                         std::uint64_t number, const QString& label, std::string_view icon,
                         ButtonLook look, QWidget* parent);

// A kit icon `px` logical pixels square in the role's colour.
QLabel* card_icon(KitContext& kit, const BuiltTheme& theme, std::string_view icon, int px,
                  CardRole role, QWidget* parent);

// The rounded box of a card: padding, radius 0.75 rem, 1 px border.
void style_card_box(CardBox* box, const BuiltTheme& theme, CardRole border, double border_alpha,
                    CardRole background, double background_alpha, int padding);

// The frame of table, chart and map cards: a header with the title column
// on the left and the buttons on the right, and the body below.
struct DataCardFrame {
  QFrame* card = nullptr;
  QVBoxLayout* titles = nullptr;   // the title line, then the second line
  QHBoxLayout* buttons = nullptr;  // the view's buttons
  QVBoxLayout* body = nullptr;
};
DataCardFrame data_card_frame(const BuiltTheme& theme, QWidget* parent);

// A masked input's trailing toggle ("card-reveal") that shows its text.
void add_reveal_toggle(KitContext& kit, const BuiltTheme& theme, QLineEdit* input);

// The notice of an answer the thread refused while its agent works.
QLabel* busy_notice(const BuiltTheme& theme, QWidget* parent);

// A field's label line: `label`, a red "*" when `required`, then room.
QHBoxLayout* field_label_row(const BuiltTheme& theme, const QString& label, bool required, QWidget* parent);

// What a card with inputs shows under its fields: `error` as a label named
// `error_name` (returned; null when there is none), then the busy notice
// when `refused`.
QLabel* add_answer_notes(QVBoxLayout* col, const BuiltTheme& theme, const std::optional<std::string>& error,
                         QStringView error_name, bool refused, QWidget* parent);

}  // namespace mirvane::desktop
