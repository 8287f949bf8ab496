// Pairing requests in the window, with three real `mirvane serve` of one
// machine in a network namespace (net_namespace.h): the desktop is b's. A
// device asking b with b's code shows in b's window at once, with no page
// of Settings open, and Accept there pairs them; both homes took the host
// name, and each lists the other under a name of its own. A device that
// gave up its pairing before the user accepted gets no "connected" but an
// error saying so, and is not kept.
#include "base/base64.h"
#include "base/codec/parse.h"
#include "desktop/shell/pairing_request_bar.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "net_namespace.h"
#include "peer_pairing.h"
#include "platform/host_name.h"
#include "platform/process.h"
#include "shots.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <thread>

namespace mirvane::desktop {
namespace {

using testing::ChildEnv;
using testing::ChildRun;
using testing::run_mirvane;
using testing::ui_eventually;

// The first line of `mirvane invite` on `env`'s device: its code.
std::string invite_code(const ChildEnv& env) {
  ChildRun invite = run_mirvane({"invite"}, env);
  EXPECT_EQ(invite.code, 0) << invite.err;
  return invite.out.substr(0, invite.out.find('\n'));
}

// The public key an invitation code names.
std::string code_key(const std::string& code) {
  const auto body = base::base64url_decode(code.substr(code.find('.') + 1));
  if (!body) return {};
  auto v = base::codec::parse_value(*body);
  const base::codec::Value* pk = v.ok() && v->is_object() ? v->find("pk") : nullptr;
  return pk && pk->is_string() ? pk->as_string() : std::string();
}

bool bar_asks(PairingRequestBar* bar, const std::string& name) {
  auto* text = bar->findChild<QLabel*>("pairing-request-text");
  return bar->isVisible() && text &&
         text->text() == QString::fromStdString(name + " asks to connect to this device");
}

TEST(PairingRequestWindow, InNamespace) {
  if (!testing::in_net_namespace()) GTEST_SKIP() << "runs inside the namespace test below";
  testing::net_namespace_lo_up();
  testing::TempHome a, c;
  // Made last, this home is the process's: the desktop below is b's.
  testing::TempHome b;
  const auto bin = testing::tailscale_stand_in(b.root());
  const ChildEnv env_a = testing::peer_device_env(a, bin), env_b = testing::peer_device_env(b, bin),
                 env_c = testing::peer_device_env(c, bin);
  testing::ServeChild serve_a(a, env_a), serve_c(c, env_c), serve_b(b, env_b);
  ASSERT_TRUE(serve_a.wait_ready()) << serve_a.err();
  ASSERT_TRUE(serve_c.wait_ready()) << serve_c.err();
  ASSERT_TRUE(attached_to(serve_b));
  const std::string host = platform::host_name().value_or("device");

  ServeApp app;
  ServeDesktop d;
  MainWindow* window = d.window();
  window->resize(1100, 700);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 60000));
  PairingRequestBar* bar = window->workspace()->pairing_request_bar();
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->isVisible());

  // a asks with b's code: the request shows in b's window by itself, with
  // the security code `mirvane requests` shows there.
  ChildRun paired;
  const std::string code = invite_code(env_b);
  std::thread pairing([&] { paired = run_mirvane({"pair", code}, env_a); });
  ASSERT_TRUE(ui_eventually([&] { return bar_asks(bar, host); }, std::chrono::seconds(60)))
      << serve_b.err() << serve_a.err();
  const std::string listed = run_mirvane({"requests"}, env_b).out;
  ASSERT_TRUE(bar->shown());
  EXPECT_NE(listed.find("code " + bar->shown()->code), std::string::npos) << listed;
  EXPECT_TRUE(bar->findChild<QLabel*>("pairing-request-code")->text().contains(
      QString::fromStdString(bar->shown()->code)));
  testing::save_shot(window, "pairing-request-bar");
  QTest::mouseClick(bar->findChild<QPushButton*>("pairing-request-accept"), Qt::LeftButton);
  ASSERT_TRUE(ui_eventually([&] { return !bar->isVisible(); }, std::chrono::seconds(60)));
  pairing.join();
  EXPECT_EQ(paired.code, 0) << paired.err;
  EXPECT_NE(paired.out.find("it can reach this machine now"), std::string::npos) << paired.out;

  // Both homes are named after the host: each lists itself by that name
  // and the other as "<host> (2)", online.
  for (const ChildEnv* env : {&env_a, &env_b}) {
    std::string devices;
    EXPECT_TRUE(testing::poll_until([&] {
      devices = run_mirvane({"devices"}, *env).out;
      return devices.find(host + " (2) (online") != std::string::npos;
    })) << devices;
    EXPECT_NE(devices.find("This device: " + host + "\n"), std::string::npos) << devices;
  }

  // c asks, then gives up before the user here answers (as closing its
  // connect panel does): Accept in the window says so, and b keeps nothing
  // of c.
  const std::string code_b = invite_code(env_b);
  platform::ProcessSetup asking;
  asking.argv = {MIRVANE_EXE, "pair", code_b};
  for (const auto& [k, v] : env_c) asking.env[k] = v;
  auto child = platform::spawn_piped(
      asking, {platform::StdioMode::null, platform::StdioMode::null, platform::StdioMode::null});
  ASSERT_TRUE(child.ok()) << child.error().full();
  ASSERT_TRUE(ui_eventually([&] { return bar_asks(bar, host + " (3)") || bar_asks(bar, host); },
                            std::chrono::seconds(60)))
      << serve_b.err() << serve_c.err();
  ::kill(child->pid, SIGKILL);
  (void)platform::wait_child(child->pid);
  ChildRun unpaired = run_mirvane({"device", "unpair", code_key(code_b)}, env_c);
  ASSERT_EQ(unpaired.code, 0) << unpaired.out << unpaired.err;
  QTest::mouseClick(bar->findChild<QPushButton*>("pairing-request-accept"), Qt::LeftButton);
  auto* said = bar->findChild<QLabel*>("pairing-request-code");
  ASSERT_TRUE(ui_eventually([&] { return said->text().contains("is no longer waiting for this pairing"); },
                            std::chrono::seconds(60)))
      << said->text().toStdString() << serve_b.err();
  testing::save_shot(window, "pairing-request-given-up");
  const std::string devices_b = run_mirvane({"devices"}, env_b).out;
  EXPECT_EQ(devices_b.find(host + " (3)"), std::string::npos) << devices_b;
  QTest::mouseClick(bar->findChild<QPushButton*>("pairing-request-decline"), Qt::LeftButton);
  EXPECT_TRUE(ui_eventually([&] { return !bar->isVisible(); }));
}

// Runs the test above in a fresh user and network namespace.
TEST(PairingRequestWindow, ARequestShowsInTheWindowAndAcceptSaysWhatHappened) {
  if (testing::in_net_namespace()) GTEST_SKIP();
  testing::run_in_net_namespace("PairingRequestWindow.InNamespace");
}

}  // namespace
}  // namespace mirvane::desktop
