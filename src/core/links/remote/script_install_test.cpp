#include "core/links/remote/script_install.h"

#include "base/codec/parse.h"
#include "core/model/i18n/i18n.h"
#include "core/links/ssh/bootstrap.h"
#include "platform/process.h"
#include "scoped_env.h"
#include "stub_http.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

std::string shell(std::optional<std::string> cdn) {
  testing::ScopedEnv env;
  env.set("MIRVANE_CDN", cdn);
  auto r = script_install_command(ScriptPlatform::Unix);
  return r.ok() ? r.value() : "error: " + r.error().full();
}

TEST(ScriptInstallCommand, ShellFormByInstallerAddress) {
  const std::string def(default_update_store_base());
  const std::string plain = "curl -fsSL '" + def + "/scripts/headless-mirvane/install.sh' | sh -s -- --login";
  struct Case {
    std::optional<std::string> cdn;
    std::string want;
  } cases[] = {
      {std::nullopt, plain},
      {"", plain},
      {def + "///", plain},
      {"https://cdn.example/base///",
       "curl -fsSL 'https://cdn.example/base/scripts/headless-mirvane/install.sh' | "
       "MIRVANE_CDN='https://cdn.example/base' sh -s -- --login"},
      // Plain http only on loopback.
      {"http://127.0.0.1:8080",
       "curl -fsSL 'http://127.0.0.1:8080/scripts/headless-mirvane/install.sh' | "
       "MIRVANE_CDN='http://127.0.0.1:8080' sh -s -- --login"},
      {"http://LocalHost:9/x",
       "curl -fsSL 'http://localhost:9/x/scripts/headless-mirvane/install.sh' | "
       "MIRVANE_CDN='http://localhost:9/x' sh -s -- --login"},
      {"http://[::1]:8080",
       "curl -fsSL 'http://[::1]:8080/scripts/headless-mirvane/install.sh' | "
       "MIRVANE_CDN='http://[::1]:8080' sh -s -- --login"},
      // Hosts are read as browsers read them, and the command names the
      // address as written back.
      {"http://127.1:8080/",
       "curl -fsSL 'http://127.0.0.1:8080/scripts/headless-mirvane/install.sh' | "
       "MIRVANE_CDN='http://127.0.0.1:8080' sh -s -- --login"},
      {"http://10.0.0.2:8080", "error: invalid installer CDN base URL"},
      {"http://0x0a.2:8080", "error: invalid installer CDN base URL"},
      {"http://localhost.example", "error: invalid installer CDN base URL"},
      {"https://cdn.example/o'k",
       "curl -fsSL 'https://cdn.example/o'\\''k/scripts/headless-mirvane/install.sh' | "
       "MIRVANE_CDN='https://cdn.example/o'\\''k' sh -s -- --login"},
      {"ftp://cdn.example", "error: invalid installer CDN base URL"},
      {"https://u:p@cdn.example", "error: invalid installer CDN base URL"},
      {"https://cdn.example/?a=1", "error: invalid installer CDN base URL"},
      {"https://cdn.example/#top", "error: invalid installer CDN base URL"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell(c.cdn), c.want) << c.cdn.value_or("(unset)");
  // No scheme: the parser's own message, not the validation's.
  const std::string bare = shell("cdn.example/base");
  EXPECT_TRUE(bare.starts_with("error: ")) << bare;
  EXPECT_NE(bare, "error: invalid installer CDN base URL");
}

TEST(ScriptInstallCommand, PowerShellAndAgentForms) {
  testing::ScopedEnv env;
  env.set("MIRVANE_CDN", std::string("https://cdn.example/o'k/"));
  EXPECT_EQ(script_install_command(ScriptPlatform::Windows).value(),
            "& ([scriptblock]::Create((Invoke-RestMethod -ErrorAction Stop -Uri "
            "'https://cdn.example/o''k/scripts/headless-mirvane/install.ps1'))) "
            "-PackageCdn 'https://cdn.example/o''k' -Login");
  env.set("MIRVANE_SITE_URL", std::string("https://account.example:8443/x"));
  EXPECT_EQ(script_install_command(ScriptPlatform::Agent).value(),
            "Read and follow https://cdn.example/o'k/skills/headless-mirvane/SKILL.md to install and "
            "set up the Mirvane server on this machine, start the background service, and guide me "
            "through signing in with my account.example account.");
  env.set("MIRVANE_CDN", std::nullopt);
  const std::string def(default_update_store_base());
  EXPECT_EQ(script_install_command(ScriptPlatform::Windows).value(),
            "& ([scriptblock]::Create((Invoke-RestMethod -ErrorAction Stop -Uri '" + def +
                "/scripts/headless-mirvane/install.ps1'))) -Login");
  // A failed validation fails every form alike.
  env.set("MIRVANE_CDN", std::string("https://cdn.example/?q"));
  for (auto p : {ScriptPlatform::Unix, ScriptPlatform::Windows, ScriptPlatform::Agent})
    EXPECT_EQ(script_install_command(p).error().full(), "invalid installer CDN base URL");
}

// The shell form as a server's shell runs it: dash fetches the script from
// a loopback installer address and the address reaches the script, not
// curl, with the login switch.
TEST(ScriptInstallCommand, DashRunsTheFetchedScriptWithTheInstallerAddress) {
  const std::string script = "printf '%s|' \"$MIRVANE_CDN\" \"$@\"\n";
  for (const std::string dir : {"/base", "/o'k"}) {
    testing::StubHttp http({{dir + "/scripts/headless-mirvane/install.sh", {200, script, {}}}});
    testing::ScopedEnv env;
    env.set("MIRVANE_CDN", http.url() + dir + "//");
    auto command = script_install_command(ScriptPlatform::Unix);
    ASSERT_TRUE(command.ok()) << command.error().full();
    platform::ProcessSetup setup;
    setup.argv = {"dash", "-c", *command};
    setup.env["MIRVANE_CDN"] = std::nullopt;
    auto ran = platform::run_capture(setup, {}, std::chrono::milliseconds(60000));
    ASSERT_TRUE(ran.ok()) << ran.error().full();
    EXPECT_EQ(ran->status.code, 0) << *command << "\n" << ran->err;
    EXPECT_EQ(ran->out, http.url() + dir + "|--login|") << *command;
  }
}

TEST(ScriptInstallCommand, PlatformParam) {
  struct Case {
    const char* params;
    std::optional<ScriptPlatform> want;
  } cases[] = {
      {R"({"platform":"unix"})", ScriptPlatform::Unix},
      {R"({"platform":"windows"})", ScriptPlatform::Windows},
      {R"({"platform":{"agent":null}})", ScriptPlatform::Agent},
      {R"({})", std::nullopt},
      {R"({"platform":null})", std::nullopt},
      {R"({"platform":3})", std::nullopt},
      {R"({"platform":"linux"})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto params = codec::parse(c.params);
    ASSERT_TRUE(params.ok());
    auto got = script_platform_from_params(params.value());
    if (c.want) {
      ASSERT_TRUE(got.ok()) << c.params;
      EXPECT_EQ(got.value(), *c.want);
    } else {
      EXPECT_FALSE(got.ok()) << c.params;
    }
  }
  auto linux_name = script_platform_from_params(codec::parse(R"({"platform":"linux"})").value());
  const std::string text = linux_name.error().full();
  for (const char* name : {"unix", "windows", "agent"}) EXPECT_NE(text.find(name), std::string::npos) << text;
}

}  // namespace
}  // namespace mirvane::core
