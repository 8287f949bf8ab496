#include "zorbel/daemon/dispatch.h"

#include "base/codec/codec.h"
#include "daemon_test_support.h"
#include "zorbel/base_names.h"
#include "zorbel/brand.h"
#include "zorbel/machine/provider_tools.h"

#include <signal.h>
#include <sys/wait.h>

namespace zorbel {
namespace {

namespace fs = std::filesystem;
using mirvane::testing::run_async;
using testing::wait_until;

class Dispatch : public testing::DaemonTest {
 protected:
  mirvane::base::Result<codec::Value> ask(const std::string& method, codec::Value params,
                                          RequestOrigin origin) {
    return run_async(zorbel_dispatch_request(handle->state, method, std::move(params), origin));
  }
  Config hubs_config() {
    Config c;
    c.machine_id = "m-1";
    c.hubs.push_back({.url = "wss://edit", .access = AccessLevel::edit});
    c.hubs.push_back({.url = "wss://full", .access = AccessLevel::full});
    return c;
  }
};

RequestOrigin hub(const char* url) { return RequestOrigin::from_hub(url, false); }

TEST_F(Dispatch, LocalOnlyMethodsDoNotExistForHubs) {
  start(hubs_config());
  for (const char* m : {"daemon.shutdown", "hub.reload", "env.reload", "gc.run"}) {
    auto r = ask(m, codec::Value::object(), hub("wss://full"));
    ASSERT_FALSE(r.ok()) << m;
    EXPECT_EQ(r.error().full(), std::string("unknown method `") + m + "`");
  }
  EXPECT_FALSE(handle->state->shutdown.fired());
  EXPECT_TRUE(ask("ping", nullptr, hub("wss://full")).ok());
}

TEST_F(Dispatch, AHubWithoutAnEntryGetsNothing) {
  start(hubs_config());
  auto r = ask("ping", nullptr, hub("wss://stranger"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(),
            "hub `wss://stranger` is not linked to this machine (zorbel connect \xE2\x80\xA6)");
  EXPECT_FALSE(ask("daemon.status", nullptr, hub("wss://stranger")).ok());
  // A trailing "/" on the caller's side still finds the entry.
  EXPECT_TRUE(ask("ping", nullptr, hub("wss://edit/")).ok());
}

TEST_F(Dispatch, StatusIsTrimmedForAHub) {
  start(hubs_config());
  // Both links have no credential: their tasks end at once and say so.
  const std::string no_token = "unauthorized: no token; run `" + zorbel_brand().cli_name +
                               " connect` again";
  ASSERT_TRUE(testing::wait_until([&] {
    return handle->state->hub_status_get("wss://edit") == no_token &&
           handle->state->hub_status_get("wss://full") == no_token;
  }));
  handle->state->hub_status_set("wss://edit", "connected");
  auto local = ask("daemon.status", nullptr, RequestOrigin::local());
  ASSERT_TRUE(local.ok());
  std::vector<std::string> keys;
  for (const auto& m : local->as_object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "version", "protocol", "pid", "started_at", "port", "home", "machine_id",
                      "hubs", "sessions", "busy", "executions", "managed", "live",
                      "default_access", "idle_timeout_secs", "session_ttl_secs", "max_live"}));
  EXPECT_EQ(local->find("home")->as_string(), home.string());
  EXPECT_EQ(local->find("hubs")->as_array().size(), 2u);
  auto remote = ask("daemon.status", nullptr, hub("wss://edit"));
  ASSERT_TRUE(remote.ok());
  EXPECT_TRUE(remote->find("home")->is_null());
  EXPECT_EQ(*codec::to_json(*remote->find("hubs")),
            R"([{"url":"wss://edit","status":"connected","access":"edit","share_local":true,"transport":"ws"}])");
  auto full = ask("daemon.status", nullptr, hub("wss://full"));
  EXPECT_EQ(full->find("hubs")->as_array()[0].find("status")->as_string(), no_token);
}

TEST_F(Dispatch, FileAndExecutionMethodsFollowTheLinksLevel) {
  start(hubs_config());
  auto r = ask("exec", codec::Value::object(), hub("wss://edit"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(),
            "`exec` needs a link with more access than `edit` (zorbel connect \xE2\x80\xA6 --access)");
  auto up = ask("session.upload_file", codec::Value::object(), hub("wss://edit"));
  ASSERT_FALSE(up.ok());
  EXPECT_EQ(up.error().message().rfind("`session.upload_file` needs a link", 0), 0u);
  for (const char* m : {"computer.resolve", "computer.permissions"}) {
    auto c = ask(m, nullptr, RequestOrigin::local());
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().full(), "computer use needs macOS");
  }
}

TEST_F(Dispatch, MachineInfoForLocalAndHubCallers) {
  Config c = hubs_config();
  c.machine_name = "box";
  start(c);
  auto info = ask("machine.info", nullptr, RequestOrigin::local());
  ASSERT_TRUE(info.ok()) << info.error().full();
  EXPECT_EQ(info->find("machine_id")->as_string(), "m-1");
  EXPECT_EQ(info->find("hostname")->as_string(), "box");
  EXPECT_EQ(info->find("version")->as_string(), "0.3.28");
  EXPECT_EQ(info->find("protocol")->as_u64(), 1u);
  // The built-in tools, then those of the providers registered so far:
  // providers stay registered for the process, so a case that runs again
  // after other cases registered some (--gtest_repeat) lists theirs too.
  std::string tools = R"(["read","write","edit","exec")";
  for (const auto& provider : providers_snapshot())
    for (const auto& tool : provider->tools()) tools += ",\"" + tool.name + "\"";
  EXPECT_EQ(*codec::to_json(*info->find("tools")), tools + "]");
  EXPECT_EQ(info->find("computer_name"), nullptr);
  auto ping = ask("ping", nullptr, RequestOrigin::local());
  EXPECT_EQ(info->find("started_at")->as_u64(), ping->find("started_at")->as_u64());
}

TEST_F(Dispatch, AgentsListAndModelsParameters) {
  start();
  auto list = ask("agents.list", codec::Value("x"), RequestOrigin::local());
  ASSERT_TRUE(list.ok()) << list.error().full();
  EXPECT_TRUE(list->is_array());
  auto missing = ask("agents.models", codec::Value::object(), RequestOrigin::local());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().full(), "missing parameter `agent`");
  codec::Value p = codec::Value::object();
  p.set("agent", "no-such-agent");
  auto unknown = ask("agents.models", p, RequestOrigin::local());
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().full(), "unknown agent `no-such-agent`");
}

// The update check against a release store on loopback.
class Update : public Dispatch {
 protected:
  fs::path store = dir.path() / "store";
  pid_t server = 0;

  void SetUp() override {
    Dispatch::SetUp();
    fs::create_directories(store);
    fs::path port_file = dir.path() / "store.port";
    // Built before the fork: the child of a threaded process only execs.
    std::string script = std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/daemon/release_store.py";
    server = ::fork();
    if (server == 0) {
      ::execl("/usr/bin/python3", "python3", script.c_str(), store.c_str(), port_file.c_str(),
              nullptr);
      ::_exit(127);
    }
    ASSERT_TRUE(wait_until([&] { return fs::exists(port_file); }));
    ::setenv("ZORBEL_RELEASES_BASE",
             ("http://127.0.0.1:" + *mirvane::base::read_file(port_file) + "//").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZORBEL_RELEASES_BASE");
    if (server > 0) {
      ::kill(server, SIGKILL);
      ::waitpid(server, nullptr, 0);
    }
    Dispatch::TearDown();
  }
  void latest(const std::string& location) {
    ASSERT_TRUE(mirvane::base::write_file_atomic(store / "latest", location).ok());
  }
};

TEST_F(Update, CheckAnswers) {
  start(hubs_config());
  latest("https://example/releases/tag/v0.3.28");
  auto same = ask("daemon.update", nullptr, RequestOrigin::local());
  ASSERT_TRUE(same.ok()) << same.error().full();
  EXPECT_EQ(*codec::to_json(*same), R"({"updated":false,"current":"0.3.28","latest":"0.3.28"})");

  latest("404");
  auto none = ask("daemon.update", nullptr, RequestOrigin::local());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().full(), "no latest release (HTTP 404 Not Found)");

  latest("https://example/tag/release-1");
  auto tag = ask("daemon.update", nullptr, RequestOrigin::local());
  ASSERT_FALSE(tag.ok());
  EXPECT_EQ(tag.error().full(), "unexpected release tag `release-1`");
}

TEST_F(Update, ANewerReleaseIsInstalledOnlySignedAndOnlyForALocalCaller) {
  start(hubs_config());
  latest("/tag/v9.9.9");
  auto unsigned_install = ask("daemon.update", nullptr, RequestOrigin::local());
  ASSERT_FALSE(unsigned_install.ok());
  EXPECT_EQ(unsigned_install.error().full(),
            "this daemon installs only signed releases, and no release signing key is "
            "configured (`release_public_key` in config.json)");
  EXPECT_FALSE(handle->state->update_installing.load());

  auto from_hub = ask("daemon.update", nullptr, hub("wss://full"));
  ASSERT_FALSE(from_hub.ok());
  EXPECT_EQ(from_hub.error().full(),
            "a newer release (9.9.9) is published; only a local caller can install it");

  // A configured key that did not sign the manifest: nothing is installed.
  Config keyed = hubs_config();
  keyed.release_public_key = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
  handle->state->config->replace(keyed);
  std::string asset = "zorbel-linux-x86_64";
  fs::create_directories(store / "download" / "v9.9.9");
  ASSERT_TRUE(mirvane::base::write_file_atomic(
                  store / "download" / "v9.9.9" / (asset + ".manifest"),
                  R"({"version":"9.9.9","file":"zorbel-linux-x86_64","sha256":")" +
                      std::string(64, '0') + "\"}")
                  .ok());
  ASSERT_TRUE(mirvane::base::write_file_atomic(
                  store / "download" / "v9.9.9" / (asset + ".manifest.sig"),
                  std::string(86, 'A') + "==")
                  .ok());
  auto forged = ask("daemon.update", nullptr, RequestOrigin::local());
  ASSERT_FALSE(forged.ok());
  EXPECT_EQ(forged.error().full(),
            "the release manifest's signature does not verify with the release key");
  EXPECT_FALSE(handle->state->update_installing.load());
  EXPECT_FALSE(handle->state->shutdown.fired());
}

}  // namespace
}  // namespace zorbel
