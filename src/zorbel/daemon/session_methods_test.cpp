#include "zorbel/daemon/session_methods.h"

#include "base/codec/codec.h"
#include "daemon_test_support.h"
#include "eventually.h"
#include "session_fixture.h"
#include "zorbel/base_names.h"
#include "zorbel/daemon/dispatch.h"
#include "zorbel/agents/login_shell_fixture.h"
#include "scoped_env.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

namespace zorbel {
namespace {

namespace fs = std::filesystem;
using mirvane::testing::run_async;

class DaemonSessions : public testing::DaemonTest {
 protected:
  fs::path work = dir.path() / "work";
  Config fake_config() {
    fs::create_directories(work);
    Config c;
    c.machine_id = "m-1";
    c.custom_agents.push_back(mirvane::testing::fake_acp_agent());
    c.hubs.push_back({.url = "wss://ask", .access = AccessLevel::ask, .share_local = false});
    c.hubs.push_back({.url = "wss://edit", .access = AccessLevel::edit, .share_local = true});
    return c;
  }
  std::string setup() {
    return R"({"agent": "fake", "cwd": ")" + work.string() +
           R"(", "prompt": "say hello", "expect": "Hello "})";
  }
  mirvane::base::Result<codec::Value> ask(const std::string& method, const std::string& params,
                                          RequestOrigin origin) {
    return run_async(zorbel_dispatch_request(handle->state, method,
                                             *codec::parse_value(params), origin));
  }
  std::string create_json(const char* extra = "") {
    return R"({"agent": "fake", "cwd": ")" + work.string() + "\"" + extra + "}";
  }
};

RequestOrigin hub(const char* url, bool share_local = false) {
  return RequestOrigin::from_hub(url, share_local);
}

TEST_F(DaemonSessions, ASessionStreamsItsEventsToItsSubscribers) {
  start(fake_config());
  EXPECT_EQ(probe("session", setup()), "");
}

TEST_F(DaemonSessions, AnAgentsPermissionQuestionIsAnsweredOverTheSocket) {
  start(fake_config());
  EXPECT_EQ(probe("approve", setup()), "");
}

TEST_F(DaemonSessions, AHubsSessionNeverGetsMoreAccessThanItsLink) {
  start(fake_config());
  auto made = ask("session.create", create_json(R"(, "access": "full", "name": "h1")"),
                  hub("wss://ask"));
  ASSERT_TRUE(made.ok()) << made.error().full();
  EXPECT_EQ(made->find("access")->as_string(), "ask");
  EXPECT_EQ(made->find("origin")->as_string(), "wss://ask");
  auto ro = ask("session.create", create_json(R"(, "access": "read_only", "name": "h2")"),
                hub("wss://ask"));
  ASSERT_TRUE(ro.ok());
  EXPECT_EQ(ro->find("access")->as_string(), "read_only");
  auto dflt = ask("session.create", create_json(R"(, "name": "h3")"), hub("wss://edit"));
  ASSERT_TRUE(dflt.ok());
  EXPECT_EQ(dflt->find("access")->as_string(), "edit");
  auto conf = ask("session.configure", R"({"session_id": "h1", "access": "full"})",
                  hub("wss://ask"));
  ASSERT_TRUE(conf.ok()) << conf.error().full();
  EXPECT_EQ(conf->find("access")->as_string(), "ask");
  auto local = ask("session.configure", R"({"session_id": "h1", "access": "full"})",
                   RequestOrigin::local());
  ASSERT_TRUE(local.ok());
  EXPECT_EQ(local->find("access")->as_string(), "full");
}

TEST_F(DaemonSessions, HubsSeeOnlyTheirOwnAndSharedSessionsWithoutLocalOnlyFields) {
  start(fake_config());
  auto mine = ask("session.create",
                  create_json(R"(, "name": "loc", "extra_args": ["--x"])"),
                  RequestOrigin::local());
  ASSERT_TRUE(mine.ok()) << mine.error().full();
  EXPECT_NE(mine->find("extra_args"), nullptr);
  auto theirs = ask("session.create", create_json(R"(, "name": "hub-own")"), hub("wss://ask"));
  ASSERT_TRUE(theirs.ok());
  auto hidden = ask("session.create", create_json(R"(, "name": "hub-local", "visibility": "local")"),
                    hub("wss://edit"));
  ASSERT_FALSE(hidden.ok());

  // share_local off: only its own session.
  auto list = ask("session.list", "null", hub("wss://ask"));
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->as_array().size(), 1u);
  EXPECT_EQ(list->as_array()[0].find("name")->as_string(), "hub-own");
  auto get = ask("session.get", R"({"session_id": "loc"})", hub("wss://ask"));
  ASSERT_FALSE(get.ok());
  EXPECT_EQ(get.error().full(), "no session `loc`");
  // share_local on: the local one too, without its local-only fields.
  auto shared = ask("session.get", R"({"session_id": "loc"})", hub("wss://edit", true));
  ASSERT_TRUE(shared.ok()) << shared.error().full();
  EXPECT_EQ(shared->find("extra_args"), nullptr);
  EXPECT_EQ(shared->find("agent_home"), nullptr);
}

TEST_F(DaemonSessions, LocalOnlyCreationKeysFromAHub) {
  start(fake_config());
  struct Case {
    const char* extra;
    const char* error;  // nullptr: passes the gate
  };
  for (const Case& c : {Case{R"(, "extra_args": [], "ephemeral": false, "instructions": "   ")", nullptr},
                        Case{R"(, "extra_args": ["-x"], "instructions": "hi")", "extra_args"},
                        Case{R"(, "instructions": "hi", "ephemeral": true)", "instructions"},
                        Case{R"(, "ephemeral": true)", "ephemeral"}}) {
    auto r = ask("session.create", create_json(c.extra), hub("wss://ask"));
    if (!c.error) {
      EXPECT_TRUE(r.ok()) << c.extra << ": " << r.error().full();
    } else {
      ASSERT_FALSE(r.ok()) << c.extra;
      EXPECT_EQ(r.error().full(),
                std::string("`") + c.error +
                    "` is accepted from local connections only (`extra_args`, `instructions`, "
                    "`ephemeral`)");
    }
  }
}

TEST_F(DaemonSessions, ParametersAreReadInTheirOrder) {
  start(fake_config());
  auto no_text = ask("session.prompt", "{}", RequestOrigin::local());
  EXPECT_EQ(no_text.error().full(), "missing parameter `text`");
  auto no_id = ask("session.get", "[1]", RequestOrigin::local());
  EXPECT_EQ(no_id.error().full(), "missing parameter `session_id`");
  auto number_id = ask("session.warm", R"({"session_id": 5})", RequestOrigin::local());
  EXPECT_EQ(number_id.error().full(), "missing parameter `session_id`");
  auto bad = ask("session.create", R"({"cwd": "/"})", RequestOrigin::local());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "session.create params");
  auto made = ask("session.create", create_json(R"(, "name": "s")"), RequestOrigin::local());
  ASSERT_TRUE(made.ok());
  auto decision = ask("session.approve", R"({"session_id": "s", "request_id": "r", "decision": "maybe"})",
                      RequestOrigin::local());
  EXPECT_EQ(decision.error().full(), "decision must be allow, allow_session or deny");
  auto conf = ask("session.configure", R"({"session_id": "s", "model": 3})", RequestOrigin::local());
  ASSERT_FALSE(conf.ok());
  EXPECT_EQ(conf.error().message(), "session.configure params");
  auto hist = ask("session.history", R"({"session_id": "s", "after_seq": -5, "limit": "2"})",
                  RequestOrigin::local());
  ASSERT_TRUE(hist.ok()) << hist.error().full();
  EXPECT_TRUE(hist->is_array());
}

// An agent that writes its environment to a file and then waits. The file
// is in its workspace: the session runs at edit, whose sandbox writes
// nowhere else outside (its /tmp is its own).
class DaemonDelegation : public DaemonSessions {
 protected:
  fs::path env_file = work / "agent-env";
  Config env_config() {
    Config c = fake_config();
    fs::path script = dir.path() / "env-agent";
    EXPECT_TRUE(mirvane::base::write_file_atomic(
                    script, "#!/bin/sh\nenv > \"" + env_file.string() + ".tmp\" && mv \"" +
                                env_file.string() + ".tmp\" \"" + env_file.string() +
                                "\"\nwhile [ ! -e \"" + marker.string() +
                                "\" ]; do sleep 0.05; done\n")
                    .ok());
    ::chmod(script.c_str(), 0755);
    CustomAgent agent;
    agent.id = "envdump";
    agent.command = script.string();
    agent.protocol = "acp";
    c.custom_agents.push_back(agent);
    return c;
  }
  // The KESTUN_ lines of the environment the agent started with.
  std::string agent_kestun_env(const std::string& create_extra, RequestOrigin origin) {
    std::string params = R"({"agent": "envdump", "warm": true, "cwd": ")" + work.string() + "\"" +
                         create_extra + "}";
    auto made = ask("session.create", params, origin);
    EXPECT_TRUE(made.ok()) << made.error().full();
    if (!made.ok()) return "";
    EXPECT_TRUE(mirvane::testing::eventually([&] { return fs::exists(env_file); }));
    auto text = mirvane::base::read_file(env_file);
    EXPECT_TRUE(text.ok() && text->find("PATH=") != std::string::npos);  // the whole environment
    std::vector<std::string> kestun;
    std::istringstream lines(text.ok() ? *text : std::string());
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("KESTUN_", 0) == 0) kestun.push_back(line);
    std::sort(kestun.begin(), kestun.end());
    std::string out;
    for (const auto& line : kestun) out += line + "\n";
    return out;
  }
};

TEST_F(DaemonDelegation, ASessionsAgentStartsWithItsDelegation) {
  // Inherited values never reach the agent: only the session's own.
  ::setenv("KESTUN_DELEGATION_DEPTH", "9", 1);
  ::setenv("KESTUN_CALL_CHAIN", "stale", 1);
  start(env_config());
  EXPECT_EQ(agent_kestun_env(R"(, "delegation": {"depth": 2, "call_chain": ["claude", "codex", "my-bot.1"]})",
                             hub("wss://edit")),
            "KESTUN_CALL_CHAIN=claude,codex,my-bot.1\nKESTUN_DELEGATION_DEPTH=2\n");
  ::unsetenv("KESTUN_DELEGATION_DEPTH");
  ::unsetenv("KESTUN_CALL_CHAIN");
}

TEST_F(DaemonDelegation, ASessionWithoutDelegationStartsNoChain) {
  ::setenv("KESTUN_DELEGATION_DEPTH", "3", 1);
  ::setenv("KESTUN_CALL_CHAIN", "claude,codex", 1);
  start(env_config());
  EXPECT_EQ(agent_kestun_env("", RequestOrigin::local()), "");
  ::unsetenv("KESTUN_DELEGATION_DEPTH");
  ::unsetenv("KESTUN_CALL_CHAIN");
}

// The tokens of other services and of other agents, in this process's
// environment and in the user's login shell's, never reach an agent below
// full access: it gets what programs need, its own sign-in variables and its
// launch settings. At full access it gets everything, as it always did.
TEST_F(DaemonDelegation, ASandboxedAgentGetsItsOwnSignInAndNoOtherToken) {
  testing::FakeLoginShell shell("export GITHUB_TOKEN=gh-from-login\nexport NPM_TOKEN=npm-from-login\n");
  shell_env_refresh();
  mirvane::testing::ScopedEnv env;
  env.set("AWS_SECRET_ACCESS_KEY", "aws-secret");
  env.set("ANTHROPIC_API_KEY", "another-agents-key");
  env.set("GEMINI_API_KEY", "own-key");
  env.set("LANG", "C.UTF-8");
  Config c = env_config();
  // Gemini CLI with launch settings of the user's: a custom entry of its id.
  c.custom_agents.back().id = "gemini";
  c.custom_agents.back().env = {{"MY_SETTING", "from-launch-settings"}};
  start(c);
  struct Case {
    const char* name;
    const char* access;
    RequestOrigin origin;
    bool tokens;  // whether the other tokens pass
  };
  const Case cases[] = {
      {"at-full", "full", RequestOrigin::local(), true},
      {"at-edit", "edit", hub("wss://edit"), false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::error_code ec;
    fs::remove(env_file, ec);
    auto made = ask("session.create",
                    std::string(R"({"agent": "gemini", "warm": true, "name": ")") + k.name + R"(", "access": ")" +
                        k.access + R"(", "cwd": ")" + work.string() + "\"}",
                    k.origin);
    ASSERT_TRUE(made.ok()) << made.error().full();
    EXPECT_EQ(made->find("access")->as_string(), k.access);
    ASSERT_TRUE(mirvane::testing::eventually([&] { return fs::exists(env_file); }));
    auto text = mirvane::base::read_file(env_file);
    ASSERT_TRUE(text.ok());
    std::map<std::string, std::string> got;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);)
      if (auto eq = line.find('='); eq != std::string::npos) got[line.substr(0, eq)] = line.substr(eq + 1);
    for (const char* name : {"PATH", "HOME"}) EXPECT_TRUE(got.contains(name)) << name;
    EXPECT_EQ(got["LANG"], "C.UTF-8");
    EXPECT_EQ(got["GEMINI_API_KEY"], "own-key");
    EXPECT_EQ(got["MY_SETTING"], "from-launch-settings");
    for (const char* name : {"GITHUB_TOKEN", "NPM_TOKEN", "AWS_SECRET_ACCESS_KEY", "ANTHROPIC_API_KEY"})
      EXPECT_EQ(got.contains(name), k.tokens) << name;
  }
}

TEST_F(DaemonDelegation, DelegationValuesAreChecked) {
  start(fake_config());
  struct Case {
    const char* delegation;
    const char* error;  // nullptr: created
  };
  const Case cases[] = {
      {R"({"depth": 0})", nullptr},
      {R"({"depth": 16, "call_chain": ["a", "B_2", "c.d-e"]})", nullptr},
      {R"({"depth": 17})", "`delegation.depth` is 17; the limit is 16"},
      {R"({"depth": 1, "call_chain": ["a", "b", "c"]})", "`delegation.call_chain` has 3 entries for depth 1"},
      {R"({"depth": 2, "call_chain": ["a,b"]})", "`delegation.call_chain` entries are ids of letters, digits, `.`, `_` and `-`"},
      {R"({"depth": 2, "call_chain": [""]})", "`delegation.call_chain` entries are ids of letters, digits, `.`, `_` and `-`"},
      {R"({"depth": 2, "call_chain": ["a\nKEY=1"]})", "`delegation.call_chain` entries are ids of letters, digits, `.`, `_` and `-`"},
      {R"({"depth": 2, "call_chain": ["é"]})", "`delegation.call_chain` entries are ids of letters, digits, `.`, `_` and `-`"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delegation);
    std::string extra = ", \"name\": \"d" + std::to_string(n++) + "\", \"delegation\": " + c.delegation;
    auto r = ask("session.create", create_json(extra.c_str()), RequestOrigin::local());
    if (!c.error) {
      EXPECT_TRUE(r.ok()) << r.error().full();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().full(), c.error);
    }
  }
  // Values of the wrong kind are refused by the reader.
  for (const char* bad : {R"({"depth": -1})", R"({"depth": 4294967296})", R"({"call_chain": []})",
                          R"("2")", R"({"depth": 1, "call_chain": "a,b"})"}) {
    SCOPED_TRACE(bad);
    auto r = ask("session.create", create_json((std::string(", \"delegation\": ") + bad).c_str()),
                 RequestOrigin::local());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "session.create params");
  }
}

TEST_F(DaemonSessions, UploadChecksComeBeforeAnyTransfer) {
  start(fake_config());
  ASSERT_TRUE(ask("session.create", create_json(R"(, "name": "u")"), RequestOrigin::local()).ok());
  ASSERT_TRUE(mirvane::base::write_file_atomic(work / ".env", "SECRET=1").ok());
  struct Case {
    const char* params;
    const char* error;
  };
  for (const Case& c : {
           Case{R"({"session_id": "nope", "path": "a", "upload_url": "https://h/u"})", "no session `nope`"},
           Case{R"({"session_id": "u", "upload_url": "https://h/u"})", "missing parameter `path`"},
           Case{R"({"session_id": "u", "path": "a"})", "missing parameter `upload_url`"},
           Case{R"({"session_id": "u", "path": "a", "upload_url": "http://h/u"})",
                "expected an HTTPS upload URL"},
           Case{R"({"session_id": "u", "path": ".env", "upload_url": "https://h/u"})",
                "file must be inside the session workspace"},
       }) {
    auto r = ask("session.upload_file", c.params, RequestOrigin::local());
    ASSERT_FALSE(r.ok()) << c.params;
    EXPECT_EQ(r.error().message(), c.error) << c.params;
  }
  // A hub below "full" is refused before the session is looked up.
  auto hub_edit = ask("session.upload_file", R"({"session_id": "nope"})", hub("wss://edit"));
  ASSERT_FALSE(hub_edit.ok());
  EXPECT_EQ(hub_edit.error().message().rfind("`session.upload_file` needs a link", 0), 0u);
}

}  // namespace
}  // namespace zorbel
