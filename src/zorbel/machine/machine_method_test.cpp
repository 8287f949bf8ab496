// The machine method handler: access by the hub link's level, the hub guard
// on paths, routing of the file methods.
#include "zorbel/machine/machine_method.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "run_async.h"
#include "temp_home.h"
#include "zorbel/base_names.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zorbel {
namespace {

codec::Value json(std::string_view text) { return codec::parse(text).value(); }

class MachineMethod : public ::testing::Test {
 protected:
  MachineMethod() {
    for (auto [url, access] : {std::pair{"wss://full", "full"}, {"wss://edit", "edit"},
                               {"wss://ask", "ask"}, {"wss://ro", "read_only"}}) {
      HubLink h;
      h.url = url;
      h.access = stored_access_level(access);
      config_.hubs.push_back(h);
    }
    own_ = home_.user() / ".zorbel" / "daemon.json";
    std::filesystem::create_directories(own_.parent_path());
    std::ofstream(own_) << "secret";
    outside_ = home_.root() / "shared.txt";
    std::ofstream(outside_) << "shared";
  }
  mirvane::base::Result<codec::Value> call(std::optional<std::string> link, std::string method,
                                           std::string params) {
    return mirvane::testing::run_async(
        handle_machine_method(config_, std::move(link), std::move(method), json(params)));
  }
  std::string path_params(const std::filesystem::path& p) {
    return R"({"path":")" + p.string() + R"(","encoding":"utf8"})";
  }

  mirvane::testing::TempHome home_;
  Config config_;
  std::filesystem::path own_, outside_;
};

TEST_F(MachineMethod, AccessByLevel) {
  EXPECT_EQ(call(std::nullopt, "x.y", "{}").error().full(), "unknown method `x.y`");
  EXPECT_EQ(call("wss://ask", "x.y", "{}").error().full(),
            "`x.y` needs a link with more access than `ask` (zorbel connect \u2026 --access)");
  EXPECT_EQ(call("wss://full", "x.y", "{}").error().full(), "unknown method `x.y`");
  auto read = call("wss://ask", "fs.read", path_params(outside_));
  ASSERT_TRUE(read.ok()) << read.error().full();
  EXPECT_EQ(read->find("content")->as_string(), "shared");
  EXPECT_EQ(call("wss://ask", "fs.write", R"({"path":"/tmp/x","content":""})").error().full(),
            "`fs.write` needs a link with more access than `ask` (zorbel connect \u2026 --access)");
  auto w = call("wss://edit", "fs.write", R"({"path":")" + (home_.root() / "w.txt").string() + R"(","content":"hi"})");
  ASSERT_TRUE(w.ok()) << w.error().full();
}

TEST_F(MachineMethod, HubsAreKeptFromTheDaemonHome) {
  const std::string refused = "`fs.read`: not shared with hubs (zorbel's own files, or a path with `..`)";
  for (auto link : {"wss://full", "wss://edit", "wss://ask", "wss://ro"})
    EXPECT_EQ(call(link, "fs.read", path_params(own_)).error().full(), refused) << link;
  EXPECT_EQ(call("wss://full", "fs.read", path_params(home_.root() / ".." / "x")).error().full(), refused);
  auto local = call(std::nullopt, "fs.read", path_params(own_));
  ASSERT_TRUE(local.ok()) << local.error().full();
  EXPECT_EQ(local->find("content")->as_string(), "secret");
  // A method that is not a file method still has its path judged first.
  EXPECT_EQ(call("wss://full", "fs.ls", path_params(own_)).error().full(),
            "`fs.ls`: not shared with hubs (zorbel's own files, or a path with `..`)");
  EXPECT_EQ(call("wss://full", "fs.ls", path_params(outside_)).error().full(), "unknown method `fs.ls`");
  EXPECT_EQ(call("wss://ask", "fs.ls", path_params(own_)).error().full(),
            "`fs.ls` needs a link with more access than `ask` (zorbel connect \u2026 --access)");
}

TEST_F(MachineMethod, PathsThatAreNotTextOrNotAbsolute) {
  auto number = call("wss://full", "fs.read", R"({"path":5})");
  ASSERT_FALSE(number.ok());
  EXPECT_EQ(number.error().message(), "fs.read params");
  EXPECT_EQ(call("wss://full", "fs.read", R"({"path":"rel/x"})").error().full(),
            "path must be absolute or start with ~/: rel/x");
}

}  // namespace
}  // namespace zorbel
