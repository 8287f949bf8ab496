// Test support: pictures of what a widget test shows. When MIRVANE_SHOTS
// names a folder, `save_shot` writes the top-level window of a widget there
// as <name>.png, drawn as the test left it; otherwise it does nothing. For
// looking at the desktop's states (the tests' own checks do not read the
// pictures).
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace mirvane::testing {

inline void save_shot(QWidget* widget, const std::string& name) {
  const char* dir = std::getenv("MIRVANE_SHOTS");
  if (dir == nullptr || *dir == '\0' || widget == nullptr) return;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // Layouts settle over a few turns of the event loop (deferred shows,
  // then the lists' relayouts).
  for (int i = 0; i < 10; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  const std::filesystem::path file = std::filesystem::path(dir) / (name + ".png");
  widget->window()->grab().save(QString::fromStdString(file.string()), "PNG");
}

}  // namespace mirvane::testing
