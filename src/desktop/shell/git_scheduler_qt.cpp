/*
 * Builds a scheduler from two functions: run does a job on a pool thread and queues its result to
 * the application's thread, after calls a function once a delay has passed.
 */
#include "desktop/shell/git_scheduler_qt.h"

#include "base/runtime.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace mirvane::desktop {

GitScheduler qt_git_scheduler() {
  GitScheduler s;
  s.run = [](std::function<GitFacts()> job, std::function<void(GitFacts)> done) {
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    // The facts sit in a shared_ptr so the queued lambda can move them out without being mutable.
    base::agent_runtime().spawn_blocking([job = std::move(job), done = std::move(done), app]() mutable {
      auto facts = std::make_shared<GitFacts>(job());
      if (!app) return;
      QMetaObject::invokeMethod(
          app.data(), [done = std::move(done), facts] { done(std::move(*facts)); }, Qt::QueuedConnection);
    });
  };
  s.after = [](std::chrono::milliseconds delay, std::function<void()> fn) {
    QTimer::singleShot(delay, QCoreApplication::instance(), std::move(fn));
  };
  return s;
}

}  // namespace mirvane::desktop
