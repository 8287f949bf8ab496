/*
 * Checks the usability answer and the device list against hand-built mirror states. Small builders
 * make a sharing device and add a peer or a direct link to it. The results are serialized into the
 * state's hosts, so each check also passes through the reading of a host entry. The first test
 * runs a table of single entries and then duplicates and feed states; the second checks order,
 * names and duplicates in the list.
 */
#include "desktop/shell/menu_devices.h"

#include "core/model/devices/device_entry.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using core::peer::Device;

// The base entry shares but has no route, so it is unusable until a case adds one.
Device device(std::string id) {
  Device d;
  d.id = std::move(id);
  d.name = "Studio";
  d.shares = true;
  return d;
}

// The usability check looks only at whether a peer exists and whether it is pending; the key and
// name do not affect it.
Device with_peer(Device d, bool pending) {
  core::peer::Peer p;
  p.public_key = "key";
  p.name = "Studio";
  p.pending = pending;
  d.peer = p;
  return d;
}

// A nullopt time still sets the direct status, which differs from having no direct link at all.
Device direct(Device d, std::optional<uint32_t> rtt) {
  core::peer::DirectStatus s;
  s.rtt_ms = rtt;
  d.direct = s;
  return d;
}

TEST(MenuDevices, WhetherADeviceCanTakeWork) {
  // Works on a copy and returns it, so the cases below can nest their changes in one expression.
  auto set = [](Device d, auto field) {
    field(d);
    return d;
  };
  struct Case {
    const char* what;
    Device host;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"shares, no route", device("d"), false},
      {"a measured direct link", direct(device("d"), 12), true},
      {"a direct link not measured", direct(device("d"), std::nullopt), false},
      {"not sharing", set(direct(device("d"), 12), [](Device& d) { d.shares = false; }), false},
      {"needs pairing", set(direct(device("d"), 12), [](Device& d) { d.requires_pairing = true; }), false},
      {"this computer's own entry", set(direct(device("d"), 12), [](Device& d) { d.is_self = true; }), false},
      {"an SSH server, whatever else", set(device("d"), [](Device& d) { d.ssh = true; d.shares = false; }), true},
      {"online through the account", set(device("d"), [](Device& d) { d.account_online = d.via_account = true; }),
       true},
      {"online, paired", with_peer(set(device("d"), [](Device& d) { d.account_online = true; }), false), true},
      {"online, pairing pending, through the account",
       with_peer(set(device("d"), [](Device& d) { d.account_online = d.via_account = true; }), true), true},
      {"online, pairing pending, not through the account",
       with_peer(set(device("d"), [](Device& d) { d.account_online = true; }), true), false},
      {"online, neither peer nor account: the direct link decides",
       direct(set(device("d"), [](Device& d) { d.account_online = true; }), 5), true},
      {"offline, pairing pending", direct(with_peer(device("d"), true), 5), false},
      {"offline, paired, measured", direct(with_peer(device("d"), false), 5), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh state with an empty reach map leaves the single host entry to decide.
    MirrorState s;
    s.hosts.push_back(c.host.serialize());
    EXPECT_EQ(hub_device_usable(s, {}, "d"), c.usable);
  }

  // The first passing entry of that id decides; a connected feed and an
  // SSH id always pass; an unknown device does not.
  MirrorState s;
  // This entry has a measured link but needs pairing, so it fails; the second entry with the same
  // id then passes.
  s.hosts.push_back(set(direct(device("d"), 5), [](Device& d) { d.requires_pairing = true; }).serialize());
  EXPECT_FALSE(hub_device_usable(s, {}, "d"));
  s.hosts.push_back(direct(device("d"), 5).serialize());
  EXPECT_TRUE(hub_device_usable(s, {}, "d"));
  EXPECT_FALSE(hub_device_usable(s, {}, "other"));
  EXPECT_TRUE(hub_device_usable(s, {{"other", core::Reach::Connected}}, "other"));
  // Connecting does not count as connected, and no host entry has this id to fall back on.
  EXPECT_FALSE(hub_device_usable(s, {{"other", core::Reach::Connecting}}, "other"));
  EXPECT_TRUE(hub_device_usable(s, {}, "ssh:box"));
}

TEST(MenuDevices, TheHostListThenDevicesOnlyWorkspacesName) {
  MirrorState s;
  s.hosts.push_back(direct(device("d1"), 5).serialize());
  Device unnamed = device("d2");
  s.hosts.push_back(unnamed.serialize());
  // A repeated d1 must not add a second row.
  s.hosts.push_back(direct(device("d1"), 5).serialize());
  core::Workspace here, far, again;
  // This workspace names no device, so it adds nothing to the list.
  here.id = "h";
  far.id = "f";
  far.device = "d3";
  far.device_name = "Old laptop";
  again.id = "a";
  // d1 is already listed from the hosts, so this workspace adds nothing either.
  again.device = "d1";
  s.store.workspaces = {here, far, again};
  const auto list = menu_devices(s, {});
  // Stops the test here on a wrong size, since the lines below index the list.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], MenuDevice("d1", "Studio", true));
  EXPECT_EQ(list[1], MenuDevice("d2", "Studio", false));
  // The name comes from the workspace, and with no host entry or feed the device is unusable.
  EXPECT_EQ(list[2], MenuDevice("d3", "Old laptop", false));
}

}  // namespace
}  // namespace mirvane::desktop
