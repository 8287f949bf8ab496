// The push button of the cards: a rounded panel (1 px border, 6 px
// corners unless set otherwise) with its contents inset by its padding
// (3 px above and below and 8 px at the sides unless set otherwise) inside
// the border, the label and its icon in the button's row
// (kit/style_helpers.h) or a row of its own (a choice's option), and an
// icon-only button's icon in the middle. It looks like a per-button style
// sheet rule of
//   QPushButton{color; background; border:1px solid; border-radius;
//               padding} QPushButton:disabled{color}
// and measures itself the same way, but paints its panel through a
// CardBoxPainter: a transcript makes and paints many of them, and a style
// sheet on each costs every button its own polish and a rule look-up on
// each paint. As with the rule, hovering, pressing and the keyboard's
// focus leave the picture as it is, and an icon-only button's icon is not
// shifted while held down. Like the rule's colours (which Qt does not hand
// down to a widget's children), the panel leaves the palette alone: the
// label in the row is drawn in its own palette's text colours
// (card_button gives it the look's).
//
// UI thread only.
#pragma once

#include "desktop/cards/views/card_box_painter.h"

#include <QColor>
#include <QMargins>
#include <QPushButton>

#include <optional>

namespace mirvane::desktop {

class CardButton : public QPushButton {
  Q_OBJECT

 public:
  explicit CardButton(QWidget* parent = nullptr);

  // The panel's fill and border (either may be transparent), the corners'
  // radius and the padding inside the border.
  void set_panel(const QColor& background, const QColor& border, int radius = 6,
                 const QMargins& padding = QMargins(8, 3, 8, 3));
  QColor background_color() const { return panel_.background_color(); }
  QColor border_color() const { return panel_.border_color(); }

  // A push button's size hint does not count the contents laid out in its
  // row: the button is made at least as wide as that row (so a short label
  // shows whole), at most `most` pixels (a longer one, an agent's text, may
  // still be cut where room is short). Kept as the row's needs change, as
  // when the window's font reaches the label after the button is made.
  void fit_to_row(int most);

  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  CardBoxPainter panel_;
  // The border and the padding: the contents' inset from each side.
  QMargins inset_{9, 4, 9, 4};
  // The widest fit_to_row may make the button; none: not fitted.
  std::optional<int> row_most_;
  void apply_row_width();
};

}  // namespace mirvane::desktop
