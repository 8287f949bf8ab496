// The cold-start benchmark's probe inside a Qt program: an application
// event filter that, once the first paint of a window it is told to watch
// has been handled, writes "painted <resident KiB>" on standard output
// and quits the application.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWidget>

#include "resident_memory.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

class PaintProbe : public QObject {
 public:
  // `watched`: whether a paint of this top-level window counts.
  explicit PaintProbe(std::function<bool(QWidget*)> watched) : watched_(std::move(watched)) {}

  bool eventFilter(QObject* object, QEvent* event) override {
    if (!seen_ && event->type() == QEvent::Paint && object->isWidgetType()) {
      QWidget* window = static_cast<QWidget*>(object)->window();
      if (watched_(window)) {
        seen_ = true;
        // Queued: runs once this paint (and the frame it belongs to) is done.
        QMetaObject::invokeMethod(
            qApp,
            [] {
              std::printf("painted %ld\n", resident_kib());
              std::fflush(stdout);
              QCoreApplication::exit(0);
            },
            Qt::QueuedConnection);
      }
    }
    return QObject::eventFilter(object, event);
  }

 private:
  std::function<bool(QWidget*)> watched_;
  bool seen_ = false;
};
