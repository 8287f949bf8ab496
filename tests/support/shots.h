// Test support: pictures of what a widget test shows. When MIRVANE_SHOTS
// names a folder, `save_shot` writes the top-level window of a widget there
// as <name>.png, drawn as the test left it; otherwise it does nothing. For
// looking at the desktop's states (the tests' own checks do not read the
// pictures).
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace mirvane::testing {

// The file <name>.png in MIRVANE_SHOTS, its folder made; empty when no
// pictures are asked for.
inline std::filesystem::path shot_file(const std::string& name) {
  const char* dir = std::getenv("MIRVANE_SHOTS");
  if (dir == nullptr || *dir == '\0') return {};
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return std::filesystem::path(dir) / (name + ".png");
}

// Layouts settle over a few turns of the event loop (deferred shows, then
// the lists' relayouts).
inline void settle_for_shot() {
  for (int i = 0; i < 10; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

inline void save_shot(QWidget* widget, const std::string& name) {
  const std::filesystem::path file = shot_file(name);
  if (file.empty() || widget == nullptr) return;
  settle_for_shot();
  widget->window()->grab().save(QString::fromStdString(file.string()), "PNG");
}

// Like save_shot, with `popup` (a menu open over the window, a window of
// its own) drawn where it stands on the screen.
inline void save_shot_with_popup(QWidget* widget, QWidget* popup, const std::string& name) {
  const std::filesystem::path file = shot_file(name);
  if (file.empty() || widget == nullptr || popup == nullptr) return;
  settle_for_shot();
  QWidget* window = widget->window();
  QPixmap picture = window->grab();
  {
    QPainter painter(&picture);
    painter.drawPixmap(popup->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0)), popup->grab());
  }
  picture.save(QString::fromStdString(file.string()), "PNG");
}

}  // namespace mirvane::testing
