// The stale-context notice ("stale-notice"): the warning that a long
// conversation's prompt cache has expired, with "Start a new thread"
// ("stale-new-thread") and "Continue here" ("stale-continue").
#pragma once

#include <QWidget>

#include <cstdint>

class QLabel;

namespace mirvane::desktop {

class StaleNotice : public QWidget {
  Q_OBJECT
 public:
  explicit StaleNotice(QWidget* parent = nullptr);
  void show_tokens(uint64_t tokens);

 protected:
  void showEvent(QShowEvent* event) override;

 Q_SIGNALS:
  void new_thread();
  void continue_here();

 private:
  QLabel* icon_ = nullptr;
  QLabel* text_ = nullptr;
  uint64_t tokens_ = 0;
};

}  // namespace mirvane::desktop
