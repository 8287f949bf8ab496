// Attachments for a plain SSH server go over a real sshd on loopback: a file
// of this computer under its own name, one read from another device through
// its temporary copy (removed afterwards), and a server removed from the
// settings.
#include "core/hub/runs/send_attachments.h"

#include "base/base64.h"
#include "base/files.h"
#include "base/net/asio_names.h"
#include "core/links/ssh/bootstrap.h"
#include "core/model/ssh_records/servers.h"
#include "run_async.h"
#include "sshd_server.h"
#include "sshd_setup.h"

#include <gtest/gtest.h>

#include <regex>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;

const std::string kServerId = "0123456789abcdef0123456789abcdef";

// Another device whose agent daemon serves one file.
AttachmentCall device_serving(std::string path, std::string bytes) {
  return [path, bytes](const std::string& device, std::string_view service, std::string method,
                       codec::Value params) -> asio::awaitable<base::Result<codec::Value>> {
    const codec::Value* p = params.find("path");
    if (device != "peer:a" || service != "zorbel" || method != "fs.read" || !p ||
        p->as_string() != path)
      co_return base::Error("unexpected call " + device + " " + method);
    codec::Value reply = codec::Value::object();
    reply.set("content_base64", codec::Value(base::base64_encode(bytes)));
    co_return reply;
  };
}

std::vector<fs::path> leftovers(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with("mirvane-xfer-")) out.push_back(e.path());
  return out;
}

TEST(SendAttachmentsSsh, PlainServersGetTheFilesOverOpenSsh) {
  testing::SshdSetup t;
  SKIP_WITHOUT_SSHD(t);
  const fs::path tmp = t.home.root() / "tmp";
  fs::create_directories(tmp);
  t.env.set("TMPDIR", tmp.string());

  const SshServer s = testing::sshd_server(t.sshd, kServerId);
  ASSERT_TRUE(ssh_servers_commit([&](SshSaved& saved) -> base::Status {
                saved.servers.push_back(s);
                return {};
              }).ok());
  const std::string device = ssh_device_id(kServerId);
  ASSERT_FALSE(ssh_device_has_core(device));

  const fs::path local = t.home.root() / "my shot.png";
  ASSERT_TRUE(base::write_file_atomic(local, "PNG here").ok());
  auto sent = testing::run_async(send_attachments_to_device(
      device_serving("/a/notes.txt", "from a"), device, {local, "/a/notes.txt"},
      {{"/a/notes.txt", "peer:a"}}));
  ASSERT_TRUE(std::holds_alternative<std::vector<fs::path>>(sent)) << std::get<std::string>(sent);
  const auto& paths = std::get<std::vector<fs::path>>(sent);
  ASSERT_EQ(paths.size(), 2u);
  const std::string files = (t.sshd.home() / ".mirvane/remote/files").string();
  EXPECT_TRUE(std::regex_match(paths[0].string(), std::regex(files + "/[0-9a-f]{32}/my_shot\\.png")))
      << paths[0];
  // A file from another device is stored under its temporary copy's name.
  EXPECT_TRUE(std::regex_match(paths[1].string(),
                               std::regex(files + "/[0-9a-f]{32}/mirvane-xfer-[0-9a-f]{32}-notes\\.txt")))
      << paths[1];
  auto first = base::read_file(paths[0]);
  auto second = base::read_file(paths[1]);
  EXPECT_EQ(first.ok() ? *first : first.error().full(), "PNG here");
  EXPECT_EQ(second.ok() ? *second : second.error().full(), "from a");
  EXPECT_TRUE(leftovers(tmp).empty());

  // Once the server is gone from the settings nothing is sent.
  ASSERT_TRUE(ssh_servers_commit([&](SshSaved& saved) -> base::Status {
                saved.servers.clear();
                return {};
              }).ok());
  auto gone = testing::run_async(send_attachments_to_device(
      device_serving("/a/notes.txt", "from a"), device, {"/a/notes.txt"}, {{"/a/notes.txt", "peer:a"}}));
  ASSERT_TRUE(std::holds_alternative<std::string>(gone));
  EXPECT_EQ(std::get<std::string>(gone),
            "Could not send the attachment to the other device: " + err_ssh_server_removed().full());
  EXPECT_TRUE(leftovers(tmp).empty());
}

}  // namespace
}  // namespace mirvane::core
