// Small builders that give the desktop's buttons, tooltips and popup-menu
// rows one look.
#pragma once

#include "desktop/kit/kit_context.h"
#include "desktop/theme/theme_build.h"

#include <QAbstractButton>
#include <QWidget>

#include <string_view>

namespace mirvane::desktop {

// One line of text that may shrink to nothing and then ends in "…".
class ElidedText : public QWidget {
  Q_OBJECT

 public:
  explicit ElidedText(const QString& text, QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  // What is painted at the current width.
  QString shown_text() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

// Puts `text` on the button as a child ElidedText after its other children
// (so an icon added first precedes it), and as its tooltip and accessible
// name; the button's own text stays empty. Returns the button.
QAbstractButton* style_button_label(QAbstractButton* button, std::string_view text);

// A wrapper of fixed size around `element` whose objectName is
// "button-tooltip:" + text. It takes ownership of `element`.
QWidget* style_tooltip_text(QWidget* element, std::string_view text);

// The button with its tooltip set to `tooltip`, in the wrapper of
// style_tooltip_text.
QWidget* app_tooltip_button(QAbstractButton* button, std::string_view tooltip);

// The content of one popup-menu row ("menu-item-label", the label also its
// accessible name, growing to the row's width): the label alone; the kit
// icon `icon` (8/7 rem square) then the label; or the label then a badge in
// the theme's secondary background and muted text colours.
QWidget* menu_item_label(std::string_view label);
QWidget* menu_item_icon_label(KitContext& kit, std::string_view label, std::string_view icon,
                              const BuiltTheme& theme);
QWidget* menu_item_badge_label(std::string_view label, std::string_view badge,
                               const BuiltTheme& theme);

QString qstr(std::string_view s);

}  // namespace mirvane::desktop
