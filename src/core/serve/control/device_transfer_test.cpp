// The copy of `send` and `fetch` once authorized, against a device service
// played by the test: what goes out, what the command answers, and that a
// failed read or call writes nothing here.
#include "core/serve/control/device_transfer.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "base/net/asio_names.h"
#include "run_async.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// The other device: answers every call with `reply`, keeping what it got.
struct FakeDevice {
  std::mutex mu;
  std::vector<std::string> calls;  // "device service method params"
  base::Result<codec::Value> reply = codec::Value::object();

  DeviceServiceCall call() {
    return [this](std::string device, std::string service, std::string method,
                  codec::Value params) -> asio::awaitable<base::Result<codec::Value>> {
      std::lock_guard lock(mu);
      calls.push_back(device + " " + service + " " + method + " " + codec::to_json(params).value());
      co_return reply;
    };
  }
};

Device ssh_box() {
  Device d;
  d.id = "ssh:s1";
  d.name = "Box";
  d.ssh = true;
  return d;
}

TEST(DeviceTransfer, SendWritesTheFileThereAndSaysHowMuch) {
  testing::TempHome home;
  const auto local = home.root() / "notes.bin";
  ASSERT_TRUE(base::write_file_atomic(local, std::string(1536, 'a')).ok());
  FakeDevice box;
  box.reply = codec::parse_value(R"({"ok":true})");
  auto cmd = command_send("Box", local, "~/in/notes.bin").value();
  auto r = testing::run_async(device_transfer_copy(ssh_box(), cmd, box.call()));
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(r.value(), "Sent " + local.string() + " (1.5 KB) to Box: ~/in/notes.bin");
  ASSERT_EQ(box.calls.size(), 1u);
  std::string base64;  // "aaa" is "YWFh"
  for (int i = 0; i < 512; ++i) base64 += "YWFh";
  EXPECT_EQ(box.calls[0],
            "ssh:s1 zorbel fs.write {\"path\":\"~/in/notes.bin\",\"content_base64\":\"" + base64 + "\"}");

  // The device's refusal is the answer; a missing file sends nothing.
  box.reply = base::Error("permission denied");
  r = testing::run_async(device_transfer_copy(ssh_box(), cmd, box.call()));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(), "permission denied");
  box.calls.clear();
  auto missing = command_send("Box", home.root() / "none", "x").value();
  r = testing::run_async(device_transfer_copy(ssh_box(), missing, box.call()));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().full().starts_with("cannot read " + (home.root() / "none").string() + ": "))
      << r.error().full();
  EXPECT_TRUE(box.calls.empty());
}

TEST(DeviceTransfer, FetchWritesWhatTheDeviceSentAndNothingElse) {
  testing::TempHome home;
  const auto local = home.root() / "got" / "deep" / "a.txt";
  FakeDevice box;
  box.reply = codec::parse_value(R"({"content_base64":"aGVsbG8=","size":5})");
  auto cmd = command_fetch("Box", "/srv/a.txt", local).value();
  auto r = testing::run_async(device_transfer_copy(ssh_box(), cmd, box.call()));
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(r.value(), "Fetched /srv/a.txt from Box (5 B) to " + local.string());
  EXPECT_EQ(base::read_file(local).value(), "hello");
  ASSERT_EQ(box.calls.size(), 1u);
  EXPECT_EQ(box.calls[0], "ssh:s1 zorbel fs.read {\"path\":\"/srv/a.txt\"}");

  // A broken reply or a failed read leaves the local file as it was.
  struct Row {
    const char* name;
    base::Result<codec::Value> reply;
    std::string error;
  };
  const Row rows[] = {
      {"no content", codec::parse_value(R"({"size":5})"), "the device sent a broken file"},
      {"bad base64", codec::parse_value(R"({"content_base64":"a"})"), "the device sent a broken file"},
      {"refused", base::Error("file is larger than 100 MB"), "file is larger than 100 MB"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    box.reply = row.reply;
    r = testing::run_async(device_transfer_copy(ssh_box(), cmd, box.call()));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), row.error);
    EXPECT_EQ(base::read_file(local).value(), "hello");
  }
}

}  // namespace
}  // namespace mirvane::core
