/*
 * Talks to the file manager over D-Bus without blocking, and falls back to opening the parent
 * folder when there is no session bus or the call ends in an error.
 */
#include "desktop/conversation/reveal_file.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace mirvane::desktop {

void reveal_file(const QString& path) {
  const QUrl file = QUrl::fromLocalFile(path);
  const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    QDesktopServices::openUrl(folder);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{file.toString()} << QString();
  // The watcher has no parent, so its finished handler deletes it. A service that stays silent for
  // 5000 ms counts as an error, which opens the folder.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher* w) {
    if (QDBusPendingReply<>(*w).isError()) QDesktopServices::openUrl(folder);
    w->deleteLater();
  });
}

}  // namespace mirvane::desktop
