/*
 * Drives the Settings entity's device functions against calls that stay open until a test answers
 * them. A test calls a Settings method, checks the recorded method name and JSON parameters, hands
 * in a reply and then reads the entity's public state or what the fixture's desktop functions
 * collected. Time moves when tick() runs the timers collected so far; timers set during a tick
 * wait for the next one. The order of answers and ticks is therefore part of each case: a poll's
 * next call exists after its last reply was given and its timer ran.
 */
#include "desktop/settings/settings.h"

#include "base/codec/parse.h"

#include "desktop/settings/settings_held_calls.h"

#include <gtest/gtest.h>


namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
using Reply = base::Result<codec::Value>;
using Fixture = testing::SettingsFixture;
using testing::json;

// Builds a poll reply; without an id it is the signed-out state. Requests are numbered from zero,
// so one request gives k0 and two give k0 and k1: between those two replies k1 alone is new, which
// the QR watcher test depends on.
DeviceServiceState state_with(std::optional<std::string> device_id, size_t requests = 0) {
  DeviceServiceState s;
  if (device_id) s.account = AccountStatus{"relay", *device_id, std::nullopt, {}};
  for (size_t i = 0; i < requests; ++i) s.requests.push_back({"B", "k" + std::to_string(i), "CODE"});
  return s;
}

// Lists the single device "a" at version 0.2.0. The update test relies on both facts: "a" reaches
// its target version here, while "b" and "c" are not listed at all.
const char* kList = R"([{"id":"a","name":"A","app":null,"is_self":false,"via_account":true,"account_online":true,
  "shares":true,"peer":null,"requires_pairing":false,"direct":null,"relay_rtt":null,"last_seen_at":null,"ssh":false,
  "version":"0.2.0","self_update":true,"server":false}])";

TEST(SettingsDevices, PollRunsOnTheDevicePagesRefreshesTheListEveryFifthAndStopsElsewhere) {
  Fixture f;
  f.settings->select_page(SettingsPage::Devices);
  // Selecting the page made the first state call and each tick makes one more, so round n starts
  // with n + 1 calls. The integer division expects no refresh for answers 0 to 4, one from 5 to 9
  // and two at 10.
  for (int n = 0; n <= 10; ++n) {
    ASSERT_EQ(f.calls->states.size(), size_t(n + 1));
    f.calls->states.back()(state_with(std::nullopt));
    // Answers 5 and 10 refresh the list; answer 0 does not.
    EXPECT_EQ(f.calls->count("devices.list"), n / 5) << n;
    // A list call left open would swallow the next refresh, so it is answered in each round.
    // answer_all accepts the rounds where nothing is open; answer would fail the test there.
    f.calls->answer_all("devices.list", json("[]"));
    f.calls->answer_all("devices.latest_server_version", Reply(base::Error("x")));
    // Exactly one delay means that a single poll chain runs; a second chain would add another
    // entry.
    EXPECT_EQ(f.tick(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(1)});
  }
  f.settings->select_page(SettingsPage::Appearance);
  // The poll's call in flight comes back on another page: dropped, and no further call.
  const size_t before = f.calls->states.size();
  // The reply carries an account while the kept state has none, so the next check tells a dropped
  // reply from an applied one.
  f.calls->states.back()(state_with(std::string("d")));
  EXPECT_FALSE(f.settings->device_state()->account);
  EXPECT_FALSE(f.settings->polling_device_state());
  EXPECT_TRUE(f.tick().empty());
  EXPECT_EQ(f.calls->states.size(), before);
}

TEST(SettingsDevices, PollErrorsKeepTheStateAndSigningInReloadsTheDevicePages) {
  Fixture f;
  f.settings->select_page(SettingsPage::CloudAccount);
  f.calls->states.back()(state_with(std::nullopt));
  f.tick();
  // A failed poll sets the error but leaves the last good state in place, and the poll goes on:
  // the tick after it makes the call answered further down.
  f.calls->states.back()(base::Error("the service is not running"));
  EXPECT_EQ(f.settings->device_error(), "the service is not running");
  ASSERT_TRUE(f.settings->device_state());
  f.tick();
  // The first state had no account, so nothing has been reloaded yet.
  EXPECT_EQ(f.host_refreshes, 0);
  f.calls->states.back()(state_with(std::string("d1")));
  // A success clears the poll's own error; a new account reloads the pages
  // once.
  EXPECT_FALSE(f.settings->device_error());
  EXPECT_EQ(f.host_refreshes, 1);
  EXPECT_EQ(f.calls->methods(), (std::vector<std::string>{"devices.list"}));
  f.tick();
  // The reload follows the step from no account to an account. Going from d1 to d2 and then to
  // none leaves the count at 1.
  f.calls->states.back()(state_with(std::string("d2")));
  f.tick();
  f.calls->states.back()(state_with(std::nullopt));
  EXPECT_EQ(f.host_refreshes, 1);

  // An action's error that came after the poll's stays across good replies.
  f.tick();
  f.calls->states.back()(base::Error("the service is not running"));
  // The action's error replaces the poll's, so the good reply at the end finds an error that the
  // poll did not set and must leave it alone.
  f.settings->copy_invite_code();
  f.calls->answer("devices.invite", Reply(base::Error("refused").context("cannot reach the background service")));
  f.tick();
  f.calls->states.back()(state_with(std::nullopt));
  // Just the outer context is shown here, without "refused"; sign-in and pairing show the whole
  // chain, as in "cannot sign in: offline".
  EXPECT_EQ(f.settings->device_error(), "cannot reach the background service");
}

TEST(SettingsDevices, RefreshIsSingleFetchesTheVersionUntilKnownAndPrunesReachedUpdates) {
  Fixture f;
  f.settings->refresh_devices();
  // The first list call is still open, so this refresh sends nothing.
  f.settings->refresh_devices();
  EXPECT_EQ(f.calls->methods(), (std::vector<std::string>{"devices.list"}));
  f.calls->answer("devices.list", json(kList));
  // The version is asked for after the list's reply. A failed answer leaves it unknown, so the
  // next refresh asks again.
  f.calls->answer("devices.latest_server_version", Reply(base::Error("offline")));
  EXPECT_EQ(f.settings->devices().state, DeviceList::State::Loaded);
  EXPECT_FALSE(f.settings->latest_server_version());

  f.settings->update_device("a");
  f.settings->update_device("a");  // on its way: not asked again
  // The target 0.2.0 is what kList reports for "a", so the next list that loads counts as the
  // update having arrived.
  f.calls->answer("devices.update_remote", json(R"({"status":"restarting","version":"0.2.0"})"));
  EXPECT_EQ(f.settings->remote_updates().at("a"), (RemoteUpdate{RemoteUpdate::Kind::Restarting, "0.2.0"}));
  f.settings->update_device("b");
  f.calls->answer("devices.update_remote", json(R"({"status":"scheduled","version":"0.2.1"})"));
  f.settings->update_device("c");
  // A failed update is kept as an entry of that device, with the error as its text, so the page
  // can show it beside the device.
  f.calls->answer("devices.update_remote", Reply(base::Error("route: unknown method")));
  EXPECT_EQ(f.calls->count("devices.update_remote"), 3);

  f.settings->refresh_devices();
  // The list fails, yet the version is still asked for and stored: the two answers do not depend
  // on each other.
  f.calls->answer("devices.list", Reply(base::Error("relay refused")));
  f.calls->answer("devices.latest_server_version", json(R"("0.2.5")"));
  EXPECT_EQ(f.settings->devices().state, DeviceList::State::Failed);
  EXPECT_EQ(f.settings->devices().failure, "relay refused");
  EXPECT_EQ(f.settings->remote_updates().size(), 3u);  // a failed list prunes nothing
  EXPECT_EQ(f.settings->latest_server_version(), "0.2.5");

  f.settings->refresh_devices();
  f.calls->answer("devices.list", json(kList));
  EXPECT_EQ(f.calls->methods().back(), "devices.list");  // the version is known now
  // "a" is listed at its target 0.2.0 and is pruned. "b" and "c" are missing from the list, so
  // nothing shows that they got there and their entries stay.
  EXPECT_FALSE(f.settings->remote_updates().count("a"));
  EXPECT_EQ(f.settings->remote_updates().at("b").kind, RemoteUpdate::Kind::Scheduled);
  EXPECT_EQ(f.settings->remote_updates().at("c"), (RemoteUpdate{RemoteUpdate::Kind::Failed, "route: unknown method"}));

  // A Scheduled entry does not block a new request; otherwise the answer below would find no open
  // call. The up_to_date reply then removes the entry.
  f.settings->update_device("b");
  f.calls->answer("devices.update_remote", json(R"({"status":"up_to_date","version":"0.2.0"})"));
  EXPECT_FALSE(f.settings->remote_updates().count("b"));
}

TEST(SettingsDevices, ActionRunnerClearsTheConfirmationKeepsTheFailureAndReloads) {
  Fixture f;
  f.settings->ask_unpair("k1");
  f.settings->ask_revoke("dev");  // replaces the other
  EXPECT_EQ(f.settings->confirm(), (SettingsConfirm{SettingsConfirm::Kind::Revoke, "dev"}));
  // Starting an action clears the open confirmation even though it was about another device, and
  // marks the entity busy until the reply.
  f.settings->accept_request("k2");
  EXPECT_FALSE(f.settings->confirm());
  EXPECT_TRUE(f.settings->device_action_busy());
  EXPECT_EQ(f.calls->device_calls.back().params, R"({"key":"k2"})");
  f.calls->answer("devices.accept", Reply(base::Error("this pairing request is no longer pending")));
  EXPECT_FALSE(f.settings->device_action_busy());
  // The failure also reloads the hosts and the device list, and its message has to survive that
  // reload.
  EXPECT_EQ(f.settings->device_error(), "this pairing request is no longer pending");
  EXPECT_EQ(f.host_refreshes, 1);
  EXPECT_EQ(f.calls->methods().back(), "devices.list");

  // One action and the call it must send; params is compared as exact JSON text.
  struct Case {
    std::function<void(Settings&)> act;
    const char* method;
    const char* params;
  };
  // remove_peer with true sends the unpair at once; with false, at the end of this test, it asks
  // first.
  const std::vector<Case> cases = {
      {[](Settings& s) { s.remove_peer("k3", true); }, "devices.unpair", R"({"key":"k3"})"},
      {[](Settings& s) { s.unpair_device("k4"); }, "devices.unpair", R"({"key":"k4"})"},
      {[](Settings& s) { s.revoke_device("d5"); }, "devices.revoke", R"({"id":"d5"})"},
      {[](Settings& s) { s.decline_request("k6"); }, "devices.decline", R"({"key":"k6"})"},
      {[](Settings& s) { s.set_hosting(true); }, "devices.set_hosting", R"({"enabled":true})"},
      {[](Settings& s) { s.set_strict(false); }, "devices.set_strict", R"({"enabled":false})"},
      {[](Settings& s) { s.sign_out(); }, "devices.sign_out", "{}"},
      {[](Settings& s) { s.cancel_sign_in(); }, "devices.cancel_login", "{}"},
  };
  // None of these calls is answered, so each action starts while the earlier ones are open. The
  // count shows that it still sends exactly one call, immediately.
  for (const Case& c : cases) {
    const size_t before = f.calls->device_calls.size();
    c.act(*f.settings);
    ASSERT_EQ(f.calls->device_calls.size(), before + 1) << c.method;
    EXPECT_EQ(f.calls->device_calls.back().method, c.method);
    EXPECT_EQ(f.calls->device_calls.back().params, c.params) << c.method;
  }
  // A paired peer only asks.
  const size_t before = f.calls->device_calls.size();
  f.settings->remove_peer("k7", false);
  EXPECT_EQ(f.calls->device_calls.size(), before);
  EXPECT_EQ(f.settings->confirm(), (SettingsConfirm{SettingsConfirm::Kind::Unpair, "k7"}));
}

TEST(SettingsDevices, NameEditor) {
  Fixture f;
  f.settings->start_rename("a", "Alpha");
  // There is one editor: opening it for "b" replaces "a" and its text.
  f.settings->start_rename("b", "Beta");
  EXPECT_EQ(f.settings->renaming(), "b");
  EXPECT_EQ(f.settings->rename_text(), "Beta");
  f.settings->cancel_rename();
  EXPECT_FALSE(f.settings->renaming());
  f.settings->rename_device("ignored");  // no editor open: nothing sent
  EXPECT_TRUE(f.calls->device_calls.empty());
  f.settings->start_rename("b", "Beta");
  // A name of blanks is trimmed to an empty one and still sent, unlike a blank pairing code, which
  // is refused before any call.
  f.settings->rename_device("   ");
  EXPECT_FALSE(f.settings->renaming());
  EXPECT_EQ(f.calls->device_calls.back().params, R"({"id":"b","name":""})");
  f.settings->start_rename("self", "Me");
  f.settings->rename_device("  Desk \n");
  EXPECT_EQ(f.calls->device_calls.back().params, R"({"id":"self","name":"Desk"})");
}

TEST(SettingsDevices, ConnectPanelPairsChecksEveryTwoSecondsAndWithdrawsWhenClosedWhileAsked) {
  Fixture f;
  f.settings->open_pairing();
  // Opening the panel may or may not refresh the list. The calls are cleared afterwards so that
  // the later checks see the pairing calls alone.
  EXPECT_TRUE(f.calls->device_calls.empty() || f.calls->methods() == std::vector<std::string>{"devices.list"});
  f.calls->device_calls.clear();
  f.settings->pair_with_code(" \n ");
  EXPECT_EQ(f.settings->pairing()->error, "Paste the authorization code from the other device.");
  EXPECT_TRUE(f.calls->device_calls.empty());

  // Surrounding blanks and the newline of a pasted code are cut before sending, and the error of
  // the blank attempt goes away at once.
  f.settings->pair_with_code("  mirvane1.abc\n");
  EXPECT_TRUE(f.settings->pairing_busy());
  EXPECT_FALSE(f.settings->pairing()->error);
  EXPECT_EQ(f.calls->device_calls.back().params, R"({"code":"mirvane1.abc"})");
  // The public_key of this reply is what the later checks send as their key: "pk" becomes
  // {"key":"pk"}.
  f.calls->answer("devices.pair", json(R"({"name":"Desk","public_key":"pk","code":"12345678"})"));
  EXPECT_FALSE(f.settings->pairing_busy());
  ASSERT_TRUE(f.settings->pairing()->request);
  EXPECT_EQ(f.settings->pairing()->request->name, "Desk");

  // Failed and refused checks keep waiting.
  for (int i = 0; i < 3; ++i) {
    // Each tick runs the two-second timer, which sends one check. The first is answered with an
    // error and the other two with false; after each of them a new timer must exist for the next
    // round.
    EXPECT_EQ(f.tick(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(2)});
    EXPECT_EQ(f.calls->device_calls.back().params, R"({"key":"pk"})");
    f.calls->answer("devices.check", i == 0 ? Reply(base::Error("down")) : Reply(json("false")));
  }
  EXPECT_FALSE(f.settings->pairing_done());
  // Closing in Asked withdraws the request; the check in flight is dropped.
  f.tick();
  f.settings->close_pairing();
  EXPECT_FALSE(f.settings->pairing());
  EXPECT_EQ(f.calls->count("devices.unpair"), 1);
  // The late "true" would complete the pairing if it were applied to the closed panel.
  f.calls->answer("devices.check", json("true"));
  EXPECT_FALSE(f.settings->pairing_done());
  // The entity cannot take timers back from the fixture, so an empty tick shows that neither
  // sending the check nor its dropped reply set one.
  EXPECT_TRUE(f.tick().empty());
}

TEST(SettingsDevices, ConnectPanelAcceptedThenClosedSendsNothingAndStaleRepliesAreDropped) {
  Fixture f;
  f.settings->open_pairing();
  f.settings->pair_with_code("mirvane1.one");
  // Reopened while contacting: the first reply is dropped and nothing is withdrawn.
  f.settings->open_pairing();
  f.calls->answer("devices.pair", json(R"({"name":"Old","public_key":"old","code":"1"})"));
  EXPECT_FALSE(f.settings->pairing()->request);
  EXPECT_EQ(f.calls->count("devices.unpair"), 0);

  f.settings->pair_with_code("mirvane1.two");
  f.calls->answer("devices.pair", Reply(base::Error("the code has expired").context("pairing failed")));
  EXPECT_EQ(f.settings->pairing()->error, "pairing failed: the code has expired");
  f.settings->pair_with_code("mirvane1.three");
  f.calls->answer("devices.pair", json(R"({"name":"Desk","public_key":"pk","code":"2"})"));
  // The pairing reply set the check timer; this tick sends the check that is accepted next.
  f.tick();
  f.calls->answer("devices.check", json("true"));
  EXPECT_TRUE(f.settings->pairing_done());
  EXPECT_TRUE(f.tick().empty());  // checking ended
  f.settings->close_pairing();
  // An accepted pairing is not withdrawn on closing, in contrast to one still waiting for an
  // answer.
  EXPECT_EQ(f.calls->count("devices.unpair"), 0);

  // Pairing with an account device withdraws a waiting request first.
  f.settings->open_pairing();
  f.settings->pair_with_code("mirvane1.four");
  f.calls->answer("devices.pair", json(R"({"name":"Lap","public_key":"lap","code":"3"})"));
  f.settings->pair_with_account_device("acc");
  const auto m = f.calls->methods();
  ASSERT_GE(m.size(), 2u);
  // The count of devices.unpair was 0 above, so the one found here comes from this switch. With
  // devices.pair_account last, the withdrawal went out before it.
  EXPECT_NE(std::find(m.begin(), m.end(), "devices.unpair"), m.end());
  EXPECT_EQ(m.back(), "devices.pair_account");
  EXPECT_EQ(f.calls->device_calls.back().params, R"({"id":"acc"})");
}

TEST(SettingsDevices, InviteCopyAndQrCode) {
  Fixture f;
  f.settings->copy_invite_code();
  f.calls->answer("devices.invite", json(R"("mirvane1.first")"));
  EXPECT_EQ(f.copied, std::vector<std::string>{"mirvane1.first"});
  EXPECT_TRUE(f.settings->invite_copied());
  // The tick returns the delay and also runs the timer, which takes the copied mark away again.
  EXPECT_EQ(f.tick(), std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1500)});
  EXPECT_FALSE(f.settings->invite_copied());

  f.settings->copy_invite_code();
  f.calls->answer("devices.invite", Reply(base::Error("refused").context("cannot reach the background service")));
  EXPECT_EQ(f.settings->device_error(), "cannot reach the background service");
  EXPECT_EQ(f.copied.size(), 1u);

  f.settings->show_invite_qr();
  // Lowercase letters need a QR code's byte mode, whose largest symbol holds 2953 bytes, so 3000
  // cannot fit. The dialog stays closed and an error is shown.
  f.calls->answer("devices.invite", json("\"" + std::string(3000, 'x') + "\""));
  EXPECT_EQ(f.settings->device_error(), "The authorization code is too long for a QR code.");
  EXPECT_FALSE(f.settings->invite_qr());

  // The watcher closes the dialog when a new request arrives.
  f.settings->select_page(SettingsPage::Devices);
  // This is the state the dialog opens over: one request, k0.
  f.calls->states.back()(state_with(std::nullopt, 1));
  f.timers.clear();  // the poll's next call is not needed here
  f.settings->show_invite_qr();
  f.calls->answer("devices.invite", json(R"("mirvane1.qr")"));
  ASSERT_TRUE(f.settings->invite_qr());
  EXPECT_NE(f.settings->invite_qr()->svg.find("<svg"), std::string::npos);
  // The watcher runs and finds no request beyond k0, so the dialog stays open and the watcher
  // keeps going.
  f.tick();
  EXPECT_TRUE(f.settings->invite_qr());
  // Clearing the timers cut the poll, so the state is asked for by hand. Its reply adds k1, and
  // the watcher closes the dialog at its next tick, not on the reply itself.
  f.settings->load_account_state();
  f.calls->states.back()(state_with(std::nullopt, 2));
  f.tick();
  EXPECT_FALSE(f.settings->invite_qr());

  // On another page the watcher ends and the dialog stays.
  f.settings->show_invite_qr();
  f.calls->answer("devices.invite", json(R"("mirvane1.qr2")"));
  f.settings->select_page(SettingsPage::Appearance);
  // Drops whatever timers the earlier dialog and page left, so the next tick runs what the new
  // dialog set. The empty tick after it shows that the watcher did not set itself again.
  f.timers.clear();
  f.settings->show_invite_qr();
  f.calls->answer("devices.invite", json(R"("mirvane1.qr3")"));
  f.tick();
  EXPECT_TRUE(f.settings->invite_qr());
  EXPECT_TRUE(f.tick().empty());
}

TEST(SettingsDevices, SignInOpensOnlyWebAddresses) {
  Fixture f;
  f.settings->start_sign_in();
  f.calls->answer("devices.login", json(R"("https://account.example/device?code=1")"));
  EXPECT_EQ(f.opened, std::vector<std::string>{"https://account.example/device?code=1"});
  f.settings->start_sign_in();
  // An address that is not a web address is reported as an error and never reaches open_address.
  f.calls->answer("devices.login", json(R"("file:///etc/passwd")"));
  EXPECT_EQ(f.opened.size(), 1u);
  EXPECT_TRUE(f.settings->device_error());
  f.settings->start_sign_in();
  // The old error is cleared when a new sign-in starts, before its reply arrives.
  EXPECT_FALSE(f.settings->device_error());
  f.calls->answer("devices.login", Reply(base::Error("offline").context("cannot sign in")));
  EXPECT_EQ(f.settings->device_error(), "cannot sign in: offline");
}

TEST(SettingsDevices, RepliesAfterTheEntityIsGoneAreDropped) {
  Fixture f;
  f.settings->select_page(SettingsPage::Devices);
  f.settings->refresh_devices();
  f.settings->open_pairing();
  f.settings->pair_with_code("mirvane1.x");
  f.settings->copy_invite_code();
  // The fixture shares ownership of the calls, so the held replies outlive the entity and can
  // still be answered. Each must notice that the entity is gone before touching it.
  f.settings.reset();
  f.calls->states.back()(state_with(std::string("d")));
  for (const char* m : {"devices.list", "devices.pair", "devices.invite"}) f.calls->answer_all(m, json("null"));
  f.tick();
  EXPECT_TRUE(f.copied.empty());
}

}  // namespace
}  // namespace mirvane::desktop
