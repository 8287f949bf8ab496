// The floor of the desktop's cold-start benchmark: the smallest Qt Widgets
// program that shows a window. At its first painted frame it writes
// "painted <resident KiB>" on standard output and ends.
#include "paint_probe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  PaintProbe probe([](QWidget*) { return true; });
  app.installEventFilter(&probe);
  QWidget window;
  window.resize(1200, 800);
  window.show();
  return app.exec();
}
