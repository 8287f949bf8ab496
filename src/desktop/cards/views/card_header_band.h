// The band across the top of a data card or its table: a fill and a 1 px
// line along its bottom edge. It looks like a style sheet rule of
// "background; border-bottom:1px solid" on a frame and, as that rule does,
// leaves its contents rectangle whole (the line is drawn under the bottom
// row of it), but paints itself: the rule would give each band, and every
// button in it, a style sheet to polish and look rules up in on each
// paint.
//
// UI thread only.
#pragma once

#include <QColor>
#include <QFrame>

namespace mirvane::desktop {

class CardHeaderBand : public QFrame {
  Q_OBJECT

 public:
  explicit CardHeaderBand(QWidget* parent = nullptr);

  // Either colour may be translucent; the line is drawn over the fill.
  void set_look(const QColor& background, const QColor& line);
  QColor background_color() const { return background_; }
  QColor line_color() const { return line_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor background_;
  QColor line_;
};

}  // namespace mirvane::desktop
