// Another device's images and file times through the panel's own jobs,
// against the real far side: two `mirvane serve` paired by code on
// loopback (inside a network namespace with only `lo`). An image of
// exactly 8 MiB on the second device is copied to this computer; one byte
// more is refused without being read. Files its replies link are asked
// about with the "fs.stat" of its service: a file has its time, a folder, a
// missing path and a name full of quotes are told apart. Then the same
// times of an SSH server's files (a second `mirvane serve` taken as "b"),
// a name with a line break among them, and its image over the limit refused
// by the size its service gives.
#include "desktop/panel/agent_panel.h"
#include "desktop/conversation/device_image_copy.h"
#include "core/links/control_socket/control_client.h"
#include "desktop/panel/panel_tasks.h"
#include "net_namespace.h"
#include "paired_serves.h"
#include "offscreen_app.h"
#include "run_async.h"
#include "serve_with_server_b.h"
#include "service_call.h"
#include "temp_home.h"

#include "base/files.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
namespace codec = base::codec;

// A real PNG padded with zeros after its end to exactly `size` bytes: its
// header still reads as a 40×30 picture.
std::string padded_png(size_t size) {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  std::string out = bytes.toStdString();
  out.resize(size, '\0');
  return out;
}

uint64_t mtime_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return static_cast<uint64_t>(st.st_mtime);
}

TEST(DeviceFilesOfAPairedDevice, InNamespace) {
  if (!testing::in_net_namespace()) GTEST_SKIP() << "runs inside the namespace test below";
  testing::net_namespace_lo_up();
  testing::TempHome b;
  // Made last, this home is the process's: the panel's calls go to a.
  testing::TempHome a;
  const fs::path bin = testing::tailscale_stand_in(a.root());
  const testing::ChildEnv env_a = testing::peer_device_env(a, bin), env_b = testing::peer_device_env(b, bin);
  const fs::path pics = b.root() / "on-b" / "pics";
  fs::create_directories(pics / "folder.md");
  const fs::path exact = pics / "exact.png", over = pics / "over.png";
  const fs::path quoted = pics / "it's \"$(q)\".md", notes = pics / "notes.md";
  ASSERT_TRUE(base::write_file_atomic(exact, padded_png(kDeviceImageLimit)).ok());
  ASSERT_TRUE(base::write_file_atomic(over, padded_png(kDeviceImageLimit + 1)).ok());
  std::ofstream(notes) << "# notes\n";
  std::ofstream(quoted) << "q\n";
  testing::ServeChild serve_a(a, env_a), serve_b(b, env_b);
  // An invitation of b, taken by a, accepted on b.
  const std::string peer = testing::ready_and_paired(serve_a, serve_b, env_a, env_b);
  ASSERT_FALSE(peer.empty());
  // The service takes calls for b once it has measured their link.
  ASSERT_TRUE(testing::poll_until([&] {
    return core::device_rpc_call(peer, "workspaces.list", codec::Value::object(), std::nullopt).ok();
  })) << serve_a.err();

  testing::OffscreenApp app;
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  // The panel's real jobs: the blocking pool, the device calls through
  // this computer's service to b.
  AgentPanel panel([]() -> const MirrorState* { return nullptr; });
  panel.set_jobs(
      panel_jobs_default([](std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f)); },
                         temp.path().toStdString()));
  auto settled = [&](const std::string& path) {
    auto found = panel.caches().image_copy_cache.find({peer, path});
    return found != panel.caches().image_copy_cache.end() && !found->second.pending;
  };

  EXPECT_EQ(panel.device_image_local_copy(peer, exact.string()), std::nullopt);
  EXPECT_EQ(panel.device_image_local_copy(peer, over.string()), std::nullopt);
  ASSERT_TRUE(testing::ui_eventually([&] { return settled(exact.string()) && settled(over.string()); },
                                     std::chrono::seconds(120)))
      << serve_a.err() << serve_b.err();
  const std::optional<fs::path> copy = panel.device_image_local_copy(peer, exact.string());
  ASSERT_TRUE(copy.has_value()) << serve_a.err() << serve_b.err();
  EXPECT_NE(*copy, exact);
  EXPECT_EQ(copy->parent_path().parent_path(), fs::path(temp.path().toStdString()));
  auto bytes = base::read_file(*copy);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes->size(), kDeviceImageLimit);
  EXPECT_TRUE(*bytes == *base::read_file(exact)) << "the copy differs from the device's file";
  EXPECT_EQ(panel.device_image_local_copy(peer, over.string()), std::nullopt);

  // The times: asked for once, in one job, in the order given.
  const std::vector<std::string> linked = {notes.string(), (pics / "folder.md").string(),
                                           (pics / "gone.md").string(), quoted.string()};
  using Times = std::vector<std::optional<uint64_t>>;
  EXPECT_EQ(panel.device_file_mtimes(peer, linked), Times(4));
  ASSERT_TRUE(testing::ui_eventually([&] { return panel.caches().file_mtime_cache.size() == 4; },
                                     std::chrono::seconds(60)))
      << serve_a.err() << serve_b.err();
  EXPECT_EQ(panel.device_file_mtimes(peer, linked),
            (Times{mtime_of(notes), std::nullopt, std::nullopt, mtime_of(quoted)}));
  EXPECT_TRUE(panel.caches().mtime_pending.empty());
}

// The panel's probe of linked files on another device whose agent service
// is out of reach (b's would need an SSH login): the times come from b's
// service alone, name by name.
TEST(DeviceFilesOfAnSshServer, LinkedFilesHaveTheirTimes) {
  testing::ServeWithServerB serves;
  ASSERT_TRUE(serves.ready());
  auto& home_b = serves.home_b;
  const fs::path docs = home_b.root() / "docs";
  fs::create_directories(docs / "folder.md");
  const fs::path odd = docs / "two\nlines.md", plain = docs / "plain.md";
  std::ofstream(odd) << "o\n";
  std::ofstream(plain) << "p\n";

  testing::OffscreenApp app;
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  AgentPanel panel([]() -> const MirrorState* { return nullptr; });
  panel.set_jobs(
      panel_jobs_default([](std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f)); },
                         temp.path().toStdString()));
  const std::vector<std::string> linked = {odd.string(), (docs / "folder.md").string(), (docs / "gone.md").string(),
                                           plain.string()};
  using Times = std::vector<std::optional<uint64_t>>;
  EXPECT_EQ(panel.device_file_mtimes("ssh:b", linked), Times(4));
  ASSERT_TRUE(testing::ui_eventually([&] { return panel.caches().file_mtime_cache.size() == 4; },
                                     std::chrono::seconds(60)))
      << serves.a.err() << serves.b.err();
  EXPECT_EQ(panel.device_file_mtimes("ssh:b", linked), (Times{mtime_of(odd), std::nullopt, std::nullopt, mtime_of(plain)}));
  EXPECT_TRUE(panel.caches().mtime_pending.empty());

  // The size comes from b's service: an image one byte over the limit is
  // refused before its agent service (out of reach here) is asked to read.
  const fs::path over = docs / "over.png";
  ASSERT_TRUE(base::write_file_atomic(over, padded_png(kDeviceImageLimit + 1)).ok());
  auto read = read_device_file(device_file_calls_default(), "ssh:b", over, kDeviceImageLimit);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message(), "File is too large to open (8.0 MB)") << read.error().full();
}

// Runs the test above in a fresh user and network namespace.
TEST(DeviceFilesOfAPairedDevice, ImagesCopiedAndLinksProbedOverThePeerLink) {
  if (testing::in_net_namespace()) GTEST_SKIP();
  testing::run_in_net_namespace("DeviceFilesOfAPairedDevice.InNamespace");
}

}  // namespace
}  // namespace mirvane::desktop
