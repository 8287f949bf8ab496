#include "core/hub/actor/host_list.h"

#include "base/codec/codec.h"
#include "core/links/remote/local_device_name.h"
#include "core/model/devices/device_entry.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

TEST(HostList, ThisDeviceThenTheSshServers) {
  auto list = build_host_list({{"box", "Build box"}, {"pi", "pi"}});
  ASSERT_EQ(list.size(), 3u);
  const auto& self = list[0];
  EXPECT_EQ(self.find("id")->as_string(), "self");
  EXPECT_TRUE(self.find("is_self")->as_bool());
  EXPECT_EQ(self.find("name")->as_string(), local_device_name());
  EXPECT_EQ(self.find("app")->as_string(), "mirvane");
  EXPECT_EQ(self.find("version")->as_string(), "0.1.44");
  EXPECT_FALSE(self.find("ssh")->as_bool());
  const auto& box = list[1];
  EXPECT_EQ(box.find("id")->as_string(), "ssh:box");
  EXPECT_EQ(box.find("name")->as_string(), "Build box");
  EXPECT_TRUE(box.find("ssh")->as_bool());
  EXPECT_TRUE(box.find("shares")->as_bool());
  EXPECT_FALSE(box.find("is_self")->as_bool());
  EXPECT_TRUE(box.find("version")->is_null());
  // Every record has the same fields in the same order.
  ASSERT_EQ(box.as_object().size(), self.as_object().size());
  for (std::size_t i = 0; i < box.as_object().size(); ++i)
    EXPECT_EQ(box.as_object()[i].key, self.as_object()[i].key);
  EXPECT_EQ(build_host_list({}).size(), 1u);
}

// The paired devices stand between this device and the SSH servers, each
// with its sharing flag, read back as device entries the desktop takes.
TEST(HostList, PairedDevicesBeforeTheSshServers) {
  auto list = build_host_list({{"box", "Build box"}},
                              {{"peer:aa", "Laptop <b>", true}, {"peer:bb", "Desk", false}});
  ASSERT_EQ(list.size(), 4u);
  struct Want {
    const char* id;
    const char* name;
    bool shares, ssh;
  };
  const Want want[] = {{"peer:aa", "Laptop <b>", true, false}, {"peer:bb", "Desk", false, false},
                       {"ssh:box", "Build box", true, true}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].id);
    auto d = peer::Device::deserialize(list[i + 1]);
    ASSERT_TRUE(d.ok()) << d.error().full();
    EXPECT_EQ(d->id, want[i].id);
    EXPECT_EQ(d->name, want[i].name);
    EXPECT_EQ(d->shares, want[i].shares);
    EXPECT_EQ(d->ssh, want[i].ssh);
    EXPECT_FALSE(d->is_self);
    EXPECT_FALSE(d->requires_pairing);
  }
}

}  // namespace
}  // namespace mirvane::core
