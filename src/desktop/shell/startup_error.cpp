#include "desktop/shell/startup_error.h"

#include "base/diag.h"
#include "core/model/db/settings_keys.h"
#include "desktop/shell/qt_messages.h"
#include "desktop/style/system_appearance.h"
#include "desktop/style/window_style.h"
#include "desktop/theme/theme_build.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace mirvane::desktop {

std::unique_ptr<QWidget> show_startup_error(const std::string& message) {
  // The theme chosen in Settings, read from the file without the service
  // (which may be what failed); "system" in the appearance the default
  // palette shows.
  const BuiltTheme theme =
      build_theme(core::db_read_theme_read_only().value_or("system"), palette_is_dark(), Typography{});
  auto window = std::make_unique<QWidget>();
  window->setPalette(theme_palette(theme));
  window->setFont(theme_font(theme));
  window->setObjectName("startup_error_window");
  window->setWindowTitle("Mirvane");
  window->resize(480, 280);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(240, 140));
  }
  window->show();
  window->raise();
  window->activateWindow();
  // Not translated: the start failed before the language was set.
  auto* box = new QMessageBox(QMessageBox::Critical, "Mirvane", "Mirvane", QMessageBox::NoButton,
                              window.get());
  box->setObjectName("startup_error_prompt");
  // A window of its own, which Qt leaves out of its parent's palette.
  box->setPalette(window->palette());
  box->setFont(window->font());
  box->setInformativeText(QString::fromStdString(message));
  QPushButton* ok = box->addButton("OK", QMessageBox::AcceptRole);
  ok->setObjectName("startup_error_ok");
  box->setWindowModality(Qt::WindowModal);
  // The prompt after its window: raised and active above it.
  box->open();
  box->raise();
  box->activateWindow();
  return window;
}

void desktop_report_error(const std::string& message) {
  base::tell(message);
  install_qt_message_handler("could not show the startup error");
  // The application of a start that failed after making it, else one of
  // its own.
  int argc = 1;
  char name[] = "mirvane";
  char* argv[] = {name, nullptr};
  std::optional<QApplication> own;
  if (!qApp) own.emplace(argc, argv);
  std::unique_ptr<QWidget> window = show_startup_error(message);
  // Every way the prompt or the window ends ends the process.
  if (auto* box = window->findChild<QMessageBox*>("startup_error_prompt"))
    QObject::connect(box, &QMessageBox::finished, [] { std::exit(1); });
  QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [] { std::exit(1); });
  QApplication::exec();
  std::exit(1);
}

}  // namespace mirvane::desktop
