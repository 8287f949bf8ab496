// A divider between two columns of the main window: dragging it hands the
// pointer's x within the panels row to `moved`.
#pragma once

#include <QWidget>

namespace mirvane::desktop {

class PanelDividerHandle : public QWidget {
  Q_OBJECT

 public:
  PanelDividerHandle(const char* id, QWidget* row, QWidget* parent);

 Q_SIGNALS:
  // The pointer's x from the row's left edge, at the press and each move.
  void moved(float x);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* row_;
};

}  // namespace mirvane::desktop
