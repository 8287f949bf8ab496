// A main window of the desktop: for now the mirror's threads by title.
#pragma once

#include "desktop/hub/hub.h"

#include <QMainWindow>

#include <memory>

class QListWidget;

namespace mirvane::desktop {

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(std::shared_ptr<Hub> hub, QWidget* parent = nullptr);
  ~MainWindow() override;

 private:
  void refresh();

  std::shared_ptr<Hub> hub_;
  uint64_t subscription_ = 0;
  QListWidget* threads_ = nullptr;
};

}  // namespace mirvane::desktop
