// A label of plain text painted from a kept picture of its last paint
// while nothing it draws changed (kit/label_picture.h), made on the solid
// colour it stands on; it looks, measures and behaves as the QLabel it is.
// UI thread only, like any widget.
#pragma once

#include <QColor>
#include <QLabel>

namespace mirvane::desktop {

class LabelPicture;

class PictureLabel : public QLabel {
 public:
  // `background`: the solid colour under the whole label (an invalid or
  // translucent one paints it directly, as a QLabel).
  PictureLabel(const QString& text, QColor background, QWidget* parent = nullptr);

  // The widget whose background fills everything under the label, read
  // again at each paint, in place of the colour; null: none (the colour set
  // last stays). Not owned.
  void set_picture_ground(QWidget* ground);

  // Whether the next paint comes from the kept picture (for tests).
  bool picture_valid() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  LabelPicture* picture_;
};

}  // namespace mirvane::desktop
