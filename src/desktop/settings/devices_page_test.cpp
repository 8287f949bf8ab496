/*
 * Drives the Devices and Cloud Account pages offscreen against a scripted device service. A test
 * puts a state, replies or failures into `ScriptedCalls`, has `Settings` load them, and reads the
 * resulting widgets by objectName. Clicks travel the other way, from a button through `Settings`
 * to a recorded method name with its JSON parameters. The scripted calls answer before they
 * return, so nothing waits on a timer; `settle()` runs the event loop where widgets are added or
 * dropped. A changed `calls->state` reaches a page at the next load, which makes the order assign,
 * load, settle, check.
 */
#include "desktop/settings/cloud_account_page.h"
#include "desktop/settings/devices_page.h"

#include "base/codec/parse.h"
#include "offscreen_app.h"
#include "shots.h"

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "desktop/settings/settings_calls_stub.h"

#include <gtest/gtest.h>

#include <map>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

// Answers every call at once: the device service's methods from `failures`
// (an error) or `replies` (null when absent), the state from `state`.
struct ScriptedCalls : SettingsCallsStub {
  // Starts as an error, which keeps a page on its loading label until a test assigns a state and
  // has it loaded.
  base::Result<DeviceServiceState> state = base::Error("not loaded");
  // JSON text by method name, parsed when the call comes. It has to be valid JSON, so a plain
  // string needs its own quotes, as in `R"("mirvane1.code")"`.
  std::map<std::string, std::string> replies;
  std::map<std::string, std::string> failures;
  // Method and parameters in call order. Entries stay for the whole test, so a search finds a call
  // made at any earlier step.
  std::vector<std::pair<std::string, std::string>> asked;
  void device_call(std::string method, codec::Value params,
                   std::function<void(base::Result<codec::Value>)> done) override {
    // Recorded before the answer is chosen, so a call that fails leaves its trace too.
    asked.emplace_back(method, codec::to_json(params).value());
    // A failure wins over a reply for the same method. A test that wants the call to succeed after
    // a failure has to clear `failures` first, as the SSH test does.
    if (auto f = failures.find(method); f != failures.end()) return done(base::Error(f->second));
    auto it = replies.find(method);
    // A method without a reply succeeds with null, which is why `devices.accept` or
    // `devices.unpair` need no entry.
    done(it == replies.end() ? codec::Value() : codec::parse(it->second).value());
  }
  // `done` receives a copy taken now; a later change to `state` is not seen until the next load.
  void device_state(std::function<void(base::Result<DeviceServiceState>)> done) override { done(state); }
  std::vector<core::SshServer> servers;
  void ssh_servers(std::function<void(base::Result<std::vector<core::SshServer>>)> done) override { done(servers); }
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& a : asked) out.push_back(a.first);
    return out;
  }
};

// Three entries, of which the page counts two: the `is_self` one goes to this device's card. The
// pending "waiting box" stands before the reachable "Laptop" here, while the page is expected to
// put Laptop in row 0, so the row numbers in the tests follow the page's sorting and not this
// list.
const char* kTwoDevices = R"([
 {"id":"self-1","name":"Here","app":"mirvane","is_self":true,"via_account":false,"account_online":false,"shares":false,
  "peer":null,"requires_pairing":false,"direct":null,"relay_rtt":null,"last_seen_at":null,"ssh":false},
 {"id":"p-1","name":"waiting box","app":"mirvane","is_self":false,"via_account":false,"account_online":false,
  "shares":false,"peer":{"publicKey":"kp","name":"waiting box","endpoints":[],"addedAt":0,"pending":true},
  "requires_pairing":false,"direct":null,"relay_rtt":null,"last_seen_at":null,"ssh":false},
 {"id":"l-1","name":"Laptop","app":"mirvane","is_self":false,"via_account":false,"account_online":false,
  "shares":true,"peer":{"publicKey":"kl","name":"Laptop","endpoints":[],"addedAt":0,"pending":false},
  "requires_pairing":false,"direct":{"rtt_ms":12,"endpoint":{"host":"10.0.0.2","port":47100,"kind":"lan"},
  "note":null,"share":true},"relay_rtt":null,"last_seen_at":null,"ssh":false,"version":"0.1.44"}])";

// Holds a shown page with what it depends on. Members are destroyed in reverse order, so their
// order matters: the application outlives the widgets, and `settings` and `hooks`, which the page
// keeps by reference, outlive `page`.
struct Page {
  testing::OffscreenApp app;
  std::shared_ptr<ScriptedCalls> calls = std::make_shared<ScriptedCalls>();
  Keymap keymap{std::nullopt};
  std::vector<std::string> copied;
  std::unique_ptr<Settings> settings;
  SettingsHooks hooks;
  std::unique_ptr<DevicesPage> page;
  Page() {
    SettingsDesktop desktop;
    // Stands in for the clipboard by collecting the copied texts. The lambda holds `this`, so a
    // `Page` must stay where it was built.
    desktop.copy_text = [this](const std::string& t) { copied.push_back(t); };
    settings = std::make_unique<Settings>(calls, keymap, desktop);
    page = std::make_unique<DevicesPage>(*settings, hooks, nullptr);
    page->resize(900, 900);
    page->show();
  }
  template <class W = QWidget>
  W* find(const QString& name) const {
    // Searches the whole tree and may return a widget already marked as dropped. Names such as
    // "device-name-0" occur inside the script sub-page as well, so sub-page checks go through
    // `in()`.
    return page->findChild<W*>(name);
  }
  // A missing label gives a text naming it, so the comparison fails with a readable message
  // instead of a null dereference.
  QString label(const QString& name) const {
    auto* l = find<QLabel>(name);
    return l ? l->text() : QString("(missing %1)").arg(name);
  }
  void click(const QString& name) {
    auto* b = find<QAbstractButton>(name);
    // ASSERT returns from this helper alone; the calling test records the failure and goes on.
    ASSERT_NE(b, nullptr) << name.toStdString();
    b->click();
    settle();
  }
  // Rows added to a shown page show once the event loop runs.
  void settle() {
    // Deletions requested with deleteLater() wait for an event loop to come round, which a test
    // does not run, so they are sent by hand after the other events. Without the second call a
    // replaced widget would still exist, and the QPointer check on redrawn request boxes would
    // fail.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Measures visibility relative to the page, so a hidden parent in between counts. A missing
  // widget, or one replaced and waiting for deletion, is not shown.
  bool shown(const QString& name) const {
    auto* w = find(name);
    return w && w->isVisibleTo(page.get()) && !w->property("dropped").toBool();
  }
  // The widget `name` of the shown sub-page `view` ("devices-ssh", ...),
  // skipping dropped ones.
  template <class W = QWidget>
  W* in(const char* view, const QString& name) const {
    // Goes through the matches because a replaced row can still be in the tree beside its
    // successor with the same name. The result is null when no live one is left; `view` itself has
    // to exist.
    for (W* w : page->findChild<QWidget*>(view)->findChildren<W*>(name))
      if (!w->property("dropped").toBool()) return w;
    return nullptr;
  }
  QString text_in(const char* view, const QString& name) const {
    auto* l = in<QLabel>(view, name);
    return l ? l->text() : QString("(missing %1)").arg(name);
  }
  // Measured against the page and not the view, so a widget on a sub-page that is not selected
  // counts as hidden.
  bool shown_in(const char* view, const QString& name) const {
    auto* w = in(view, name);
    return w && w->isVisibleTo(page.get());
  }
  void click_in(const char* view, const QString& name) {
    auto* b = in<QAbstractButton>(view, name);
    ASSERT_NE(b, nullptr) << name.toStdString();
    b->click();
    settle();
  }
};

// A loaded state with no account and one pairing request. Its key "kr" is what accepting the
// request has to send back.
DeviceServiceState signed_out() {
  DeviceServiceState s;
  s.default_port = 47100;
  s.requests.push_back({"Phone", "kr", "ABCD1234"});
  return s;
}

TEST(DevicesPage, LoadingThenThisDeviceTheListAndIncomingRequests) {
  Page p;
  p.settings->select_page(SettingsPage::Devices);
  EXPECT_TRUE(p.shown("devices-loading"));
  EXPECT_FALSE(p.shown("share-agents"));

  p.calls->state = signed_out();
  p.calls->replies["devices.list"] = kTwoDevices;
  // Asks again because the first load brought an error; the page leaves its loading label once
  // there is a state.
  p.settings->select_page(SettingsPage::Devices);
  p.settings->refresh_devices();
  EXPECT_FALSE(p.shown("devices-loading"));
  EXPECT_EQ(p.label("self-caption"), "Not signed in");
  EXPECT_TRUE(p.shown("devices-go-cloud-account"));
  EXPECT_FALSE(p.shown("strict"));
  EXPECT_TRUE(p.find<QPushButton>("self-name")->text().startsWith("Here"));
  EXPECT_EQ(p.label("connected-devices"), "Connected devices (2)");
  // The reachable one first.
  EXPECT_TRUE(p.find<QPushButton>("device-name-0")->text().startsWith("Laptop"));
  // Derived from the Laptop entry: `shares` gives the first part and `version` "0.1.44" the
  // second. The route below comes from `direct`, whose kind "lan" and `rtt_ms` 12 make "LAN 12
  // ms".
  EXPECT_EQ(p.label("device-summary-0"), "shares agents and threads · v0.1.44");
  EXPECT_EQ(p.label("route-0"), "LAN 12 ms");
  EXPECT_EQ(p.label("device-summary-1"), "waiting for it to accept");
  // A pairing not yet accepted is withdrawn rather than removed, so the same button reads
  // differently when `peer.pending` is true.
  EXPECT_EQ(p.find<QPushButton>("remove-peer-1")->text(), "Cancel");
  EXPECT_EQ(p.label("request-0"), "Phone asks to connect to this device");
  testing::save_shot(p.page.get(), "settings-devices-signed-out-with-devices");

  p.click("accept-request-0");
  // Parameters are compared as exact JSON text, so the order of members counts as well as their
  // values.
  EXPECT_NE(std::find(p.calls->asked.begin(), p.calls->asked.end(),
                      std::pair<std::string, std::string>("devices.accept", R"({"key":"kr"})")),
            p.calls->asked.end());

  // Removing the paired one asks first; Confirm sends it.
  p.click("remove-peer-0");
  EXPECT_EQ(p.label("confirm-text-0"), "Remove Laptop? It can no longer reach this device, nor this device it.");
  // The question takes the place of the button that raised it, so a second click in the same spot
  // cannot be another Remove.
  EXPECT_FALSE(p.shown("remove-peer-0"));
  p.click("confirm-ok-0");
  // Unpairing goes by the peer's public key "kl", whereas renaming goes by the device id "l-1".
  EXPECT_NE(std::find(p.calls->asked.begin(), p.calls->asked.end(),
                      std::pair<std::string, std::string>("devices.unpair", R"({"key":"kl"})")),
            p.calls->asked.end());
  EXPECT_FALSE(p.shown("confirm-text-0"));
}

// The state poll answers every second: the same requests keep their boxes
// (a click on Accept in between reaches the button it aimed at); a new
// request draws them again.
TEST(DevicesPage, PollsWithTheSameRequestsKeepTheirButtons) {
  Page p;
  p.calls->state = signed_out();
  p.calls->replies["devices.list"] = kTwoDevices;
  p.settings->select_page(SettingsPage::Devices);
  p.settings->refresh_devices();
  p.settle();
  // A QPointer turns null when its widget is deleted, which tells a button that was kept from a
  // new one under the same name.
  QPointer<QPushButton> accept = p.find<QPushButton>("accept-request-0");
  ASSERT_NE(accept, nullptr);
  // Each round acts as one poll. Settling inside the loop carries out pending deletions, so a
  // button that had been replaced would be gone by the check below.
  for (int i = 0; i < 3; ++i) {
    p.settings->load_account_state();
    p.settle();
  }
  ASSERT_EQ(accept, p.find<QPushButton>("accept-request-0"));
  accept->click();
  EXPECT_NE(std::find(p.calls->asked.begin(), p.calls->asked.end(),
                      std::pair<std::string, std::string>("devices.accept", R"({"key":"kr"})")),
            p.calls->asked.end());

  // One more request makes the list differ from the one shown, so the boxes are rebuilt, including
  // the one for the unchanged "Phone" request.
  DeviceServiceState two = signed_out();
  two.requests.push_back({"Tablet", "kt", "EFGH5678"});
  p.calls->state = two;
  p.settings->load_account_state();
  p.settle();
  EXPECT_EQ(accept, nullptr) << "the boxes are drawn again";
  EXPECT_EQ(p.label("request-1"), "Tablet asks to connect to this device");
  EXPECT_TRUE(p.shown("accept-request-0"));
}

// The page has one name editor and moves it into the row being renamed. A redraw therefore has to
// rescue it from the old row before that row goes; otherwise the typed text, and the `input`
// pointer used after the redraw, would be lost.
TEST(DevicesPage, NameEditorKeepsWhatIsTypedAcrossRefreshes) {
  Page p;
  p.calls->state = signed_out();
  p.calls->replies["devices.list"] = kTwoDevices;
  p.settings->select_page(SettingsPage::Devices);
  p.settings->refresh_devices();
  p.settle();
  p.click("device-name-0");
  auto* input = p.find<QLineEdit>("name-input");
  ASSERT_TRUE(input && input->isVisibleTo(p.page.get()));
  EXPECT_EQ(input->text(), "Laptop");
  input->setText("Work laptop");
  p.settings->refresh_devices();  // a poll's redraw
  p.settle();
  EXPECT_EQ(p.find<QLineEdit>("name-input")->text(), "Work laptop");
  // Return saves: the new name is sent with the device's id, and the editor is hidden but stays in
  // the tree for the next rename.
  QTest::keyClick(input, Qt::Key_Return);
  EXPECT_NE(std::find(p.calls->asked.begin(), p.calls->asked.end(),
                      std::pair<std::string, std::string>("devices.rename", R"({"id":"l-1","name":"Work laptop"})")),
            p.calls->asked.end());
  EXPECT_FALSE(p.find<QLineEdit>("name-input")->isVisibleTo(p.page.get()));
}

// Follows the panel through its steps: paste a code, wait for the other side, withdraw. The
// scripted `devices.pair` answers at once, so the waiting step shows directly after Return.
TEST(DevicesPage, ConnectPanelPasteAskedAndWithdraw) {
  Page p;
  p.calls->state = signed_out();
  p.calls->replies["devices.pair"] = R"({"name":"Desk","public_key":"kd","code":"12345678"})";
  p.settings->select_page(SettingsPage::Devices);
  p.click("connect-device");
  EXPECT_TRUE(p.shown("connect-panel"));
  EXPECT_FALSE(p.find<QPushButton>("connect-device")->isEnabled());
  auto* code = p.find<QLineEdit>("pairing-code");
  ASSERT_NE(code, nullptr);
  // Submitting with nothing typed leaves the panel open and shows a hint in place of a service
  // error.
  p.click("submit-connect");
  EXPECT_EQ(p.label("connect-error"), "Paste the authorization code from the other device.");
  // Once the request is accepted for sending, the earlier hint has to go, which the
  // `connect-error` check further down confirms.
  code->setText("  mirvane1.xyz ");
  QTest::keyClick(code, Qt::Key_Return);
  EXPECT_EQ(p.label("connect-asked"),
            "Asked Desk to connect. Waiting for someone there to accept in Settings → Devices…");
  EXPECT_EQ(p.label("connect-security-code"), "Security code: 12345678 (the same on both screens)");
  testing::save_shot(p.page.get(), "settings-devices-connect-asked");
  EXPECT_FALSE(p.shown("connect-error"));
  EXPECT_EQ(p.find<QPushButton>("close-link")->text(), "Cancel");
  // While the other side has not answered, closing the panel also takes the request back. The key
  // "kd" is the `public_key` from the pair reply, so the page side has to remember it until then.
  p.click("close-link");
  EXPECT_FALSE(p.shown("connect-panel"));
  EXPECT_NE(std::find(p.calls->asked.begin(), p.calls->asked.end(),
                      std::pair<std::string, std::string>("devices.unpair", R"({"key":"kd"})")),
            p.calls->asked.end());
}

TEST(DevicesPage, CopiedCodeAndQrDialog) {
  Page p;
  p.calls->state = signed_out();
  p.calls->replies["devices.invite"] = R"("mirvane1.code")";
  p.settings->select_page(SettingsPage::Devices);
  p.click("copy-invite");
  // The code arrives through the `copy_text` hook, so the test does not touch the system
  // clipboard.
  EXPECT_EQ(p.copied, std::vector<std::string>{"mirvane1.code"});
  EXPECT_EQ(p.find<QPushButton>("copy-invite")->text(), "Copied");
  p.click("invite-qr");
  auto* dialog = p.page->findChild<QDialog*>("invite-qr-dialog");
  ASSERT_NE(dialog, nullptr);
  // The dialog is a window of its own, so its own visibility is asked, not that relative to the
  // page.
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(p.page->findChild<QLabel*>("invite-qr-image")->pixmap().isNull());
  testing::save_shot(dialog, "settings-devices-qr");
  // Closing the window has to reach `Settings` as well: the page is drawn from it, and a flag left
  // set would contradict the closed dialog.
  dialog->reject();
  EXPECT_FALSE(p.settings->invite_qr());
}

core::SshServer ssh_server(std::string id, std::string name, bool core = false) {
  core::SshServer s;
  s.id = std::move(id);
  s.name = std::move(name);
  s.host = "box.example";
  s.user = "me";
  s.core = core;
  return s;
}

TEST(DevicesPage, SshServersRowsEditorAndRemoval) {
  Page p;
  DeviceServiceState st = signed_out();
  // The account is what makes the share buttons appear; the same rows lose them near the end, when
  // it is reset. Server "c" gets no connection entry and so stands for one not reported yet.
  st.account = AccountStatus{"relay", "d1", std::nullopt, {}};
  st.ssh_connections["b"] = SshConnState{SshConnState::Kind::Failed, "refused"};
  st.ssh_connections["a"] = SshConnState{SshConnState::Kind::Connected, {}};
  p.calls->state = st;
  p.calls->servers = {ssh_server("a", "Alpha"), ssh_server("b", "Beta", true), ssh_server("c", "Gamma")};
  p.calls->servers[2].port = 2222;
  p.settings->select_page(SettingsPage::Devices);
  // The sub-tabs name the way a device is connected.
  const char* tabs[] = {"Account connection", "SSH connection", "Script connection"};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(p.find<QAbstractButton>(QString("devices-subpage-%1").arg(i))->text().toStdString(), tabs[i]);
  p.click("devices-subpage-1");
  const char* v = "devices-ssh";
  EXPECT_TRUE(p.shown("devices-ssh"));
  EXPECT_FALSE(p.shown("devices-script"));
  EXPECT_EQ(p.text_in(v, "ssh-servers-title"), "Connected servers (3)");
  EXPECT_EQ(p.text_in(v, "ssh-server-state-0"), "connected");
  // The dot's colour is carried by a property, so the test reads that instead of pixels.
  EXPECT_EQ(p.in<QLabel>(v, "ssh-server-dot-1")->property("dot").toString(), "danger");
  EXPECT_EQ(p.text_in(v, "ssh-server-failure-1"), "refused");
  // Not reported yet: no dot.
  EXPECT_EQ(p.in(v, "ssh-server-dot-2"), nullptr);
  EXPECT_EQ(p.text_in(v, "ssh-server-address-2"), "me@box.example:2222");
  EXPECT_TRUE(p.shown_in(v, "share-ssh-server-2"));

  // Editing the second shows the editor in its place; the third keeps 2.
  p.click_in(v, "edit-ssh-server-1");
  EXPECT_TRUE(p.shown_in(v, "ssh-editor"));
  EXPECT_EQ(p.in(v, "ssh-server-name-1"), nullptr);
  EXPECT_EQ(p.text_in(v, "ssh-server-name-2"), "Gamma");
  // One editor serves both adding and editing, so Add stays disabled until the open form is
  // closed.
  EXPECT_FALSE(p.in<QPushButton>(v, "add-ssh-server")->isEnabled());
  EXPECT_EQ(p.text_in(v, "ssh-editor-title"), "Edit SSH connection");
  auto* host = p.in<QLineEdit>(v, "ssh-host");
  // User and host share one field, joined by "@".
  EXPECT_EQ(host->text(), "me@box.example");
  // Typing survives the state poll's redraws; an emptied host blocks Done.
  QTest::keyClicks(p.in<QLineEdit>(v, "ssh-display-name"), "!");
  p.settings->load_account_state();
  p.settle();
  EXPECT_EQ(p.in<QLineEdit>(v, "ssh-display-name")->text(), "Beta!");
  host->selectAll();
  QTest::keyClick(host, Qt::Key_Delete);
  EXPECT_FALSE(p.in<QPushButton>(v, "save-ssh-server")->isEnabled());
  EXPECT_FALSE(p.in<QPushButton>(v, "test-ssh-server")->isEnabled());
  QTest::keyClicks(host, "box");
  // Password sign-in makes the password a required field: Save stays disabled while it is empty,
  // although the host is filled in again.
  p.click_in(v, "ssh-auth-1");
  auto* password = p.in<QLineEdit>(v, "ssh-password");
  EXPECT_TRUE(password->isVisibleTo(p.page.get()));
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(password->text(), "");
  EXPECT_FALSE(p.in<QPushButton>(v, "save-ssh-server")->isEnabled());
  QTest::keyClicks(password, "pw");
  // A failed test shows the service's reason, and the form stays for
  // another try.
  p.calls->failures["devices.ssh_test"] = "Permission denied (publickey,password).";
  p.click_in(v, "test-ssh-server");
  EXPECT_EQ(p.text_in(v, "ssh-editor-status"), "Permission denied (publickey,password).");
  EXPECT_EQ(password->text(), "pw");
  testing::save_shot(p.page.get(), "settings-devices-ssh-editor-failed-test");
  // Needed before the next try, since a listed failure would hide the reply set below.
  p.calls->failures.clear();
  p.calls->replies["devices.ssh_test"] = R"("Linux x86_64")";
  p.click_in(v, "test-ssh-server");
  EXPECT_EQ(p.text_in(v, "ssh-editor-status"), "Connection successful (Linux x86_64)");
  QTest::keyClick(password, Qt::Key_Return);
  // The host was retyped as "box" without a user, so the saved parameters carry no user member.
  // The id "b" makes this a change to the existing server.
  EXPECT_NE(std::find(p.calls->asked.begin(), p.calls->asked.end(),
                      std::pair<std::string, std::string>(
                          "devices.ssh_save",
                          R"({"id":"b","name":"Beta!","host":"box","auth":"password","password":"pw"})")),
            p.calls->asked.end());
  p.settle();
  // The two look-ups agree when the first editor found by name is not a dropped one: it is hidden
  // and kept for the next use.
  EXPECT_EQ(p.in(v, "ssh-editor"), p.page->findChild<QWidget*>("ssh-editor"));
  EXPECT_FALSE(p.shown_in(v, "ssh-editor"));
  EXPECT_TRUE(p.in<QPushButton>(v, "add-ssh-server")->isEnabled());

  // Delete asks first, with the question for a server running the service.
  p.click_in(v, "remove-ssh-server-1");
  EXPECT_EQ(p.text_in(v, "confirm-text-1"), "Remove the SSH connection to Beta? Mirvane and its data stay on the server.");
  EXPECT_EQ(p.in(v, "remove-ssh-server-1"), nullptr);
  p.click_in(v, "confirm-ok-1");
  // The scripted server list does not change with this call, so Beta is still there for the checks
  // that follow.
  EXPECT_NE(std::find(p.calls->asked.begin(), p.calls->asked.end(),
                      std::pair<std::string, std::string>("devices.ssh_remove", R"({"id":"b"})")),
            p.calls->asked.end());

  // Signed out: no share button.
  st.account.reset();
  p.calls->state = st;
  p.settings->load_account_state();
  p.settle();
  EXPECT_EQ(p.in(v, "share-ssh-server-0"), nullptr);

  // No servers: the empty text; after Add only the editor.
  p.calls->servers.clear();
  // Servers come from a call of their own, so a changed list needs this reload and not the state
  // poll.
  p.settings->reload_ssh_servers();
  p.settle();
  EXPECT_TRUE(p.shown_in(v, "ssh-empty"));
  p.click_in(v, "add-ssh-server");
  EXPECT_TRUE(p.shown_in(v, "ssh-editor"));
  EXPECT_FALSE(p.shown_in(v, "ssh-empty"));
  EXPECT_EQ(p.text_in(v, "ssh-editor-title"), "Add SSH connection");
  // The editor was last filled for Beta; opened through Add, it has to start blank.
  EXPECT_EQ(p.in<QLineEdit>(v, "ssh-host")->text(), "");
}

TEST(DevicesPage, ScriptPageFormsCopyAndServers) {
  Page p;
  DeviceServiceState st = signed_out();
  // A sign-in still under way counts as signed out here: the page offers the way to the account
  // page and holds the command back.
  st.login.kind = LoginStatus::Kind::Pending;
  p.calls->state = st;
  p.settings->select_page(SettingsPage::Devices);
  p.click("devices-subpage-2");
  const char* v = "devices-script";
  EXPECT_EQ(p.text_in(v, "script-caption"), "Waiting for you to approve in the browser…");
  EXPECT_TRUE(p.shown_in(v, "script-go-cloud-account"));
  EXPECT_FALSE(p.shown_in(v, "copy-script-command"));

  // `login` stays pending while the account is set, so the account alone decides that the command
  // is shown.
  st.account = AccountStatus{"relay", "d1", std::nullopt, {}};
  p.calls->state = st;
  // Both devices are reachable through the account, but "s-1" alone has `server` set. The page
  // lists servers, hence one row and the title "Connected devices (1)".
  p.calls->replies["devices.list"] = R"([
   {"id":"s-1","name":"beta","app":"mirvane","is_self":false,"via_account":true,"account_online":true,"shares":true,
    "peer":null,"requires_pairing":false,"direct":null,"relay_rtt":null,"last_seen_at":null,"ssh":false,"server":true},
   {"id":"d-1","name":"Desk","app":"mirvane","is_self":false,"via_account":true,"account_online":true,"shares":true,
    "peer":null,"requires_pairing":false,"direct":null,"relay_rtt":null,"last_seen_at":null,"ssh":false}])";
  // There is no refresh_devices() here: loading the state is expected to bring the device list
  // too.
  p.settings->load_account_state();
  p.settle();
  EXPECT_FALSE(p.shown_in(v, "script-go-cloud-account"));
  EXPECT_TRUE(p.shown_in(v, "copy-script-command"));
  EXPECT_EQ(p.in<QPushButton>(v, "copy-script-command")->text(), "Copy command");
  EXPECT_EQ(p.text_in(v, "script-prompt-sign"), "$");
  const QString command = p.text_in(v, "script-command-text-0");
  EXPECT_TRUE(command.startsWith("curl -fsSL '")) << command.toStdString();
  EXPECT_EQ(p.text_in(v, "script-devices-title"), "Connected devices (1)");
  EXPECT_TRUE(p.in<QPushButton>(v, "device-name-0")->text().startsWith("beta"));
  testing::save_shot(p.page.get(), "settings-devices-script");

  p.click_in(v, "copy-script-command");
  ASSERT_EQ(p.copied.size(), 1u);
  // The copy equals the command label exactly. The "$" sits in a separate label, so it does not
  // end up in the copied text.
  EXPECT_EQ(p.copied[0], command.toStdString());
  EXPECT_EQ(p.in<QPushButton>(v, "copy-script-command")->text(), "Copied");
  p.click_in(v, "script-tab-agent");
  // Changing the tab also takes back the "Copied" mark, since the agent's prompt is a different
  // text that has not been copied yet.
  EXPECT_EQ(p.in<QPushButton>(v, "copy-script-command")->text(), "Copy prompt");
  EXPECT_FALSE(p.shown_in(v, "script-prompt-sign"));
  EXPECT_TRUE(p.text_in(v, "script-command-text-2").startsWith("Read and follow "));
}

// Builds its own settings and page, because `Page` holds a Devices page. There is no settle()
// here: labels and buttons are checked directly after each load, so the page has to update them in
// place.
TEST(CloudAccountPage, SignedOutWaitingSignedInAndConfirmingSignOut) {
  testing::OffscreenApp app;
  auto calls = std::make_shared<ScriptedCalls>();
  Keymap keymap{std::nullopt};
  Settings settings(calls, keymap);
  CloudAccountPage page(settings, nullptr);
  page.show();
  auto find = [&](const char* n) { return page.findChild<QWidget*>(n); };
  auto label = [&](const char* n) { return page.findChild<QLabel*>(n)->text().toStdString(); };
  EXPECT_TRUE(find("cloud-loading")->isVisibleTo(&page));

  DeviceServiceState s;
  s.login.kind = LoginStatus::Kind::Pending;
  calls->state = s;
  settings.select_page(SettingsPage::CloudAccount);
  EXPECT_EQ(label("cloud-status"), "Waiting for you to approve in the browser…");
  // While waiting, the sign-in button remains as a way to reopen the browser, next to the one that
  // cancels.
  EXPECT_EQ(page.findChild<QPushButton*>("cloud-sign-in")->text().toStdString(), "Open the browser again");
  EXPECT_TRUE(find("cloud-cancel-sign-in")->isVisibleTo(&page));

  s.login = LoginStatus{LoginStatus::Kind::Failed, "the browser sign-in was denied"};
  calls->state = s;
  settings.load_account_state();
  EXPECT_EQ(label("cloud-status"), "Not signed in");
  EXPECT_EQ(label("cloud-error"), "the browser sign-in was denied");

  // Clears the failure from the step before, so the account is shown without the old error. The
  // account's host status is itself a failure: being signed in and being reachable are separate
  // facts, and the page shows both.
  s.login = {};
  s.account = AccountStatus{"relay.example", "d1", std::nullopt, HostStatus{HostStatus::Kind::Failed, "no route"}};
  calls->state = s;
  settings.load_account_state();
  EXPECT_EQ(label("cloud-title"), "relay.example");
  EXPECT_EQ(label("cloud-status"), "Signed in · relay.example");
  EXPECT_EQ(label("cloud-host-notice"), "Not reachable through the account: no route");
  EXPECT_FALSE(find("cloud-sign-in")->isVisibleTo(&page));
  testing::save_shot(&page, "settings-cloud-account-signed-in");
  // The first click brings up the confirmation; signing out is sent by the second button.
  page.findChild<QPushButton*>("cloud-sign-out")->click();
  EXPECT_TRUE(find("cloud-confirm-sign-out")->isVisibleTo(&page));
  page.findChild<QPushButton*>("cloud-confirm-sign-out")->click();
  const auto methods = calls->methods();
  EXPECT_NE(std::find(methods.begin(), methods.end(), "devices.sign_out"), methods.end());
  // The scripted state still has its account, so the confirmation closes because it was answered
  // and not because the account is gone.
  EXPECT_FALSE(find("cloud-confirm-sign-out")->isVisibleTo(&page));
}

}  // namespace
}  // namespace mirvane::desktop
