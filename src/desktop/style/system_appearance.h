// Whether the system asks for a dark appearance: the desktop portal's
// `org.freedesktop.appearance` `color-scheme` on the session bus (1 dark,
// 2 light), followed when it changes; without a portal answer (no bus, no
// portal, "no preference") the default palette's window lightness decides,
// and a light one means light.
//
// UI thread only. The portal is asked without blocking: until it answers,
// the palette decides.
#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include <optional>

namespace mirvane::desktop {

class SystemAppearance : public QObject {
  Q_OBJECT
 public:
  explicit SystemAppearance(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  bool dark() const;
  // What the portal said: dark, light, or none (no answer, no preference).
  std::optional<bool> portal_dark() const { return portal_dark_; }
  // Whether the portal has answered the first read.
  bool portal_answered() const { return answered_; }

 Q_SIGNALS:
  void changed();

 private Q_SLOTS:
  void on_setting_changed(const QString& ns, const QString& key, const QDBusVariant& value);

 private:
  void take(const QVariant& scheme);

  QDBusConnection bus_;
  std::optional<bool> portal_dark_;
  bool answered_ = false;
};

// The appearance the default palette shows: dark when its window colour's
// lightness is below one half.
bool palette_is_dark();

}  // namespace mirvane::desktop
