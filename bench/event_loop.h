// The Qt benchmarks' waits on the event loop and their count of paints.
// UI thread only.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

#include <functional>

// Turns the event loop until `done` answers true or `limit_ms` have gone.
inline void turn_loop_until(const std::function<bool()>& done, qint64 limit_ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < limit_ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Counts the paint events of the objects it is installed on as an event
// filter; filters nothing.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};
