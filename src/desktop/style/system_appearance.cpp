/*
 * Asks the settings portal for the colour scheme over D-Bus and turns its answers into dark or
 * light. The constructor subscribes to the change signal and then sends one asynchronous read; the
 * reply and later signals both end in take(), which stores the preference and emits changed() only
 * when the result of dark() differs. With no stored preference, dark() looks at the application's
 * palette on each call.
 */
#include "desktop/style/system_appearance.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QPalette>

namespace mirvane::desktop {

namespace {

// These refer to heap strings that are never freed, so no destructor runs for them at exit.
const auto& kService = *new QString(QStringLiteral("org.freedesktop.portal.Desktop"));
const auto& kPath = *new QString(QStringLiteral("/org/freedesktop/portal/desktop"));
const auto& kInterface = *new QString(QStringLiteral("org.freedesktop.portal.Settings"));
const auto& kNamespace = *new QString(QStringLiteral("org.freedesktop.appearance"));
const auto& kKey = *new QString(QStringLiteral("color-scheme"));

// The portal's Read wraps the value in one variant more than its signal.
QVariant unwrap(QVariant v) {
  while (v.metaType() == QMetaType::fromType<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
  // A value Qt has not demarshalled yet is read out as a variant first, which may itself hold
  // further wrapping, hence the recursion.
  if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
    QDBusVariant inner;
    v.value<QDBusArgument>() >> inner;
    return unwrap(inner.variant());
  }
  return v;
}

}  // namespace

SystemAppearance::SystemAppearance(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
  if (!bus_.isConnected()) return;
  // Slots take D-Bus types by registered name.
  qRegisterMetaType<QDBusVariant>();
  // Subscribed before the read is sent, so a change made while the read is under way is still
  // heard.
  bus_.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
               SLOT(on_setting_changed(QString,QString,QDBusVariant)));
  QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
  read << kNamespace << kKey;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(read), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    QDBusPendingReply<QDBusVariant> reply = *w;
    if (reply.isError()) return;
    answered_ = true;
    take(reply.argumentAt(0));
  });
}

bool SystemAppearance::dark() const { return portal_dark_ ? *portal_dark_ : palette_is_dark(); }

void SystemAppearance::on_setting_changed(const QString& ns, const QString& key, const QDBusVariant& value) {
  if (ns == kNamespace && key == kKey) take(value.variant());
}

void SystemAppearance::take(const QVariant& scheme) {
  // Taken before the store: a first answer of 1 over a dark palette sets portal_dark_ but emits
  // nothing, as dark() was true already.
  const bool before = dark();
  const QVariant v = unwrap(scheme);
  bool ok = false;
  const uint code = v.toUInt(&ok);
  if (ok && code == 1)
    portal_dark_ = true;
  else if (ok && code == 2)
    portal_dark_ = false;
  else
    portal_dark_.reset();
  if (dark() != before) Q_EMIT changed();
}

bool palette_is_dark() {
  const QColor c = QGuiApplication::palette().color(QPalette::Active, QPalette::Window);
  return c.lightnessF() < 0.5;
}

}  // namespace mirvane::desktop
