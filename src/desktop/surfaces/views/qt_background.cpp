/*
 * Runs each job on the runtime's blocking pool and posts the step it returns to the application's
 * event loop; a job that returns an empty step posts nothing.
 */
#include "desktop/surfaces/views/qt_background.h"

#include "base/runtime.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace mirvane::desktop {

SurfaceBackground qt_surface_background() {
  return [](std::function<UiStep()> job) {
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    base::agent_runtime().spawn_blocking([job = std::move(job), app]() mutable {
      UiStep step = job();
      if (!app || !step) return;
      QMetaObject::invokeMethod(app.data(), std::move(step), Qt::QueuedConnection);
    });
  };
}

}  // namespace mirvane::desktop
