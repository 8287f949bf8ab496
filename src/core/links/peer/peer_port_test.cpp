#include "core/links/peer/peer_port.h"

#include "log_stamps.h"
#include "base/files.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace mirvane::core::peer {
namespace {

namespace fs = std::filesystem;

TEST(PeerPort, DefaultFollowsTheHomeFolderName) {
  struct Case {
    const char* home;
    uint16_t port;
  } cases[] = {
      {"/x/.mirvane-dev", 47431}, {"/x/.mirvane", 47430}, {"/x/.mirvane-DEV", 47430},
      {"-dev", 47431},            {"/x/dev", 47430},      {"/", 47430},
      {"", 47430},                {"/x/a-dev/", 47431},
  };
  for (const auto& c : cases) EXPECT_EQ(peer_port_default_for(c.home), c.port) << c.home;
}

TEST(PeerPort, VariableTable) {
  struct Case {
    const char* text;
    std::optional<uint16_t> port;
  } cases[] = {
      {"+47000", 47000}, {"47000", 47000}, {"0", 0},           {"65535", 65535},
      {"47000 ", {}},    {" 47000", {}},   {"-1", {}},          {"70000", {}},
      {"65536", {}},     {"", {}},         {"+", {}},           {"-", {}},
      {"++1", {}},       {"4e3", {}},      {"99999999999999999999", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_port_env(c.text), c.port) << c.text;
  mirvane::testing::ScopedEnv env;
  env.set("MIRVANE_PEER_PORT", "+4701");
  EXPECT_EQ(peer_port_env(), 4701);
  env.set("MIRVANE_PEER_PORT", std::nullopt);
  EXPECT_EQ(peer_port_env(), std::nullopt);
}

TEST(PeerPort, SettingFileTable) {
  struct Case {
    std::optional<std::string> text;  // none: no file
    std::optional<uint16_t> port;
    const char* line;                 // the start of the one line written, or none
  } cases[] = {
      {std::nullopt, {}, nullptr},
      {"47500", 47500, nullptr},
      {"  null \n", {}, nullptr},
      {"1", 1, nullptr},
      {"0", {}, "mirvane: invalid device port setting: "},
      {"47500.0", {}, "mirvane: invalid device port setting: "},
      {"\"47500\"", {}, "mirvane: invalid device port setting: "},
      {"47500 x", {}, "mirvane: invalid device port setting: "},
      {"65536", {}, "mirvane: invalid device port setting: "},
      {"-5", {}, "mirvane: invalid device port setting: "},
      {"", {}, "mirvane: invalid device port setting: "},
      {"{}", {}, "mirvane: invalid device port setting: "},
  };
  for (const auto& c : cases) {
    mirvane::testing::TempDir dir;
    if (c.text) std::ofstream(dir.path() / "peer-port.json") << *c.text;
    ::testing::internal::CaptureStderr();
    auto port = peer_port_configured_in(dir.path());
    std::string err = mirvane::testing::without_log_stamps(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(port, c.port) << c.text.value_or("(none)");
    if (c.line) {
      EXPECT_EQ(err.rfind(c.line, 0), 0u) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
  // A folder where the file should be cannot be read.
  mirvane::testing::TempDir dir;
  fs::create_directory(dir.path() / "peer-port.json");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(peer_port_configured_in(dir.path()), std::nullopt);
  EXPECT_EQ(mirvane::testing::without_log_stamps(::testing::internal::GetCapturedStderr()).rfind("mirvane: cannot read device port setting: ", 0), 0u);
}

TEST(PeerPort, SaveWritesTheBareValueAndReadsBack) {
  mirvane::testing::TempDir dir;
  const fs::path home = dir.path() / "new" / "home";
  ASSERT_TRUE(peer_port_save_in(home, 47555).ok());
  EXPECT_EQ(*base::read_file(home / "peer-port.json"), "47555");
  EXPECT_EQ(peer_port_configured_in(home), 47555);
  ASSERT_TRUE(peer_port_save_in(home, std::nullopt).ok());
  EXPECT_EQ(*base::read_file(home / "peer-port.json"), "null");
  EXPECT_EQ(peer_port_configured_in(home), std::nullopt);
  for (auto& e : fs::directory_iterator(home)) EXPECT_EQ(e.path().filename(), "peer-port.json");
}

TEST(PeerDeviceId, FormAndTrimming) {
  // SHA-256("abc") begins ba7816bf8f01cfea.
  EXPECT_EQ(peer_device_id("abc"), "peer:ba7816bf8f01cfea");
  EXPECT_EQ(peer_device_id(" \tabc\n"), "peer:ba7816bf8f01cfea");
  EXPECT_NE(peer_device_id("a bc"), peer_device_id("abc"));
  // SHA-256("") begins e3b0c44298fc1c14.
  EXPECT_EQ(peer_device_id(""), "peer:e3b0c44298fc1c14");
}

TEST(PeerNoisePrologue, LabelAndModeByte) {
  auto p = peer_noise_prologue('A');
  EXPECT_EQ(std::string(p.begin(), p.end()), "mirvane-peer/v1 A");
}

}  // namespace
}  // namespace mirvane::core::peer
