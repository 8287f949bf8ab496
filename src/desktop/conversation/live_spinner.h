// The small turning circle beside a live thinking or running tool row. It
// turns only while shown.
#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace mirvane::desktop {

class LiveSpinner : public QWidget {
 public:
  // `picture`: the circle, drawn at the widget's size.
  LiveSpinner(QPixmap picture, int px, QWidget* parent);
  bool turning() const { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QPixmap picture_;
  QTimer timer_;
  int angle_ = 0;
};

}  // namespace mirvane::desktop
