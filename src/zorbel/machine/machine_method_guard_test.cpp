#include "zorbel/machine/machine_method.h"

#include "base/codec/codec.h"
#include "run_async.h"
#include "zorbel/base_names.h"
#include "zorbel/machine/file_tools_test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

namespace zorbel {
namespace {

namespace fs = std::filesystem;

// The handler's hub guard and its checks of the files actually opened, for
// a hub link with full access.
class MachineMethodGuardTest : public testing::FileToolsTest {
 protected:
  MachineMethodGuardTest() {
    HubLink h;
    h.url = *hub;
    h.access = AccessLevel::full;
    config.hubs.push_back(h);
  }
  std::string call(std::optional<std::string> link, const std::string& method, const std::string& json) {
    auto r = mirvane::testing::run_async(
        handle_machine_method(config, std::move(link), method, params(json)));
    if (!r.ok()) return r.error().full();
    return codec::to_json(*r).value();
  }
  const std::optional<std::string> hub = std::string("wss://hub.example/link");
  Config config;
};

TEST_F(MachineMethodGuardTest, HubGuardThenTheHandler) {
  put(zhome() / "daemon.json", "{\"token\":\"t\"}");
  put(work() / "a.txt", "hello\n");
  const std::string own = "{\"path\":" + q(zhome() / "daemon.json") + ",\"encoding\":\"utf8\"}";
  const std::string guard_msg = "`fs.read`: not shared with hubs (zorbel's own files, or a path with `..`)";
  EXPECT_EQ(call(hub, "fs.read", own), guard_msg);
  EXPECT_EQ(call(std::nullopt, "fs.read", own).rfind("{\"content\":\"{\\\"token\\\"", 0), 0u);
  const std::string dotdot = "{\"path\":\"" + work().string() + "/../work/a.txt\"}";
  EXPECT_EQ(call(hub, "fs.read", dotdot), guard_msg);
  EXPECT_EQ(call(hub, "fs.read", "{\"path\":" + q(work() / "a.txt") + ",\"encoding\":\"utf8\"}"),
            "{\"content\":\"hello\\n\",\"size\":6,\"offset\":1,\"lines\":1,\"next_offset\":null,"
            "\"truncated\":false}");
  // A path that is not a string is left to the handler's decoding; a
  // relative one fails in the resolution before the handler runs.
  EXPECT_EQ(call(hub, "fs.read", "{\"path\":5}").rfind("fs.read params: ", 0), 0u);
  EXPECT_EQ(call(hub, "fs.read", "{\"path\":\"rel\"}"), "path must be absolute or start with ~/: rel");
  // Unknown fs. methods meet the guard first.
  EXPECT_EQ(call(hub, "fs.ls", "{\"path\":" + q(zhome()) + "}"),
            "`fs.ls`: not shared with hubs (zorbel's own files, or a path with `..`)");
  EXPECT_EQ(call(hub, "fs.ls", "{\"path\":" + q(work()) + "}"), "unknown method `fs.ls`");
  EXPECT_EQ(call(std::nullopt, "nothing.here", "{}"), "unknown method `nothing.here`");
}

TEST_F(MachineMethodGuardTest, WritesAndEditsThroughTheGuard) {
  const std::string target = q(work() / "out.txt");
  EXPECT_EQ(call(hub, "fs.write", "{\"path\":" + target + ",\"content\":\"abc\"}"), "{\"size\":3}");
  EXPECT_EQ(call(hub, "fs.edit", "{\"path\":" + target + ",\"old_text\":\"b\",\"new_text\":\"\"}"),
            "{\"size\":2,\"replacements\":1}");
  EXPECT_EQ(get(work() / "out.txt"), "ac");
  EXPECT_EQ(call(hub, "fs.write", "{\"path\":" + q(user() / ".ssh" / "authorized_keys") +
                                      ",\"content\":\"ssh-ed25519 AAAA\"}"),
            "`fs.write`: not shared with hubs (zorbel's own files, or a path with `..`)");
  EXPECT_FALSE(fs::exists(user() / ".ssh" / "authorized_keys"));
}

// A folder of the write's path swapped for a link to ~/.ssh while another
// device writes below it (renameat2 exchange from a second thread): no
// folder or file of the write lands in ~/.ssh.
TEST_F(MachineMethodGuardTest, AFolderSwappedForALinkLeadsNoWriteIntoThePrivatePlaces) {
  const fs::path race = work() / "race";
  fs::create_directories(race / "d");
  fs::create_directories(user() / ".ssh");
  put(user() / ".ssh" / "id_ed25519", "key\n");
  fs::create_directory_symlink(user() / ".ssh", race / "l");
  const int real = ::open((race / "d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(real, 0);
  auto private_names = [&] {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(user() / ".ssh")) out.insert(e.path().filename().string());
    return out;
  };
  const auto before = private_names();
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> swaps{0};
  std::thread swapper([&] {
    while (!stop.load(std::memory_order_relaxed))
      if (::renameat2(AT_FDCWD, (race / "d").c_str(), AT_FDCWD, (race / "l").c_str(), RENAME_EXCHANGE) == 0)
        swaps.fetch_add(1, std::memory_order_relaxed);
  });
  const std::string write = "{\"path\":" + q(race / "d" / "M" / "X") + ",\"content\":\"planted\"}";
  for (int i = 0; i < 600 && private_names() == before; ++i) {
    (void)call(hub, "fs.write", write);
    // The next try makes its folder again.
    const int m = ::openat(real, "M", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m >= 0) {
      ::unlinkat(m, "X", 0);
      ::close(m);
    }
    ::unlinkat(real, "M", AT_REMOVEDIR);
  }
  stop = true;
  swapper.join();
  ::close(real);
  EXPECT_GT(swaps.load(), 0u);
  EXPECT_EQ(private_names(), before);
}

}  // namespace
}  // namespace zorbel
