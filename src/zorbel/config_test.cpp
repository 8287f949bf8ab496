#include "zorbel/config.h"

#include "base/files.h"
#include "temp_home.h"
#include "zorbel/base_names.h"

#include <gtest/gtest.h>

#include <stdlib.h>

namespace zorbel {
namespace {

namespace fs = std::filesystem;

class ConfigLoad : public ::testing::Test {
 protected:
  mirvane::testing::TempDir dir;
  fs::path home = dir.path() / "zorbel";
  void SetUp() override {
    ::setenv("ZORBEL_HOME", home.c_str(), 1);
    ::unsetenv("ZORBEL_PORT");
  }
  void TearDown() override {
    ::unsetenv("ZORBEL_HOME");
    ::unsetenv("ZORBEL_PORT");
  }
  void write(const std::string& text) {
    fs::create_directories(home);
    ASSERT_TRUE(mirvane::base::write_file_atomic(home / "config.json", text).ok());
  }
  std::string file() { return *mirvane::base::read_file(home / "config.json"); }
};

TEST_F(ConfigLoad, MissingFileGetsDefaultsAndAPermanentMachineId) {
  auto config = zorbel_load_config();
  ASSERT_TRUE(config.ok()) << config.error().full();
  EXPECT_EQ(config->port, 7799);
  EXPECT_EQ(config->default_access, AccessLevel::full);
  ASSERT_EQ(config->machine_id.size(), 36u);
  EXPECT_EQ(config->machine_id[14], '4');
  auto saved = codec::parse_value(file());
  ASSERT_TRUE(saved.ok());
  std::vector<std::string> keys;
  for (const auto& m : saved->as_object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "port", "machine_id", "hubs", "machine_name", "idle_timeout_secs",
                      "session_ttl_secs", "max_live", "default_access", "approval_timeout_secs",
                      "stall_timeout_secs", "turn_timeout_secs", "tool_output_limit",
                      "history_limit", "history_image_limit", "custom_agents", "extra_paths",
                      "computer"}));
  EXPECT_TRUE(saved->find("machine_name")->is_null());
  // The id stays: a second load writes nothing and gives the same id.
  auto again = zorbel_load_config();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->machine_id, config->machine_id);
}

// The file holds the agents' environment values: the user's alone, in a
// home made private, also when an older file was readable by others.
TEST_F(ConfigLoad, TheSavedFileAndANewHomeAreTheUsersAlone) {
  ASSERT_TRUE(zorbel_load_config().ok());
  EXPECT_EQ(fs::status(home).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(home / "config.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(home / "config.json", fs::perms::others_read | fs::perms::group_read, fs::perm_options::add);
  auto config = zorbel_load_config();
  ASSERT_TRUE(config.ok());
  ASSERT_TRUE(zorbel_config_serialize(*config).ok());
  EXPECT_EQ(fs::status(home / "config.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ConfigLoad, ALegacyHubMovesIntoTheListAtAskWithItsSecretsKeptOutOfTheFile) {
  write(R"({"machine_id": "m", "hub_url": "  https://hub.example/x// ",
            "hub_token": "tok-1", "hub_pair_code": "pc", "default_access": "full"})");
  auto config = zorbel_load_config();
  ASSERT_TRUE(config.ok()) << config.error().full();
  ASSERT_EQ(config->hubs.size(), 1u);
  const HubLink& hub = config->hubs[0];
  EXPECT_EQ(hub.url, "https://hub.example/x");
  // Not the machine's default "full": a moved hub asks first.
  EXPECT_EQ(hub.access, AccessLevel::ask);
  EXPECT_EQ(hub.transport, "ws");
  EXPECT_TRUE(hub.share_local);
  EXPECT_EQ(hub.token, std::optional<std::string>("tok-1"));
  std::string text = file();
  EXPECT_EQ(text.find("tok-1"), std::string::npos);
  EXPECT_EQ(text.find("hub_url"), std::string::npos);
  EXPECT_NE(text.find(R"("token": null)"), std::string::npos);
  // The token comes back from the credential store.
  auto reloaded = zorbel_load_config();
  ASSERT_TRUE(reloaded.ok()) << reloaded.error().full();
  ASSERT_EQ(reloaded->hubs.size(), 1u);
  EXPECT_EQ(reloaded->hubs[0].token, std::optional<std::string>("tok-1"));
  EXPECT_EQ(reloaded->hubs[0].pair_code, std::optional<std::string>("pc"));
}

TEST_F(ConfigLoad, ARemovedHubsSecretsGoWithIt) {
  write(R"({"machine_id": "m", "hubs": [{"url": "https://hub.example/a", "token": "tok-a", "pair_code": "pc-a"},
                                         {"url": "https://hub.example/b", "token": "tok-b"}]})");
  auto config = zorbel_load_config();
  ASSERT_TRUE(config.ok()) << config.error().full();
  ASSERT_EQ(config->hubs.size(), 2u);
  // Saved once with both: their secrets are in the credential store.
  ASSERT_TRUE(zorbel_config_serialize(*config).ok());
  // Hub a is removed and saved without it.
  config->hubs.erase(config->hubs.begin());
  ASSERT_TRUE(zorbel_config_serialize(*config).ok());
  // Listed again under the same address (the file written by hand), it
  // gets no token or pairing code of its old link; hub b keeps its own.
  write(R"({"machine_id": "m", "hubs": [{"url": "https://hub.example/a"}, {"url": "https://hub.example/b"}]})");
  auto reloaded = zorbel_load_config();
  ASSERT_TRUE(reloaded.ok()) << reloaded.error().full();
  ASSERT_EQ(reloaded->hubs.size(), 2u);
  for (const HubLink& hub : reloaded->hubs) {
    if (hub.url == "https://hub.example/a") {
      EXPECT_EQ(hub.token, std::nullopt);
      EXPECT_EQ(hub.pair_code, std::nullopt);
    } else {
      EXPECT_EQ(hub.token, std::optional<std::string>("tok-b"));
    }
  }
}

TEST_F(ConfigLoad, ALegacyHubAlreadyListedIsNotAddedTwice) {
  write(R"({"machine_id": "m", "hub_url": "wss://h", "hub_token": "t",
            "hubs": [{"url": "wss://h", "access": "edit"}]})");
  auto config = zorbel_load_config();
  ASSERT_TRUE(config.ok());
  ASSERT_EQ(config->hubs.size(), 1u);
  EXPECT_EQ(config->hubs[0].access, AccessLevel::edit);
  EXPECT_EQ(config->hubs[0].token, std::nullopt);
}

TEST_F(ConfigLoad, PortOverrideFromTheEnvironment) {
  write(R"({"machine_id": "m", "port": 1234})");
  struct Case {
    const char* value;
    std::optional<uint16_t> port;
  };
  for (const Case& c : {Case{"8080", 8080}, Case{"+8080", 8080}, Case{"0", 0},
                        Case{"", std::nullopt}, Case{" 8080", std::nullopt},
                        Case{"-1", std::nullopt}, Case{"65536", std::nullopt},
                        Case{"80a", std::nullopt}}) {
    ::setenv("ZORBEL_PORT", c.value, 1);
    auto config = zorbel_load_config();
    if (c.port) {
      ASSERT_TRUE(config.ok()) << c.value;
      EXPECT_EQ(config->port, *c.port) << c.value;
    } else {
      ASSERT_FALSE(config.ok()) << c.value;
      EXPECT_EQ(config.error().message(), "ZORBEL_PORT") << c.value;
    }
  }
  // The file keeps its own port.
  EXPECT_NE(file().find("1234"), std::string::npos);
}

TEST_F(ConfigLoad, UnreadableRecordsFailWithTheFileAndLeaveItAlone) {
  for (const char* text : {R"({"port": 70000})", R"({"port": null})",
                           R"({"idle_timeout_secs": -1})", R"({"idle_timeout_secs": 1.5})",
                           R"({"port": 1, "port": 2})", R"({"hubs": [{"access": "full"}]})"}) {
    write(text);
    auto config = zorbel_load_config();
    ASSERT_FALSE(config.ok()) << text;
    EXPECT_EQ(config.error().message(), "parse " + (home / "config.json").string()) << text;
    EXPECT_EQ(file(), text);
  }
}

TEST_F(ConfigLoad, HubEntriesReadDefaultsAndWriteOnlyWhatIsSet) {
  write(R"({"machine_id": "m", "hubs": [{"url": "wss://a", "unknown": 1}], "other": 2})");
  auto config = zorbel_load_config();
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->hubs[0].access, AccessLevel::ask);
  EXPECT_EQ(config->hubs[0].transport, "ws");
  EXPECT_TRUE(config->hubs[0].share_local);
  std::string text = *config_to_text(*config);
  EXPECT_NE(text.find("\"hubs\": [\n    {\n      \"url\": \"wss://a\",\n      \"token\": null,\n"
                      "      \"pair_code\": null,\n      \"access\": \"ask\",\n"
                      "      \"share_local\": true,\n      \"transport\": \"ws\"\n    }\n  ]"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("unknown"), std::string::npos);
  EXPECT_EQ(text.find("max_body"), std::string::npos);
  EXPECT_NE(text.back(), '\n');
}

// A text that is not valid UTF-8 cannot be written: saving fails and the
// file keeps what it held, rather than becoming "{}".
TEST_F(ConfigLoad, TextThatIsNotUtf8FailsTheSaveAndLeavesTheFile) {
  write(R"({"machine_id": "m", "machine_name": "box"})");
  auto config = zorbel_load_config();
  ASSERT_TRUE(config.ok());
  const std::string before = file();
  config->machine_name = "box\xff";
  auto st = zorbel_config_serialize(*config);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "string contains invalid UTF-8 characters");
  EXPECT_FALSE(config_to_text(*config).ok());
  EXPECT_EQ(file(), before);
}

}  // namespace
}  // namespace zorbel
