// The one 1.2 s loop that every animated avatar follows, so that avatars on
// screen move in step. It ticks only while some element listens.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace mirvane::desktop {

class AvatarClock : public QObject {
  Q_OBJECT

 public:
  AvatarClock();
  // The loop progress now, 0 to 1.
  double progress() const;
  // Each listener's tick connection counts; the timer runs while any exists.
  void add_listener();
  void remove_listener();
  bool running() const { return timer_.isActive(); }

 Q_SIGNALS:
  void tick(double t);

 private:
  QElapsedTimer elapsed_;
  QTimer timer_;
  int listeners_ = 0;
};

}  // namespace mirvane::desktop
