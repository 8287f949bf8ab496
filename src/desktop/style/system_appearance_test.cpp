/*
 * Runs SystemAppearance against a settings portal served by this same process over a private
 * dbus-daemon, and follows the result into the palettes that ThemedWindows sets. The fixture opens
 * two named connections to that daemon: one exports the portal object and owns its service name,
 * the other is the client's. Both ends depend on the event loop, so the tests wait with
 * QTest::qWaitFor(), which keeps it running.
 */
#include "desktop/style/system_appearance.h"

#include "desktop/style/window_style.h"
#include "offscreen_app.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>

namespace mirvane::desktop {
namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

// A private session bus of its own dbus-daemon.
class PrivateBus {
 public:
  PrivateBus() {
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!daemon_.waitForStarted(30000)) return;
    // Waits until a whole line is there, as the address may arrive in pieces. If the daemon prints
    // nothing before it exits or 30 seconds pass, the address stays empty and SetUp() fails.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(30000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateBus() {
    daemon_.kill();
    daemon_.waitForFinished(30000);
  }
  const QString& address() const { return address_; }

 private:
  QProcess daemon_;
  QString address_;
};

// The portal's settings interface, answering `color-scheme` the way the
// real portal does: Read wraps the value in two variants.
class PortalStandIn : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public:
  explicit PortalStandIn(QDBusConnection bus) : bus_(std::move(bus)) {}
  uint scheme = 1;
  int reads = 0;

  // Stores the value for later reads, then signals it wrapped in one variant, where Read() uses
  // two.
  void change(uint to) {
    scheme = to;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, "SettingChanged");
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
           << QVariant::fromValue(QDBusVariant(scheme));
    bus_.send(signal);
  }

 public Q_SLOTS:
  QDBusVariant Read(const QString& ns, const QString& key) {
    ++reads;
    if (ns != "org.freedesktop.appearance" || key != "color-scheme") return QDBusVariant(QVariant(0u));
    return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
  }

 private:
  QDBusConnection bus_;
};

class Portal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus.address().isEmpty());
    ASSERT_TRUE(portal_bus.isConnected());
    ASSERT_TRUE(portal_bus.registerObject(kPath, &portal, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(portal_bus.registerService("org.freedesktop.portal.Desktop"));
  }
  void TearDown() override {
    // Named connections outlive their handles; the next test's bus is new.
    QDBusConnection::disconnectFromBus("portal");
    QDBusConnection::disconnectFromBus("client");
  }

  // The order matters: the application comes first, the connections need the bus's address, and
  // `portal` sends through portal_bus. Destruction runs in reverse.
  testing::OffscreenApp app;
  PrivateBus bus;
  QDBusConnection portal_bus = QDBusConnection::connectToBus(bus.address(), "portal");
  QDBusConnection client_bus = QDBusConnection::connectToBus(bus.address(), "client");
  PortalStandIn portal{portal_bus};
};

TEST_F(Portal, DarkFromThePortalAndFollowed) {
  SystemAppearance appearance(client_bus);
  ThemedWindows windows(appearance);
  // ThemedWindows does not listen to the appearance itself; this connection turns changed() into
  // new palettes.
  QObject::connect(&appearance, &SystemAppearance::changed, [&] { windows.reapply(); });
  QWidget window;
  windows.apply_window_theme(&window, "system");
  ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.portal_dark().has_value(); }, 60000));
  EXPECT_TRUE(appearance.dark());
  // One read is sent per SystemAppearance; the changes below arrive by signal alone.
  EXPECT_EQ(portal.reads, 1);
  EXPECT_EQ(window.palette().color(QPalette::Window).name(), "#18181b");

  portal.change(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !appearance.dark(); }, 60000));
  EXPECT_EQ(window.palette().color(QPalette::Window).name(), "#ffffff");
  // A named theme does not follow the system.
  windows.apply_window_theme(&window, "gruvbox");
  portal.change(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.dark(); }, 60000));
  // The same reapply() ran for this change, but it asked for the window's own theme again.
  EXPECT_EQ(window.palette().color(QPalette::Window).name(), "#282828");
}

TEST_F(Portal, NoPreferenceLeavesItToThePalette) {
  portal.scheme = 0;
  SystemAppearance appearance(client_bus);
  // Waits for the answer itself, because a scheme of 0 leaves portal_dark() empty, just as it is
  // before any reply.
  ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.portal_answered(); }, 60000));
  EXPECT_FALSE(appearance.portal_dark().has_value());
  EXPECT_EQ(appearance.dark(), palette_is_dark());
  // The same without any portal on the bus.
  portal_bus.unregisterService("org.freedesktop.portal.Desktop");
  // No wait is needed: an error reply leaves the preference empty, as does a reply still to come.
  SystemAppearance alone(client_bus);
  EXPECT_EQ(alone.dark(), palette_is_dark());
}

}  // namespace
}  // namespace mirvane::desktop

#include "system_appearance_test.moc"
