// Moving attachments to the device that runs a thread, against scripted
// device services: what stays, what is read where and written where, the
// 25 MiB limit on real sparse files, and each failure's text.
#include "core/hub/runs/send_attachments.h"

#include "base/base64.h"
#include "base/codec/codec.h"
#include "base/files.h"
#include "base/net/asio_names.h"
#include "core/model/threads/labels.h"
#include "run_async.h"
#include "temp_home.h"

#include "zorbel/machine/file_read.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <regex>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;

// Scripted services: replies by "<device> <service> <method>", every call
// recorded as that key and its params.
struct Devices {
  std::mutex mu;
  std::vector<std::pair<std::string, codec::Value>> calls;
  std::map<std::string, std::function<base::Result<codec::Value>(const codec::Value&)>> replies;

  AttachmentCall call() {
    return [this](const std::string& device, std::string_view service, std::string method,
                  codec::Value params) -> asio::awaitable<base::Result<codec::Value>> {
      const std::string key = device + " " + std::string(service) + " " + method;
      std::function<base::Result<codec::Value>(const codec::Value&)> reply;
      {
        std::lock_guard lock(mu);
        calls.emplace_back(key, params);
        auto it = replies.find(key);
        if (it != replies.end()) reply = it->second;
      }
      if (!reply) co_return base::Error("no such service");
      co_return reply(params);
    };
  }
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    for (const auto& [k, p] : calls) out.push_back(k);
    return out;
  }
};

codec::Value object_with(std::string_view key, codec::Value v) {
  codec::Value o = codec::Value::object();
  o.set(std::string(key), std::move(v));
  return o;
}

// Reads serve `files` by path; puts answer a path made from the name.
void serve(Devices& d, const std::string& device, std::map<std::string, std::string> files) {
  d.replies[device + " zorbel fs.read"] = [files](const codec::Value& p) -> base::Result<codec::Value> {
    auto it = files.find(p.find("path")->as_string());
    if (it == files.end()) return base::Error("read " + p.find("path")->as_string()).context("no such file");
    return object_with("content_base64", codec::Value(base::base64_encode(it->second)));
  };
  d.replies[device + " mirvane files.put"] = [device](const codec::Value& p) -> base::Result<codec::Value> {
    return object_with("path", codec::Value("/remote/" + device + "/" + p.find("name")->as_string()));
  };
}

AttachmentPaths send(Devices& d, std::optional<std::string> target, std::vector<fs::path> files,
                     std::map<fs::path, std::string> machines = {}) {
  // A 25 MiB file is encoded, checked and decoded whole under the
  // sanitizers: on a busy machine that takes minutes, not seconds.
  return testing::run_async(
      send_attachments_to_device(d.call(), std::move(target), std::move(files), std::move(machines)),
      std::chrono::seconds(500));
}

std::vector<fs::path> paths_of(const AttachmentPaths& r) {
  if (auto* e = std::get_if<std::string>(&r)) {
    ADD_FAILURE() << *e;
    return {};
  }
  return std::get<std::vector<fs::path>>(r);
}

std::string error_of(const AttachmentPaths& r) {
  if (auto* e = std::get_if<std::string>(&r)) return *e;
  return "<paths>";
}

TEST(SendAttachments, WhatStaysAndWhereTheRestIsReadAndWritten) {
  testing::TempHome home;
  Devices d;
  serve(d, "peer:a", {{"/a/shot.png", "PNG!"}});
  serve(d, "peer:b", {});
  const fs::path local = home.root() / "notes.txt";
  std::ofstream(local) << "local bytes";

  // Nothing to move: no call at all.
  EXPECT_EQ(paths_of(send(d, std::nullopt, {})), std::vector<fs::path>{});
  EXPECT_EQ(paths_of(send(d, std::nullopt, {local, "/x/y.png"})), (std::vector<fs::path>{local, "/x/y.png"}));
  EXPECT_EQ(paths_of(send(d, "peer:a", {"/a/shot.png"}, {{"/a/./shot.png", "peer:a"}})),
            std::vector<fs::path>{"/a/shot.png"});
  EXPECT_TRUE(d.calls.empty());

  // From A to this device: into the images folder, a new private file.
  auto here = paths_of(send(d, std::nullopt, {"/a/shot.png"}, {{"/a/shot.png", "peer:a"}}));
  ASSERT_EQ(here.size(), 1u);
  EXPECT_EQ(here[0].parent_path(), app_images_dir());
  EXPECT_TRUE(std::regex_match(here[0].filename().string(), std::regex("[0-9a-f]{32}-shot\\.png")))
      << here[0];
  EXPECT_EQ(base::read_file(here[0]).value(), "PNG!");
  struct stat st {};
  ASSERT_EQ(::stat(here[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(d.keys(), std::vector<std::string>{"peer:a zorbel fs.read"});
  EXPECT_EQ(codec::to_json(d.calls[0].second).value(), R"({"path":"/a/shot.png","max_bytes":26214401})");

  // From A and from here to B, in order.
  d.calls.clear();
  auto there = paths_of(send(d, "peer:b", {"/a/shot.png", local}, {{"/a/shot.png", "peer:a"}}));
  EXPECT_EQ(there, (std::vector<fs::path>{"/remote/peer:b/shot.png", "/remote/peer:b/notes.txt"}));
  EXPECT_EQ(d.keys(), (std::vector<std::string>{"peer:a zorbel fs.read", "peer:b mirvane files.put",
                                                "peer:b mirvane files.put"}));
  EXPECT_EQ(codec::to_json(d.calls[2].second).value(),
            R"({"name":"notes.txt","data":")" + base::base64_encode("local bytes") + "\"}");
}

TEST(SendAttachments, TwentyFiveMebibytesPassAndOneByteMoreIsRefused) {
  testing::TempHome home;
  Devices d;
  serve(d, "peer:b", {});
  const fs::path fits = home.root() / "fits.bin", big = home.root() / "big.bin";
  for (auto [path, size] : {std::pair{fits, kAttachmentMaxBytes}, std::pair{big, kAttachmentMaxBytes + 1}}) {
    std::ofstream(path).close();
    fs::resize_file(path, size);
  }
  EXPECT_EQ(paths_of(send(d, "peer:b", {fits})), std::vector<fs::path>{"/remote/peer:b/fits.bin"});
  EXPECT_EQ(d.calls.at(0).second.find("data")->as_string().size(), (kAttachmentMaxBytes + 2) / 3 * 4);
  d.calls.clear();
  EXPECT_EQ(error_of(send(d, "peer:b", {big})),
            "big.bin is too large to send to another device (25 MB at most)");
  EXPECT_TRUE(d.calls.empty());

  // The same limit on a file another device sends.
  std::string bytes(kAttachmentMaxBytes + 1, '\0');
  serve(d, "peer:a", {{"/a/big.bin", bytes}, {"/a/fits.bin", bytes.substr(1)}});
  EXPECT_EQ(error_of(send(d, std::nullopt, {"/a/big.bin"}, {{"/a/big.bin", "peer:a"}})),
            "big.bin is too large to send to another device (25 MB at most)");
  auto saved = paths_of(send(d, std::nullopt, {"/a/fits.bin"}, {{"/a/fits.bin", "peer:a"}}));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(fs::file_size(saved[0]), kAttachmentMaxBytes);

  // Through the agent daemon's own read of real files: a larger file never
  // comes over whole, only the bytes that show it is too large.
  const fs::path huge = home.root() / "huge.bin";
  std::ofstream(huge).close();
  fs::resize_file(huge, 3 * kAttachmentMaxBytes);
  std::vector<std::uint64_t> sent;
  d.replies["peer:c zorbel fs.read"] = [&sent](const codec::Value& p) -> base::Result<codec::Value> {
    auto r = zorbel::fs_read_blocking(p);
    if (r.ok()) sent.push_back(r->find("size")->as_u64());
    return r;
  };
  const std::map<fs::path, std::string> on_c = {{fits, "peer:c"}, {big, "peer:c"}, {huge, "peer:c"}};
  auto copied = paths_of(send(d, std::nullopt, {fits}, on_c));
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(fs::file_size(copied[0]), kAttachmentMaxBytes);
  for (const auto& refused : {big, huge})
    EXPECT_EQ(error_of(send(d, std::nullopt, {refused}, on_c)),
              refused.filename().string() + " is too large to send to another device (25 MB at most)");
  EXPECT_EQ(sent, (std::vector<std::uint64_t>{kAttachmentMaxBytes, kAttachmentMaxBytes + 1,
                                              kAttachmentMaxBytes + 1}));
}

TEST(SendAttachments, FailuresEndTheRunWithTheirText) {
  testing::TempHome home;
  const std::map<fs::path, std::string> on_a = {{"/a/one.txt", "peer:a"}, {"/a/two.txt", "peer:a"},
                                                {"/a/three.txt", "peer:a"}};
  struct Case {
    const char* what;
    std::function<base::Result<codec::Value>(const codec::Value&)> read;
    std::function<base::Result<codec::Value>(const codec::Value&)> put;
    const char* error;
  } cases[] = {
      {"read fails", [](const codec::Value&) -> base::Result<codec::Value> {
         return base::Error("denied").context("read /a/one.txt");
       }, nullptr, "Could not read file: read /a/one.txt: denied"},
      {"no content", [](const codec::Value&) -> base::Result<codec::Value> {
         return codec::Value::object();
       }, nullptr, "Could not read file: /a/one.txt"},
      {"content not text", [](const codec::Value&) -> base::Result<codec::Value> {
         return object_with("content_base64", codec::Value(uint64_t{5}));
       }, nullptr, "Could not read file: /a/one.txt"},
      {"bad base64", [](const codec::Value&) -> base::Result<codec::Value> {
         return object_with("content_base64", codec::Value("%%%"));
       }, nullptr, "invalid Base64 in the file's content"},
      {"put without path", nullptr, [](const codec::Value&) -> base::Result<codec::Value> {
         return codec::Value::object();
       }, "Could not send the attachment to the other device"},
      {"put fails", nullptr, [](const codec::Value&) -> base::Result<codec::Value> {
         return base::Error("disk full");
       }, "Could not send the attachment to the other device: disk full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Devices d;
    serve(d, "peer:a", {{"/a/one.txt", "1"}});
    serve(d, "peer:b", {});
    if (c.read) d.replies["peer:a zorbel fs.read"] = c.read;
    if (c.put) d.replies["peer:b mirvane files.put"] = c.put;
    EXPECT_EQ(error_of(send(d, "peer:b", {"/a/one.txt"}, on_a)), c.error);
  }

  // The second of three fails: its error alone, the first stays put.
  Devices d;
  serve(d, "peer:a", {{"/a/one.txt", "1"}, {"/a/three.txt", "3"}});
  serve(d, "peer:b", {});
  EXPECT_EQ(error_of(send(d, "peer:b", {"/a/one.txt", "/a/two.txt", "/a/three.txt"}, on_a)),
            "Could not read file: no such file: read /a/two.txt");
  EXPECT_EQ(d.keys(), (std::vector<std::string>{"peer:a zorbel fs.read", "peer:b mirvane files.put",
                                                "peer:a zorbel fs.read"}));
}

}  // namespace
}  // namespace mirvane::core
