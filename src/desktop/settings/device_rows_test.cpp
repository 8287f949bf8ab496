/*
 * Checks the functions that turn a Device into what its settings row shows, from list order and
 * status text to encryption, confirmations and updates. Small builders make a device in one known
 * state: plain, paired by key, measured directly, or listed by the account. A test then changes
 * single fields and compares the result with literal text or flags. Most expectations sit in
 * tables whose rows share one loop, so a new case is usually one more row. The builders derive ids
 * and keys from the name, and later tests spell those strings out.
 */
#include "desktop/settings/device_rows.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using core::peer::DirectStatus;
using core::peer::Endpoint;
using core::peer::NetKind;
using core::peer::Peer;

// The id is "id-" plus the name, so device("x") has id "id-x". It is built first because the next
// line moves the name away.
Device device(std::string name) {
  Device d;
  d.id = "id-" + name;
  d.name = std::move(name);
  return d;
}
// A device with a peer entry and no account link. With `pending` set, the pairing has been asked
// for but not yet accepted.
Device paired(std::string name, bool pending = false) {
  Device d = device(std::move(name));
  d.peer = Peer{};
  // Reads d.name, since the parameter was moved into device() above. The confirmation tests rely
  // on this form, as in "key-Both".
  d.peer->public_key = "key-" + d.name;
  d.peer->pending = pending;
  return d;
}
// Adds a direct status in place and returns the same device. Without `rtt` the device counts as
// tried but not measured; without `kind` there is no endpoint, and the badge then reads plain
// "Direct".
Device& direct(Device& d, std::optional<uint32_t> rtt, std::optional<NetKind> kind = std::nullopt,
               std::optional<std::string> note = std::nullopt) {
  d.direct = DirectStatus{};
  d.direct->rtt_ms = rtt;
  // Address and port are filler: the expectations here depend on the kind alone, as in "LAN 12 ms"
  // or "Tailscale 90 ms".
  if (kind) d.direct->endpoint = Endpoint{"10.0.0.2", 47100, *kind};
  d.direct->note = std::move(note);
  return d;
}
// A device known through the account, without a peer. Leaving out `relay` gives the badge "Cloud
// —" when it is online. The app name matters too: the encryption test changes it and loses the
// control.
Device account(std::string name, bool online, std::optional<uint32_t> relay = std::nullopt) {
  Device d = device(std::move(name));
  d.via_account = true;
  d.account_online = online;
  d.relay_rtt = relay;
  d.app = "mirvane";
  return d;
}

// Seven devices go in and five come out: this computer and the SSH one are dropped. The online
// "zeta" leads in spite of its name, and the unreachable rest follows by name without regard to
// case.
TEST(DeviceRows, ListedDevicesAndOrder) {
  Device self = device("me");
  self.is_self = true;
  Device ssh = device("box");
  ssh.ssh = true;
  Device zeta = account("zeta", true);
  Device pending = paired("aaa", true);
  direct(pending, 5);  // measured but pending: not reachable
  std::vector<Device> list = {device("beta"), self, ssh, device("Alpha"), zeta, pending, device("alpha")};
  std::vector<std::string> names;
  for (const Device& d : listed_devices(list)) names.push_back(d.name);
  // Equal lowercased names keep the service's order.
  EXPECT_EQ(names, (std::vector<std::string>{"zeta", "aaa", "Alpha", "alpha", "beta"}));
  // Lowercasing has to cover more than ASCII. "Émile" compares as "émile" and lands after "éa",
  // while an unchanged É would sort before é and put it first. Both follow "Zed", as é sorts after
  // z.
  std::vector<Device> unicode = {device("Émile"), device("éa"), device("Zed")};
  names.clear();
  for (const Device& d : listed_devices(unicode)) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Zed", "éa", "Émile"}));
}

TEST(DeviceRows, MinutesLeft) {
  // Seconds round up to whole minutes, with 1 as the floor: 60 gives 1, 61 gives 2, 599 gives 10,
  // and 0 still gives 1.
  const std::vector<std::pair<uint64_t, uint64_t>> cases = {{0, 1}, {1, 1}, {60, 1}, {61, 2}, {599, 10}, {600, 10}};
  for (auto [secs, minutes] : cases) EXPECT_EQ(invite_minutes_left(secs), minutes) << secs;
}

// One table drives three functions, so a row pins down summary, badges and dot for the same device
// together.
TEST(DeviceRows, StatusSummaryBadgesAndDot) {
  struct Case {
    const char* what;
    Device d;
    bool supports_bots;
    std::string summary;
    // Badges in display order, direct before cloud. The flag marks the route in use.
    std::vector<RouteBadge> badges;
    StatusDot dot;
  };
  Device lan = paired("lan");
  direct(lan, 12, NetKind::lan);
  Device custom = paired("custom");
  direct(custom, 30, NetKind::custom);
  custom.shares = true;
  // The cloud route is active only when direct takes more than twice as long: 90 is above 2 × 40.
  Device relay_wins = account("r", true, 40);
  direct(relay_wins, 90, NetKind::tailscale);
  // The boundary itself: 80 is exactly 2 × 40, so direct stays active.
  Device direct_wins = account("d", true, 40);
  direct(direct_wins, 80);
  // Doubling 2^31 in 32 bits wraps to 0, and any direct time would then look too slow. Direct must
  // stay active here at 100000 ms.
  Device huge_relay = account("h", true, 1u << 31);
  direct(huge_relay, 100000);
  // Online with no relay measurement: the cloud badge shows a dash and is still the active route.
  Device cloud_only = account("c", true);
  cloud_only.shares = true;
  cloud_only.app = "tessary";
  cloud_only.version = "0.1.40";
  // Used in two rows that differ only in supports_bots, which alone adds the "older version" part.
  Device old = account("o", true);
  old.shares = true;
  // The encrypted-only text takes the place of "offline", even though the device is offline and
  // has no badges.
  Device strict = account("s", false);
  strict.requires_pairing = true;
  strict.app = "other";
  const std::vector<Case> cases = {
      {"pending", paired("p", true), true, "waiting for it to accept", {}, StatusDot::Warning},
      {"paired never reached", paired("n"), true, "not reachable on this network", {{"Direct —", false}},
       StatusDot::Muted},
      {"lan", lan, true, "not sharing", {{"LAN 12 ms", true}}, StatusDot::Success},
      {"custom endpoint", custom, true, "shares agents and threads", {{"Direct 30 ms", true}}, StatusDot::Success},
      {"relay more than twice faster", relay_wins, true, "not sharing",
       {{"Tailscale 90 ms", false}, {"Cloud 40 ms", true}}, StatusDot::Success},
      {"direct at twice the relay", direct_wins, true, "not sharing",
       {{"Direct 80 ms", true}, {"Cloud 40 ms", false}}, StatusDot::Success},
      {"relay past 2^31 sets no limit", huge_relay, true, "not sharing",
       {{"Direct 100000 ms", true}, {"Cloud 2147483648 ms", false}}, StatusDot::Success},
      {"cloud only, tessary", cloud_only, true, "Tessary · shares agents and threads · v0.1.40",
       {{"Cloud —", true}}, StatusDot::Success},
      {"older version", old, false, "shares agents and threads · older version — update on server",
       {{"Cloud —", true}}, StatusDot::Success},
      {"older version, bots supported", old, true, "shares agents and threads", {{"Cloud —", true}},
       StatusDot::Success},
      {"strict and offline", strict, true, "other · only accepts end-to-end encrypted devices", {},
       StatusDot::Muted},
      {"offline account device", account("off", false), true, "offline", {}, StatusDot::Muted},
  };
  // The text in `what` is printed on failure, since the loop hides which row was being checked.
  for (const Case& c : cases) {
    EXPECT_EQ(device_summary(c.d, c.supports_bots), c.summary) << c.what;
    EXPECT_EQ(device_route_badges(c.d), c.badges) << c.what;
    EXPECT_EQ(device_status_dot(c.d), c.dot) << c.what;
  }
}

// Raw connection errors become advice for the user. Matching ignores case and finds the words
// inside longer text, as in "TIMED OUT after 3s". An error that matches nothing is quoted with its
// case kept.
TEST(DeviceRows, ReachabilityNotes) {
  struct Case {
    std::optional<std::string> note;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"connect: Refused", "Found it, but the connection was refused: its Mirvane may be closed, outdated, or "
                           "blocked by a firewall."},
      {"Permission denied",
       "Not reachable on this network: on macOS allow Mirvane in System Settings → Privacy & Security → Local "
       "Network, on both machines."},
      {"TIMED OUT after 3s",
       "No answer on this network: guest or office Wi-Fi may keep devices apart, or a VPN takes the LAN traffic. "
       "Tailscale works around both."},
      {"no address known", "It has no LAN or Tailscale address to reach it at."},
      {"Weird Failure", "Not reachable directly: Weird Failure"},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    Device d = paired("x");
    direct(d, std::nullopt, std::nullopt, c.note);
    EXPECT_EQ(device_reachability_note(d), c.want) << c.note.value_or("(none)");
  }
  // A measured round trip proves the device is reachable, so the leftover "refused" is not shown.
  Device measured = paired("m");
  direct(measured, 10, std::nullopt, "refused");
  EXPECT_FALSE(device_reachability_note(measured));
  // Never for a device that is not paired.
  Device unpaired = account("a", true);
  direct(unpaired, std::nullopt, std::nullopt, "refused");
  EXPECT_FALSE(device_reachability_note(unpaired));
  // A peer entry alone is not enough: while the pairing is pending the device counts as not
  // paired.
  Device pending = paired("p", true);
  direct(pending, std::nullopt, std::nullopt, "refused");
  EXPECT_FALSE(device_reachability_note(pending));
}

// The devices cover the ways in: paired and in the account, paired only, pending, and account only
// in three variants.
TEST(DeviceRows, EncryptionActionsAndConfirmations) {
  Device both = paired("Both");
  both.via_account = true;
  Device direct_only = paired("Direct");
  Device pending = paired("Pending", true);
  Device account_online = account("Acc", true);
  Device account_other_app = account("Tess", true);
  account_other_app.app = "tessary";
  Device account_offline = account("Off", false);

  // With the account as a second route, encryption can be switched off without losing the device.
  // Its removal is then a revoke from the account, not the removal of the peer.
  EXPECT_EQ(device_encryption_control(both), EncryptionControl::On);
  EXPECT_TRUE(device_encryption_switchable(both));
  EXPECT_EQ(device_actions(both), (DeviceActions{false, false, true}));

  // The pairing is the only link here, so encryption cannot be switched off on its own; the row
  // offers plain removal.
  EXPECT_EQ(device_encryption_control(direct_only), EncryptionControl::On);
  EXPECT_FALSE(device_encryption_switchable(direct_only));
  EXPECT_EQ(device_actions(direct_only), (DeviceActions{true, false, false}));

  EXPECT_EQ(device_encryption_control(pending), EncryptionControl::None);
  EXPECT_EQ(device_actions(pending), (DeviceActions{true, true, false}));

  // Turning encryption on is offered to an online account device that runs this app. Another app
  // or being offline takes the offer away.
  EXPECT_EQ(device_encryption_control(account_online), EncryptionControl::Off);
  EXPECT_EQ(device_encryption_control(account_other_app), EncryptionControl::None);
  EXPECT_EQ(device_encryption_control(account_offline), EncryptionControl::None);
  // A device that accepts only encrypted peers gets the offer even while offline.
  account_offline.requires_pairing = true;
  EXPECT_EQ(device_encryption_control(account_offline), EncryptionControl::Off);

  using K = SettingsConfirm::Kind;
  // An Unpair confirmation carries the public key and a Revoke one the device id. The Unpair
  // wording also depends on whether the account still reaches the device.
  EXPECT_EQ(device_confirmation(both, SettingsConfirm{K::Unpair, "key-Both"}),
            "Turn off end-to-end encryption with Both? It stays reachable through the account.");
  EXPECT_EQ(device_confirmation(direct_only, SettingsConfirm{K::Unpair, "key-Direct"}),
            "Remove Direct? It can no longer reach this device, nor this device it.");
  EXPECT_EQ(device_confirmation(both, SettingsConfirm{K::Revoke, "id-Both"}),
            "Remove Both from the account? It has to sign in again to come back.");
  // Another row's or another page's confirmation is not this row's.
  EXPECT_FALSE(device_confirmation(both, SettingsConfirm{K::Unpair, "key-Direct"}));
  // The right device but the wrong identifier: Revoke compares ids, so a key matches nothing.
  EXPECT_FALSE(device_confirmation(both, SettingsConfirm{K::Revoke, "key-Both"}));
  EXPECT_FALSE(device_confirmation(both, SettingsConfirm{K::SignOut, ""}));
  EXPECT_FALSE(device_confirmation(both, std::nullopt));
}

// Starts from a device that qualifies for an update, then takes away one condition at a time.
TEST(DeviceRows, UpdateControl) {
  Device d = account("u", true);
  d.shares = true;
  d.self_update = true;
  // Written with a "v" while the latest version comes without one. The offer still reads "Update
  // to v0.1.50", with a single "v".
  d.version = "v0.1.44";
  const std::map<std::string, RemoteUpdate> none;
  using K = UpdateControl::Kind;
  EXPECT_EQ(device_update_control(d, none, std::string("0.1.50")), (UpdateControl{K::Offer, "Update to v0.1.50", {}}));
  // Without a known latest version the target is this program's own.
  EXPECT_EQ(device_update_control(d, none, std::nullopt).kind, K::None);
  Device no_self_update = d;
  no_self_update.self_update = false;
  EXPECT_EQ(device_update_control(no_self_update, none, std::string("0.1.50")).kind, K::None);
  Device ssh = d;
  ssh.ssh = true;
  EXPECT_EQ(device_update_control(ssh, none, std::string("0.1.50")).kind, K::None);

  // A recorded update replaces the offer. The second field is the target version for Restarting
  // and Scheduled but the error for Failed, and only Failed fills the failure line.
  const std::vector<std::pair<RemoteUpdate, UpdateControl>> states = {
      {{RemoteUpdate::Kind::Requested, ""}, {K::Updating, "Updating…", {}}},
      {{RemoteUpdate::Kind::Restarting, "0.2.0"}, {K::Restarting, "Restarting to v0.2.0…", {}}},
      {{RemoteUpdate::Kind::Scheduled, "0.2.1"}, {K::Scheduled, "Will update to v0.2.1 when idle", {}}},
      {{RemoteUpdate::Kind::Failed, "offline"}, {K::Retry, "Retry update", "The update failed: offline"}},
  };
  // Updates are looked up by device id, so the map uses d.id as its key.
  for (const auto& [state, want] : states)
    EXPECT_EQ(device_update_control(d, {{d.id, state}}, std::string("0.1.50")), want) << want.text;
}

}  // namespace
}  // namespace mirvane::desktop
