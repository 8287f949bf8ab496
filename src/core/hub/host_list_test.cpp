/*
 * Pins down the records that build_host_list returns: this device first, then one record per SSH
 * server in the order given. The servers are passed in directly rather than taken from ssh.json.
 */
#include "core/hub/host_list.h"

#include "base/codec/codec.h"
#include "core/hub/hub_ops.h"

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
  // A server's version is null, yet the field is present: `find` must yield a value here, and the
  // key comparison below counts it.
  EXPECT_TRUE(box.find("version")->is_null());
  // Every record has the same fields in the same order.
  ASSERT_EQ(box.as_object().size(), self.as_object().size());
  for (std::size_t i = 0; i < box.as_object().size(); ++i)
    EXPECT_EQ(box.as_object()[i].key, self.as_object()[i].key);
  // With no servers, this device alone remains.
  EXPECT_EQ(build_host_list({}).size(), 1u);
}

}  // namespace
}  // namespace mirvane::core
