// The pieces the usage panel's sections share: translated and plain texts,
// label and card builders in the theme's colours, the segmented selector
// button and a frame that reacts to clicks.
#pragma once

#include "desktop/theme/theme_build.h"
#include "desktop/usage/usage_figures.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include <functional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

// The translation of a fixed text.
QString usage_tr(std::string_view text);
QString usage_q(const std::string& text);

// A theme colour, optionally at an opacity (multiplying its alpha).
QColor usage_role(const BuiltTheme& theme, ThemeSlot slot, double opacity = 1.0);

// The danger, warning or success colour of a quota tone.
QColor usage_tone_color(const BuiltTheme& theme, UsageTone tone, double opacity = 1.0);

struct UsageTextStyle {
  double px = 13;
  int weight = 400;
  QColor color;
  bool mono = false;
};
// A label that shows `text` as it is (never as markup).
QLabel* usage_label(const QString& text, const UsageTextStyle& style, QWidget* parent = nullptr);

// The kit's one-line text in that style, cut with an ellipsis when narrower
// than its text.
QWidget* usage_elided_label(const QString& text, const UsageTextStyle& style, QWidget* parent = nullptr);

// The panel's card frame: rounded, a 1-px border, the muted surface at 35%.
QFrame* usage_card(const BuiltTheme& theme, QWidget* parent = nullptr);
// A frame with rounded corners, a background and an optional border.
void usage_frame_style(QFrame* frame, const QColor& background, const QColor& border, double radius);

enum class UsageSelectorKind : uint8_t { Range, Segment };
// One button of a segmented selector: objectName prefix + English label,
// the translated label as text; `choose` runs on click.
QPushButton* usage_selector_button(const BuiltTheme& theme, UsageSelectorKind kind, const std::string& prefix,
                                   const std::string& english, bool selected, std::function<void()> choose,
                                   QWidget* parent = nullptr);

// A kit-style push button in the theme's colours (the scope picker, "Refresh").
void usage_button_style(QPushButton* button, const BuiltTheme& theme);

// A frame that calls its handler on a left click, when it has one.
class UsageClickFrame : public QFrame {
 public:
  explicit UsageClickFrame(QWidget* parent = nullptr) : QFrame(parent) {}
  void set_on_click(std::function<void()> on_click);
  bool clickable() const { return static_cast<bool>(on_click_); }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> on_click_;
};

// The theme's monospace family.
QString usage_mono_family();

}  // namespace mirvane::desktop
