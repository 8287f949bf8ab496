#include "core/hub/actor/host_list.h"

#include "base/codec/codec.h"
#include "core/links/peer/peer_port.h"
#include "core/links/remote/local_device_name.h"
#include "core/model/devices/device_entry.h"

#include <gtest/gtest.h>

#include <map>

namespace mirvane::core {
namespace {

// Two valid peer keys of the store's text form.
const std::string kLaptopKey = "wumbrapk1.AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA";
const std::string kDeskKey = "wumbrapk1.ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8";

std::vector<peer::Device> devices_of(const std::vector<base::codec::Value>& list) {
  std::vector<peer::Device> out;
  for (const auto& v : list) {
    auto d = peer::Device::deserialize(v);
    EXPECT_TRUE(d.ok()) << d.error().full();
    if (d.ok()) out.push_back(std::move(*d));
  }
  return out;
}

wumbra::DeviceInfo relay_device(std::string id, std::string name, bool online, std::vector<std::string> services,
                                bool is_self = false) {
  wumbra::DeviceInfo d;
  d.id = std::move(id);
  d.name = std::move(name);
  d.online = online;
  d.is_self = is_self;
  for (auto& s : services) d.services.push_back({std::move(s)});
  return d;
}

peer::Peer paired(const std::string& key, std::string name, std::optional<std::string> relay_id = std::nullopt,
                  bool pending = false) {
  peer::Peer p;
  p.public_key = key;
  p.name = std::move(name);
  p.relay_device_id = std::move(relay_id);
  p.pending = pending;
  return p;
}

TEST(HostList, WithoutAnAccountThisDeviceThePairedDevicesThenTheSshServers) {
  HostInputs in;
  in.relay.emplace();
  in.peers = {paired(kLaptopKey, "Laptop <b>"), paired(kDeskKey, "Desk", std::nullopt, true)};
  in.peers[0].alias = "My laptop";
  in.share_mode = 1;
  in.servers = {{"box", "Build box"}};
  in.direct = [](const std::string& key) -> std::optional<peer::DirectStatus> {
    if (key != kLaptopKey) return std::nullopt;
    peer::DirectStatus s;
    s.share = true;
    s.rtt_ms = 4;
    return s;
  };
  HostRefresh r = build_host_list(in);
  auto list = devices_of(r.list);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].id, "self");
  EXPECT_EQ(list[0].name, local_device_name());
  EXPECT_TRUE(list[0].is_self);
  EXPECT_TRUE(list[0].shares);
  EXPECT_EQ(list[0].version, "0.1.44");
  EXPECT_EQ(list[1].id, peer::peer_device_id(kLaptopKey));
  EXPECT_EQ(list[1].name, "My laptop");
  EXPECT_EQ(list[1].app, "mirvane");
  EXPECT_TRUE(list[1].shares);
  ASSERT_TRUE(list[1].peer && list[1].direct);
  EXPECT_EQ(list[1].direct->rtt_ms, 4u);
  // A pairing still pending is listed too, not sharing yet.
  EXPECT_EQ(list[2].name, "Desk");
  EXPECT_FALSE(list[2].shares);
  EXPECT_TRUE(list[2].peer->pending);
  EXPECT_EQ(list[3].id, "ssh:box");
  EXPECT_TRUE(list[3].ssh && list[3].shares);
  // Every record has the same keys in the same order.
  for (const auto& v : r.list) EXPECT_EQ(v.as_object().size(), r.list[0].as_object().size());
  // What is published is the list without the SSH servers.
  ASSERT_TRUE(r.publish);
  EXPECT_EQ(r.publish->size(), 3u);
}

// The account's devices come first, in the relay's order, each matched with
// the paired device it is (by the relay id it was recorded with, or by the
// marker naming its device id), named, flagged and versioned as the table
// of the host list says.
TEST(HostList, TheAccountsDevicesMatchedWithThePairedOnes) {
  HostInputs in;
  const std::string laptop_id = peer::peer_device_id(kLaptopKey);
  in.relay = std::vector<wumbra::DeviceInfo>{
      relay_device("dev-self", "here", true, {"echo"}, true),
      relay_device("dev-laptop", "laptop", true, {"mirvane.e2e", "mirvane.id." + laptop_id.substr(5)}),
      relay_device("dev-srv", "srv", true, {"zorbel", "mirvane.server"}),
      relay_device("dev-strict", "strict box", true, {"mirvane.host", "mirvane.e2e"}),
      relay_device("dev-old", "old", false, {}),
  };
  in.peers = {paired(kLaptopKey, "Laptop"), paired(kDeskKey, "Desk", "dev-gone")};
  in.peers[0].alias = "Work laptop";
  in.share_mode = 0;
  in.alias = [](const std::string& id) -> std::optional<std::string> {
    return id == "dev-old" ? std::optional<std::string>("Attic") : std::nullopt;
  };
  in.version = [](const std::string& id) -> std::optional<HostVersion> {
    if (id == "dev-strict") return HostVersion{"0.1.40", false};
    return std::nullopt;
  };
  std::set<std::string> servers{"dev-old"};
  in.is_server = [&servers](const std::string& id) { return servers.count(id) > 0; };
  in.relay_rtt = [](const std::string& id) -> std::optional<uint32_t> {
    return id == "dev-srv" ? std::optional<uint32_t>(12) : std::nullopt;
  };
  HostRefresh r = build_host_list(in);
  auto list = devices_of(r.list);
  ASSERT_EQ(list.size(), 6u);
  struct Want {
    const char* id;
    const char* name;
    bool is_self, shares, requires_pairing, server, peer;
  };
  const Want want[] = {
      {"dev-self", "here", true, false, false, false, false},
      {"dev-laptop", "Work laptop", false, false, false, false, true},
      {"dev-srv", "srv", false, true, false, true, false},
      {"dev-strict", "strict box", false, true, true, false, false},
      {"dev-old", "Attic", false, false, false, true, false},
  };
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(want[i].id);
    EXPECT_EQ(list[i].id, want[i].id);
    EXPECT_EQ(list[i].name, want[i].name);
    EXPECT_TRUE(list[i].via_account);
    EXPECT_EQ(list[i].is_self, want[i].is_self);
    EXPECT_EQ(list[i].shares, want[i].shares);
    EXPECT_EQ(list[i].requires_pairing, want[i].requires_pairing);
    EXPECT_EQ(list[i].server, want[i].server);
    EXPECT_EQ(list[i].peer.has_value(), want[i].peer);
  }
  EXPECT_EQ(list[0].version, "0.1.44");
  EXPECT_EQ(list[2].relay_rtt, 12u);
  EXPECT_EQ(list[3].version, "0.1.40");
  // The paired device the relay did not list comes after them.
  EXPECT_EQ(list[5].id, peer::peer_device_id(kDeskKey));
  EXPECT_FALSE(list[5].via_account);
  // What the store learns: the laptop's relay id, the server marks.
  EXPECT_EQ(r.changes.relay_ids, (std::vector<std::pair<std::string, std::string>>{{kLaptopKey, "dev-laptop"}}));
  EXPECT_EQ(r.changes.servers_added, std::vector<std::string>{"dev-srv"});
  EXPECT_EQ(r.changes.servers_removed, std::vector<std::string>{"dev-strict"});
}

// A listing that failed leaves the published list as it was when no paired
// device is there to list; with paired devices the list goes on without
// the relay's entries.
TEST(HostList, AFailedListingKeepsWhatWasPublished) {
  HostInputs in;
  in.listing_failed = true;
  peer::Device before;
  before.id = "dev-laptop";
  before.name = "laptop";
  in.published = {before.serialize()};
  in.servers = {{"box", "Build box"}};
  HostRefresh kept = build_host_list(in);
  EXPECT_FALSE(kept.publish);
  auto list = devices_of(kept.list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "dev-laptop");
  EXPECT_EQ(list[1].id, "ssh:box");

  in.peers = {paired(kDeskKey, "Desk")};
  HostRefresh rebuilt = build_host_list(in);
  ASSERT_TRUE(rebuilt.publish);
  list = devices_of(rebuilt.list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, "self");
  EXPECT_EQ(list[1].name, "Desk");
}

}  // namespace
}  // namespace mirvane::core
