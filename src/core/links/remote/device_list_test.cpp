/*
 * Exercises the device list through tables of hand-built Device values, so no relay, peer or
 * server is needed; only the SSH server test reads a file, in a temporary home. The tables cover
 * who takes files, how a typed name is resolved, which route is preferred and which entries can be
 * called. Expected texts are written out in full, so a change to a message, a status or the layout
 * of a listing shows up here as a failure.
 */
#include "core/links/remote/device_list.h"

#include "base/files.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace mirvane::core {
namespace {

// The id is made before the name is moved away. Every flag keeps its default, so the plain result
// is a device that is offline and shares nothing.
Device named(std::string name) {
  Device d;
  d.id = "id-" + name;
  d.name = std::move(name);
  return d;
}

TEST(DeviceList, WhoTakesFilesAndHowItIsShown) {
  // Written out again because the constants in the implementation have internal linkage and cannot
  // be reached from here.
  constexpr const char* kSharing = "online, files can be sent and fetched";
  constexpr const char* kNotSharing =
      "online, not sharing (turn on \u201cShare this machine\u201d there)";
  struct Case {
    const char* what;
    Device d;
    bool accepts;
    const char* status;
  };
  // Starts every row from a sharing device, so that a row states only what differs; rows about not
  // sharing or SSH turn the flag off again.
  auto with = [](auto f) {
    Device d = named("x");
    d.shares = true;
    f(d);
    return d;
  };
  // Taking files and the shown status are separate answers: the failed SSH row accepts files yet
  // reads as offline. A measured direct link lifts the "relay gone" row to sharing, but not
  // "offline pending", where the unfinished pairing rules it out. In "direct unmeasured" the outer
  // optional is set and the inner one empty, which counts as no link.
  const Case cases[] = {
      {"ssh", with([](Device& d) { d.ssh = true; d.shares = false; }), true, kSharing},
      {"ssh, last attempt failed",
       with([](Device& d) { d.ssh = true; d.offline_reason = "cannot set up this server"; }), true,
       "offline: cannot set up this server"},
      {"account, relay gone", with([](Device& d) { d.via_account = true; d.offline_reason = "no relay"; }),
       false, "offline: no relay"},
      {"relay gone, direct measured",
       with([](Device& d) { d.via_account = true; d.offline_reason = "no relay"; d.direct_rtt_ms = 5u; }), true,
       kSharing},
      {"self", with([](Device& d) { d.is_self = true; d.account_online = true; }), false, kNotSharing},
      {"not sharing", with([](Device& d) { d.shares = false; d.account_online = true; }), false,
       kNotSharing},
      {"account", with([](Device& d) { d.account_online = true; d.via_account = true; }), true, kSharing},
      {"online, pending, no account route",
       with([](Device& d) { d.account_online = true; d.peer_pending = true; }), false, kNotSharing},
      {"online, accepted peer", with([](Device& d) { d.account_online = true; d.peer_pending = false; }),
       true, kSharing},
      {"offline pending", with([](Device& d) { d.peer_pending = true; d.direct_rtt_ms = 5u; }), false,
       "offline"},
      {"direct measured", with([](Device& d) { d.direct_rtt_ms = 5u; }), true, kSharing},
      {"direct unmeasured", with([](Device& d) { d.direct_rtt_ms = std::optional<uint32_t>(); }),
       false, "offline"},
      {"nothing", with([](Device&) {}), false, "offline"},
      {"needs pairing", with([](Device& d) { d.requires_pairing = true; d.direct_rtt_ms = 5u; }), false,
       kNotSharing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(device_accepts_files(c.d), c.accepts);
    EXPECT_EQ(device_status_text(c.d), c.status);
  }
}

TEST(DeviceList, FindsByNameIdOrUniquePrefix) {
  // Laptop and lab-box share the prefix "la" while only Desk begins with "de", which gives both an
  // ambiguous and a unique prefix. The accented name needs lowercasing beyond ASCII.
  std::vector<Device> list = {named("Laptop"), named("lab-box"), named("Desk"), named("\u00e9cran")};
  // Blanks around a name are dropped for the match, including the ideographic space U+3000 and the
  // no-break space U+00A0, but an error quotes the text with its blanks. Ids get no such
  // treatment, so a leading blank or another letter case makes "id-Desk" unknown.
  struct Case {
    const char* text;
    const char* want;  // a name, or the error
  } cases[] = {
      {"  laptop ", "Laptop"},
      {"\u3000LAPTOP\u00a0", "Laptop"},
      {"\u00c9CRAN", "\u00e9cran"},
      {"\u00c9c", "\u00e9cran"},
      {"id-Desk", "Desk"},
      {"de", "Desk"},
      {"la", "\u201cla\u201d could be Laptop or lab-box"},
      {" la", "\u201c la\u201d could be Laptop or lab-box"},
      {"zz ", "no device called \u201czz \u201d; connected: Laptop, lab-box, Desk, \u00e9cran"},
      // The id is taken only as typed.
      {" id-Desk", "no device called \u201c id-Desk\u201d; connected: Laptop, lab-box, Desk, \u00e9cran"},
      {"ID-Desk", "no device called \u201cID-Desk\u201d; connected: Laptop, lab-box, Desk, \u00e9cran"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = find_device_by_name(list, c.text);
    // A row holds one expected string, so a lookup that fails where a name was expected shows its
    // error text in the mismatch.
    EXPECT_EQ(r.ok() ? r.value().name : r.error().full(), c.want);
  }
  // With nothing to search, the answer is a message of its own and not "no device called" with an
  // empty list.
  EXPECT_EQ(find_device_by_name({}, "x").error().full(),
            "no other devices are connected (Settings \u2192 Devices)");
}

TEST(DeviceList, ListingAndSizes) {
  const std::string strict = "Sharing: strict (paired devices only, over their end-to-end encrypted link)";
  // An empty list still reports the sharing mode, but leaves out the line that names this device.
  EXPECT_EQ(devices_listing({}, "here", peer::Sharing::strict, {}),
            "No other devices are connected (Settings \u2192 Devices in Mirvane).\n" + strict);
  Device off = named("Old");
  Device ssh = named("box");
  ssh.id = "ssh:b";
  ssh.ssh = true;
  // The `ssh` flag is the shortest way to the sharing status, whatever the id looks like; the id
  // serves only as the key into the workspace map.
  Device desk = named("desk");
  desk.id = "peer:d";
  desk.ssh = true;
  Device bare = named("bare");
  bare.id = "peer:e";
  bare.ssh = true;
  // What each device able to take files listed: workspaces with their
  // folders, none at all, or no answer in time (not in the map).
  Workspace work;
  work.title = "Work";
  work.projects = {"/srv/app", "/srv/lib"};
  Workspace empty;
  empty.title = "Empty";
  // "peer:d" is left out on purpose: a missing key prints as unavailable, an empty vector as no
  // workspaces.
  const DeviceWorkspaces listed = {{"ssh:b", {work, empty}}, {"peer:e", {}}};
  // "Old" is offline, so no workspace line follows it, not even the unavailable one. The text ends
  // without a newline because the listing trims its tail.
  EXPECT_EQ(devices_listing({off, ssh, desk, bare}, "here", peer::Sharing::on, listed),
            "This device: here\n"
            "Sharing: on (paired devices, and the account's devices through the relay)\n"
            "\nOld (offline)\n"
            "\nbox (online, files can be sent and fetched)\n"
            "  workspace \u201cWork\u201d\n    /srv/app\n    /srv/lib\n"
            "  workspace \u201cEmpty\u201d\n"
            "\ndesk (online, files can be sent and fetched)\n  workspaces unavailable\n"
            "\nbare (online, files can be sent and fetched)\n  no workspaces");
  // Names from other devices and the relay cannot drive the terminal.
  Device hostile = named("evil\x1b]0;pwned\x07\x1b[2J\u202Etxt.exe");
  EXPECT_EQ(devices_listing({hostile}, "me\x1b[31m", peer::Sharing::off, {}),
            "This device: me\\x1b[31m\nSharing: off (no other device can use this one)\n"
            "\nevil\\x1b]0;pwned\\x07\\x1b[2J\\u202etxt.exe (offline)");
  Workspace hostile_ws;
  hostile_ws.title = "t\x1b[2J";
  hostile_ws.projects = {"/a\x07"};
  // Workspace titles and folder paths also come from the other device, so both are checked for the
  // same conversion.
  EXPECT_EQ(devices_listing({ssh}, "here", peer::Sharing::strict, {{"ssh:b", {hostile_ws}}}),
            "This device: here\n" + strict + "\n\nbox (online, files can be sent and fetched)\n"
            "  workspace \u201ct\\x1b[2J\u201d\n    /a\\x07");
  // 1023 and 1024 sit on either side of the step from bytes to KB; 1536 / 1024 gives 1.5, and
  // 3145728 is 3 * 1048576.
  struct Size {
    uint64_t n;
    const char* text;
  } sizes[] = {{0, "0 B"}, {512, "512 B"}, {1023, "1023 B"}, {1024, "1.0 KB"},
               {1536, "1.5 KB"}, {3145728, "3.0 MB"}};
  for (const auto& s : sizes) EXPECT_EQ(transfer_size_text(s.n), s.text);
}

// `devices --json`: the same devices and statuses, names as the devices
// gave them (the command line escapes what a terminal would obey).
TEST(DeviceList, ListingAsJson) {
  // No devices gives the same object with an empty array, where the text listing switches to a
  // sentence. The comparison is on the whole string, so the order of the members is fixed too.
  EXPECT_EQ(devices_listing_json({}, "here", peer::Sharing::strict),
            R"({"this_device":"here","sharing":"strict","devices":[]})");
  Device off = named("Old\x1b[2J");
  off.id = "d1";
  Device ssh = named("box");
  ssh.id = "ssh:b";
  ssh.ssh = true;
  EXPECT_EQ(devices_listing_json({off, ssh}, "here", peer::Sharing::on),
            R"({"this_device":"here","sharing":"on","devices":[{"id":"d1","name":"Old\u001b[2J","status":"offline"},)"
            R"({"id":"ssh:b","name":"box","status":"online, files can be sent and fetched"}]})");
}

TEST(DeviceList, SshServersFromTheServersFile) {
  testing::TempHome home;
  // A home without a servers file counts as having no servers and is not an error.
  EXPECT_TRUE(ssh_server_devices().empty());
  std::filesystem::create_directories(home.home());
  // The second server has an empty id and must be left out, which is why a single entry is
  // expected below.
  ASSERT_TRUE(base::write_file_atomic(
                  home.home() / "ssh.json",
                  R"({"servers":[{"id":"0123abcd","name":"build box","host":"h"},{"id":"","name":"no id","host":"x"}],"removed":[]})")
                  .ok());
  auto list = ssh_server_devices();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "ssh:0123abcd");
  EXPECT_EQ(list[0].name, "build box");
  EXPECT_TRUE(list[0].ssh);
  // True although nothing has contacted the server, since sharing is assumed for every SSH entry.
  EXPECT_TRUE(list[0].shares);
  EXPECT_FALSE(list[0].is_self || list[0].via_account || list[0].account_online ||
               list[0].requires_pairing);
}

TEST(DeviceList, DirectRouteAgainstTheRelay) {
  // A relay time of 2147483648 doubles to 4294967296, one more than 32 bits hold: wrapped it would
  // be 0 and the direct link would lose, capped at 4294967295 it ties and wins. In the "account
  // offline" row, 500 is far above twice 10, yet direct is chosen because the relay's time is not
  // used while the account is offline.
  struct Case {
    const char* name;
    std::optional<bool> pending;
    // Two layers as in Device: `{}` means no direct record at all, an empty inner optional a
    // record without a time. Neither lets the direct link win.
    std::optional<std::optional<uint32_t>> direct;
    std::optional<uint32_t> relay;
    bool online;
    bool direct_wins;
  } cases[] = {
      {"twice the relay is still direct", {}, std::optional<uint32_t>(40), 20, true, true},
      {"more than twice the relay goes through it", {}, std::optional<uint32_t>(40), 19, true,
       false},
      {"a huge relay time saturates instead of wrapping", {}, std::optional<uint32_t>(UINT32_MAX),
       2147483648u, true, true},
      {"pairing still pending", false, std::optional<uint32_t>(1), 1000, true, true},
      {"pending pairing never goes direct", true, std::optional<uint32_t>(1), 1000, true, false},
      {"no direct record", {}, {}, 10, true, false},
      {"direct record without a time", {}, std::optional<uint32_t>{}, 10, true, false},
      {"no relay time", {}, std::optional<uint32_t>(500), {}, true, true},
      {"account offline", {}, std::optional<uint32_t>(500), 10, false, true},
  };
  for (const Case& c : cases) {
    Device d = named("d");
    d.peer_pending = c.pending;
    d.direct_rtt_ms = c.direct;
    d.relay_rtt = c.relay;
    d.account_online = c.online;
    EXPECT_EQ(prefers_direct_route(d), c.direct_wins) << c.name;
  }
}

// Which entries of the account's and the paired devices' list can be
// called now; entries of other ids never answer for a device.
TEST(DeviceList, ListedDeviceReachable) {
  // Typed as the nested optional so that the rows can tell a measured time, a record without a
  // time and no record apart.
  const std::optional<std::optional<uint32_t>> measured = std::optional<uint32_t>(9);
  const std::optional<std::optional<uint32_t>> unmeasured = std::optional<uint32_t>{};
  // The rows are filled by position, so the five flags must keep this order: account route,
  // online, sharing, needs pairing, SSH. "online, pending, not on the account" carries a measured
  // round trip and is still unreachable, because the pending pairing is decided before the direct
  // link is looked at.
  struct Case {
    const char* name;
    bool via_account, account_online, shares, requires_pairing, ssh;
    std::optional<bool> pending;
    std::optional<std::optional<uint32_t>> direct;
    bool reachable;
  } cases[] = {
      {"an SSH entry", false, false, false, false, true, {}, {}, true},
      {"online on the account", true, true, true, false, false, {}, {}, true},
      {"online but not sharing", true, true, false, false, false, {}, measured, false},
      {"online but needs pairing", true, true, true, true, false, {}, measured, false},
      {"online paired device", false, true, true, false, false, false, {}, true},
      {"online, pending, on the account", true, true, true, false, false, true, {}, true},
      {"online, pending, not on the account", false, true, true, false, false, true, measured, false},
      {"offline paired device with a round trip", false, false, true, false, false, false, measured, true},
      {"offline paired device without one", false, false, true, false, false, false, unmeasured, false},
      {"offline paired device never probed", false, false, true, false, false, false, {}, false},
      {"offline pending device", false, false, true, false, false, true, measured, false},
      {"offline account device with a round trip", true, false, true, false, false, {}, measured, true},
      {"offline account device without one", true, false, true, false, false, {}, {}, false},
  };
  for (const Case& c : cases) {
    Device d = named("d");
    d.via_account = c.via_account;
    d.account_online = c.account_online;
    d.shares = c.shares;
    d.requires_pairing = c.requires_pairing;
    d.ssh = c.ssh;
    d.peer_pending = c.pending;
    d.direct_rtt_ms = c.direct;
    // named("d") gives the id "id-d", and the lookup goes by id and not by name.
    EXPECT_EQ(listed_device_reachable({d}, "id-d"), c.reachable) << c.name;
    EXPECT_FALSE(listed_device_reachable({d}, "id-other")) << c.name;
    // Repeats each row as this device itself: even the rows that were reachable must now say no,
    // the SSH one included, since `is_self` is tested first.
    Device self = d;
    self.is_self = true;
    EXPECT_FALSE(listed_device_reachable({self}, "id-d")) << c.name;
  }
  // An entry that does not say yes leaves the decision to a later one.
  Device unshared = named("d");
  // Both entries have the id "id-d". The first does not share and is passed over, and the second
  // answers through its measured direct link.
  Device direct = named("d");
  direct.shares = true;
  direct.direct_rtt_ms = measured;
  EXPECT_TRUE(listed_device_reachable({unshared, direct}, "id-d"));
}

}  // namespace
}  // namespace mirvane::core
