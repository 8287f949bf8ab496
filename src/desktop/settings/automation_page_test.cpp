#include "desktop/settings/automation_page.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "desktop/settings/settings_calls_stub.h"
#include "offscreen_app.h"
#include "shots.h"
#include "platform/computer_use.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

codec::Value json(const std::string& text) { return codec::parse(text).value(); }

// Answers the automation calls at once from its fields, or holds the load
// while `hold_load` is set.
struct ScriptedCalls : SettingsCallsStub {
  std::string policy = "{}";
  std::string browser = "{}";
  std::string permissions = R"({"supported":false})";
  bool hold_load = false;
  std::function<void(base::Result<AutomationLoad>)> held;
  std::vector<std::string> updates;
  int loads = 0;
  AutomationLoad answer() const {
    return AutomationLoad(AutomationState{codec::from_value<core::Policy>(json(policy)), json(browser),
                                          json(permissions)});
  }
  void automation_load(const Device&, std::function<void(base::Result<AutomationLoad>)> done) override {
    ++loads;
    if (hold_load) {
      held = std::move(done);
      return;
    }
    done(answer());
  }
  void automation_update(const Device&, codec::Value changes,
                         std::function<void(base::Result<codec::Value>)> done) override {
    updates.push_back(codec::to_json(changes).value());
    done(json(policy));
  }
};

struct Page {
  testing::OffscreenApp app;
  std::shared_ptr<ScriptedCalls> calls = std::make_shared<ScriptedCalls>();
  Keymap keymap{std::nullopt};
  std::unique_ptr<Settings> settings;
  SettingsHooks hooks;
  std::unique_ptr<AutomationPage> page;
  Page() {
    settings = std::make_unique<Settings>(calls, keymap);
    page = std::make_unique<AutomationPage>(*settings, hooks, nullptr);
    page->resize(900, 900);
    page->show();
  }
  void open() {
    settings->select_page(SettingsPage::Automation);
    settle();
  }
  void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  template <class W = QWidget>
  W* find(const char* name) const {
    for (W* w : page->findChildren<W*>(name))
      if (!w->property("dropped").toBool()) return w;
    return nullptr;
  }
  bool shown(const char* name) const {
    auto* w = find(name);
    return w && w->isVisibleTo(page.get());
  }
  QString label(const char* name) const {
    auto* l = find<QLabel>(name);
    return l ? l->text() : QString("(missing %1)").arg(name);
  }
  // The texts of every label on the card, for looking up descriptions.
  QStringList card_texts() const {
    QStringList out;
    for (QLabel* l : page->findChild<QWidget*>("automation-card")->findChildren<QLabel*>())
      if (!l->property("dropped").toBool() && !l->parent()->property("dropped").toBool()) out << l->text();
    return out;
  }
};

TEST(AutomationPage, TheFirstLoadShowsOnlyLoadingThenTheBrowserCard) {
  Page p;
  p.calls->hold_load = true;
  p.open();
  EXPECT_EQ(p.calls->loads, 1);
  EXPECT_EQ(p.label("automation-caption"), "Loading…");
  EXPECT_FALSE(p.find<QPushButton>("refresh-automation")->isEnabled());
  EXPECT_FALSE(p.shown("automation-card"));
  ASSERT_TRUE(p.calls->held);

  p.calls->policy = R"({"browser_use_enabled":true,"allowed_sites":["https://a.test","<b>x</b>"]})";
  p.calls->browser =
      R"({"extension_connected":true,"headless_available":false,"extension":{"browser":"chromium","extension_version":"0.9"}})";
  p.calls->held(p.calls->answer());
  p.settle();
  EXPECT_EQ(p.label("automation-caption"), "Configure browser automation on the selected device.");
  EXPECT_TRUE(p.shown("automation-card"));
  EXPECT_TRUE(p.find<QPushButton>("refresh-automation")->isEnabled());
  EXPECT_EQ(p.label("browser-badge"), "Extension connected");
  EXPECT_TRUE(p.find<QPushButton>("Browser Use")->isChecked());
  auto* use = p.find<QCheckBox>("browser-use-enabled");
  ASSERT_NE(use, nullptr);
  EXPECT_TRUE(use->isChecked());
  EXPECT_TRUE(use->isEnabled());
  EXPECT_TRUE(p.shown("browser-auto-allow"));
  auto* headless = p.find<QCheckBox>("headless-browser-enabled");
  EXPECT_FALSE(headless->isEnabled());
  EXPECT_TRUE(p.card_texts().contains("Extension connected (chromium 0.9)")) << p.card_texts().join("|").toStdString();
  EXPECT_TRUE(p.card_texts().contains(
      "Run a background headless Chromium without the browser extension. (Chromium not detected)"));
  // A hostile site name shows as plain text.
  EXPECT_TRUE(p.card_texts().contains("<b>x</b>"));
  mirvane::testing::save_shot(p.page.get(), "automation-browser-use");
  for (QLabel* l : p.page->findChildren<QLabel*>()) {
    if (l->text() == "<b>x</b>") {
      EXPECT_EQ(l->textFormat(), Qt::PlainText);
    }
  }

  use->click();
  p.settle();
  ASSERT_EQ(p.calls->updates.size(), 1u);
  EXPECT_EQ(p.calls->updates[0], R"({"browser_use_enabled":false})");
  p.find<QPushButton>("revoke-site-1")->click();
  p.settle();
  EXPECT_EQ(p.calls->updates.back(), R"({"revoke_site":"<b>x</b>"})");
  EXPECT_EQ(p.label("automation-notice"), "Revoked <b>x</b>");
  EXPECT_TRUE(p.shown("automation-notice"));
}

TEST(AutomationPage, WithoutTheExtensionTheBrowserSwitchIsOffAndAutoAllowHidden) {
  Page p;
  p.calls->policy = R"({"browser_use_enabled":true,"headless_browser_enabled":true})";
  p.calls->browser = R"({"extension_connected":false,"headless_available":true})";
  p.open();
  EXPECT_EQ(p.label("browser-badge"), "Extension not installed");
  auto* use = p.find<QCheckBox>("browser-use-enabled");
  EXPECT_FALSE(use->isChecked());
  EXPECT_FALSE(use->isEnabled());
  EXPECT_EQ(p.find<QCheckBox>("browser-auto-allow"), nullptr);
  auto* headless = p.find<QCheckBox>("headless-browser-enabled");
  EXPECT_TRUE(headless->isEnabled());
  EXPECT_TRUE(headless->isChecked());
  headless->click();
  p.settle();
  EXPECT_EQ(p.calls->updates.back(), R"({"headless_browser_enabled":false})");
  EXPECT_EQ(p.find(("revoke-site-0")), nullptr);
}

TEST(AutomationPage, TheComputerUseCardFollowsThePermissionReply) {
  Page p;
  p.calls->policy = R"({"allowed_apps":["Safari"]})";
  p.open();
  p.find<QPushButton>("Computer Use")->click();
  p.settle();
  EXPECT_EQ(p.calls->loads, 1);
  EXPECT_EQ(p.label("automation-caption"), "Configure desktop app control on the selected device.");
  // Not supported: no badge, no permissions block, both switches off; the
  // apps are still listed.
  EXPECT_EQ(p.find("computer-badge"), nullptr);
  EXPECT_EQ(p.find("check-computer-perms"), nullptr);
  EXPECT_FALSE(p.find<QCheckBox>("computer-use-enabled")->isEnabled());
  EXPECT_FALSE(p.find<QCheckBox>("computer-auto-allow")->isEnabled());
  EXPECT_TRUE(p.card_texts().contains("Computer Use is currently available on macOS devices only."));
  p.find<QPushButton>("revoke-app-0")->click();
  p.settle();
  EXPECT_EQ(p.calls->updates.back(), R"({"revoke_app":"Safari"})");

  // A supported device with one permission missing.
  p.calls->permissions = R"({"supported":true,"accessibility":true,"screen_recording":false,"app_name":"Mirvane Dev"})";
  p.find<QPushButton>("refresh-automation")->click();
  p.settle();
  EXPECT_EQ(p.label("computer-badge"), "Permissions required");
  EXPECT_TRUE(p.find<QCheckBox>("computer-use-enabled")->isEnabled());
  EXPECT_TRUE(p.card_texts().contains("macOS Permissions (Mirvane Dev)"));
  EXPECT_TRUE(p.card_texts().contains("Enable “Mirvane Dev” in macOS Accessibility and Screen Recording below."));
  EXPECT_TRUE(p.card_texts().contains("Granted"));
  EXPECT_TRUE(p.card_texts().contains("Not granted"));
  mirvane::testing::save_shot(p.page.get(), "automation-computer-use");
  // The macOS panes open only where this computer does computer use.
  EXPECT_EQ(p.find("open-macos-sr") != nullptr, platform::computer_use_supported());
  EXPECT_EQ(p.find("open-macos-ax"), nullptr);
  p.find<QCheckBox>("computer-use-enabled")->click();
  p.settle();
  EXPECT_EQ(p.calls->updates.back(), R"({"computer_use_enabled":true})");
  // Another device: no System Settings button, whatever this computer is.
  p.settings->automation().select_device("mac-mini");
  p.settle();
  // Without the panel's device list the selection matches no entry.
  EXPECT_EQ(p.find<QPushButton>("automation-device-filter")->text(), "Device");
  EXPECT_EQ(p.find("open-macos-sr"), nullptr);
  EXPECT_EQ(p.find<QPushButton>("Computer Use")->isChecked(), true);
}

}  // namespace
}  // namespace mirvane::desktop
