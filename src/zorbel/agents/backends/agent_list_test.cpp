// The agents.list records over a catalogue whose custom agents are small
// stand-in executables.
#include "zorbel/agents/backends/agent_list.h"

#include "base/files.h"
#include "platform/process.h"
#include "zorbel/brand.h"
#include "zorbel/agents/backends/agent_info_build.h"
#include "zorbel/agents/shell_env.h"
#include "run_async.h"
#include "stand_in.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zorbel {
namespace {

using mirvane::testing::run_async;
using mirvane::testing::write_stand_in;
namespace fs = std::filesystem;

// An unreadable or missing file reads as empty text, so a comparison with expected content fails
// in the test instead of stopping it here.
std::string read_file(const fs::path& p) {
  auto r = mirvane::base::read_file(p);
  return r.ok() ? *r : std::string();
}

// Gives each test its own home folder, a scratch folder and a PATH reduced to the system folders,
// so that agents installed on the machine do not show up in the list.
struct AgentList : ::testing::Test {
  mirvane::testing::TempHome home;
  mirvane::testing::TempDir dir;
  // Read while the fixture is constructed, which is before SetUp replaces PATH; TearDown needs the
  // original value.
  std::string old_path = mirvane::platform::get_env("PATH").value_or("");
  // Only the system folders: no built-in agent is installed there.
  void SetUp() override { use_path("/usr/bin:/bin"); }
  void TearDown() override { use_path(old_path); }
  static void use_path(const std::string& path) {
    ::setenv("PATH", path.c_str(), 1);
    // The refresh has to follow the change of PATH, so that the shell environment is read again
    // with the new value.
    shell_env_refresh();
  }

  CustomAgent custom(std::string id, const fs::path& command, std::string protocol = "acp",
                     std::optional<std::string> icon = std::nullopt) {
    CustomAgent a;
    a.id = std::move(id);
    a.command = command.string();
    a.protocol = std::move(protocol);
    a.icon = std::move(icon);
    return a;
  }
};

TEST_F(AgentList, RecordsInCatalogueOrder) {
  // The slow one finishes last but keeps its place.
  auto slow = write_stand_in(dir.path(), "slow",
                             "time.sleep(1)\nprint('\\n   \\n  slow 1.2.3 (build 7)  \\nsecond line')\n");
  // Longer than the 160 characters a version may have, to show the cut.
  auto wide = write_stand_in(dir.path(), "wide", "print('v' * 200)\n");
  auto silent = write_stand_in(dir.path(), "silent", "print('  ')\n");
  // Prints a plausible version but exits with code 2, so the output must not be taken as the
  // version.
  auto failing = write_stand_in(dir.path(), "failing", "print('1.0')\nsys.exit(2)\n");
  // The bundle without an executable is what makes Claude "desktop-only". /Applications is
  // searched first, so the expected path holds only where that folder has no Claude.app of its
  // own.
  fs::create_directories(home.user() / "Applications" / "Claude.app");

  Config config;
  // Five custom agents give four records. "gemini" takes the place of the built-in one and stands
  // among the custom agents, and the second "dup" replaces the first, taking the later position
  // after "missing". With 13 built-in records before them, the custom ones have the indexes 13 to
  // 16.
  config.custom_agents = {custom("slow", slow, "pi"), custom("gemini", wide, "acp"),
                          custom("dup", silent, "acp", "<svg>1</svg>"),
                          custom("missing", dir.path() / "nowhere", "claude"),
                          custom("dup", failing, "codex", "\n <SVG>2</SVG>\n")};
  auto list = run_async(agents_list(config, false));

  std::vector<std::string> ids;
  for (const auto& a : list) ids.push_back(a.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"claude", "codex", "antigravity", "kiro", "opencode",
                                           "kimi", "zari", "droid", "openclaw", "hermes", "omp",
                                           "cursor", "pi", "slow", "gemini", "missing", "dup"}));
  auto& claude = list[0];
  EXPECT_FALSE(claude.available);
  EXPECT_EQ(claude.status, "desktop-only");
  EXPECT_EQ(claude.desktop_app, (home.user() / "Applications" / "Claude.app").string());
  EXPECT_EQ(claude.protocol, "claude");
  auto& codex = list[1];
  EXPECT_EQ(codex.status, "not-found");
  EXPECT_FALSE(codex.desktop_app);
  EXPECT_FALSE(codex.path);

  auto& s = list[13];
  EXPECT_TRUE(s.available);
  EXPECT_EQ(s.status, "ready");
  EXPECT_EQ(s.path, slow.string());
  // The empty line and the line of spaces are skipped, the padding is trimmed, and the second line
  // of text is dropped.
  EXPECT_EQ(s.version, "slow 1.2.3 (build 7)");
  EXPECT_EQ(s.protocol, "oneshot");
  EXPECT_EQ(s.features, (std::vector<std::string>{"resume", "interrupt", "models", "extra_args"}));
  EXPECT_TRUE(s.capabilities.empty());

  // A custom agent with a built-in id is built as a custom one.
  auto& g = list[14];
  EXPECT_EQ(g.name, "gemini");
  // The 200 characters printed are cut to 160.
  EXPECT_EQ(g.version, std::string(160, 'v'));
  // The built-in recipe is not applied to a custom agent, even under an id that has one, so there
  // are no install facts here.
  EXPECT_FALSE(g.desktop_app);
  EXPECT_FALSE(g.install);

  auto& m = list[15];
  EXPECT_FALSE(m.available);
  EXPECT_EQ(m.status, "not-found");
  EXPECT_FALSE(m.version);
  EXPECT_TRUE(m.capabilities.empty());

  // Two custom agents with one id: the later one, with its icon.
  auto& d = list[16];
  EXPECT_EQ(d.protocol, "codex");
  // The surrounding line break and spaces are trimmed before the check, and the upper-case tag
  // passes and is kept as written.
  EXPECT_EQ(d.icon, "<SVG>2</SVG>");
  EXPECT_TRUE(d.available);
  // Being available depends on the executable being found, not on its version run succeeding: this
  // one exits with code 2.
  EXPECT_FALSE(d.version);
}

// A stand-in curl answers the registry, GitHub and Cursor's install script.
TEST_F(AgentList, LatestVersionsAndUpdates) {
  fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  // Logs its arguments as one line per run and answers by the last one, the address. An address it
  // does not know ends in a non-zero exit, which the caller sees as nullopt.
  write_stand_in(bin, "curl", R"(
url = sys.argv[-1]
open(os.environ["CURL_LOG"], "a").write(" ".join(sys.argv[1:]) + "\n")
if url.startswith("https://registry.npmjs.org/"):
    print(json.dumps({"name": "x", "version": "2.1.4"}))
elif url.startswith("https://github.com/"):
    sys.stdout.write("https://github.com/NousResearch/hermes-agent/releases/tag/v0.4.0\n")
elif url == "https://cursor.com/install":
    print('#!/bin/sh\nFINAL_DIR="$HOME/.local/share/cursor-agent/versions/2025.09.04-fc40cd1"\n')
else:
    sys.exit(22)
)");
  use_path(bin.string() + ":/usr/bin:/bin");
  fs::path curl_log = dir.path() / "curl.log";
  ::setenv("CURL_LOG", curl_log.c_str(), 1);

  EXPECT_EQ(run_async(agent_latest_version("claude", true, true)), "2.1.4");
  // The version is the last part of the redirect address, with the tag's "v" kept.
  EXPECT_EQ(run_async(agent_latest_version("hermes", true, true)), "v0.4.0");
  EXPECT_EQ(run_async(agent_latest_version("cursor", true, true)), "2025.09.04-fc40cd1");
  std::string ua = std::string("-fsS --max-time 5 -A zorbel/") + kLibraryVersion;
  // The exact log fixes both the arguments and the number of runs, one for each lookup. The GitHub
  // run has no -L because the redirect address is itself the answer, so following it would lose
  // it; the other two follow redirects. The slash in the scoped package name is sent as %2F to
  // keep the name a single path segment.
  EXPECT_EQ(read_file(curl_log),
            ua + " -L https://registry.npmjs.org/@anthropic-ai%2Fclaude-code/latest\n" + ua +
                " -o /dev/null -w %{redirect_url} https://github.com/NousResearch/hermes-agent/releases/latest\n" +
                ua + " -L https://cursor.com/install\n");
  // Nothing is fetched without the request, for custom agents or without a source.
  fs::remove(curl_log);
  EXPECT_EQ(run_async(agent_latest_version("claude", true, false)), std::nullopt);
  EXPECT_EQ(run_async(agent_latest_version("claude", false, true)), std::nullopt);
  EXPECT_EQ(run_async(agent_latest_version("kimi", true, true)), std::nullopt);
  EXPECT_FALSE(fs::exists(curl_log));

  // This file lies outside the folders on PATH; the ZORBEL_CLAUDE_BIN variable is what leads to
  // it. Its 2.1.3 against the published 2.1.4 gives "available".
  auto claude = write_stand_in(dir.path(), "claude", "print('2.1.3 (Claude Code)')\n");
  ::setenv("ZORBEL_CLAUDE_BIN", claude.c_str(), 1);
  auto with = run_async(agents_list(Config{}, true));
  // The same setup without the check must leave the update fields empty.
  auto without = run_async(agents_list(Config{}, false));
  ::unsetenv("ZORBEL_CLAUDE_BIN");
  ::unsetenv("CURL_LOG");
  EXPECT_EQ(with[0].version, "2.1.3 (Claude Code)");
  EXPECT_EQ(with[0].latest_version, "2.1.4");
  EXPECT_EQ(with[0].update, "available");
  EXPECT_EQ(with[0].capabilities, std::vector<std::string>{"web_search"});
  EXPECT_FALSE(with[1].update);  // Codex is not installed here
  EXPECT_FALSE(without[0].latest_version);
  EXPECT_FALSE(without[0].update);
}

TEST(AgentVersions, ParseAndCompare) {
  // At most four parts are read, so "v1.2.3.4.5" ends at 4. A "-" with nothing after it gives no
  // pre-release, and a lone number such as the 7 in "build 7, then 3.4" is passed over until one
  // with two parts appears.
  struct Parsed {
    const char* text;
    std::vector<std::uint64_t> parts;
    std::optional<std::string> pre;
  } parsed[] = {
      {"2.1.3 (Claude Code)", {2, 1, 3}, std::nullopt},
      {"codex-cli 0.48.0", {0, 48, 0}, std::nullopt},
      {"v1.2.3.4.5", {1, 2, 3, 4}, std::nullopt},
      {"2025.09.12-ab12f", {2025, 9, 12}, "ab12f"},
      {"1.2-", {1, 2}, std::nullopt},
      {"build 7, then 3.4", {3, 4}, std::nullopt},
  };
  for (const auto& p : parsed) {
    auto v = parse_version(p.text);
    ASSERT_TRUE(v) << p.text;
    EXPECT_EQ(v->parts, p.parts) << p.text;
    EXPECT_EQ(v->pre, p.pre) << p.text;
  }
  // In "x1.2" the number follows a letter. The twenty nines exceed 18446744073709551615, the
  // largest 64-bit value, and the text is rejected rather than wrapped round.
  for (const char* none : {"build 7", "x1.2", "", "99999999999999999999.1"})
    EXPECT_FALSE(parse_version(none)) << none;

  // Missing parts count as zero, so 1.2 equals 1.2.0, and a pre-release is older than its release.
  // Pre-releases compare piece by piece: 11 is above 2 as a number, "beta" is below the longer
  // "beta.1", and the numeric "1" is below the word "alpha". For "cursor" the part after the dash
  // gives no order, so two builds of one day stay "unknown", while the same pair under "zari" is
  // compared as text.
  struct Case {
    const char* id;
    std::optional<std::string> installed, latest;
    const char* state;
  } cases[] = {
      {"claude", "1.2.0", "1.2", "current"},
      {"claude", "1.2.0-beta.2", "1.2.0", "available"},
      {"claude", "1.2.0-beta.11", "1.2.0-beta.2", "current"},
      {"claude", "1.2.0-beta", "1.2.0-beta.1", "available"},
      {"claude", "1.2.0-1", "1.2.0-alpha", "available"},
      {"claude", "2.0.0", "1.9.9", "current"},
      {"cursor", "2025.1.2-aaa", "2025.1.2-bbb", "unknown"},
      {"zari", "2025.1.2-aaa", "2025.1.2-bbb", "available"},
      {"claude", "no number", "1.0.0", "unknown"},
      {"claude", std::nullopt, "1.0.0", "unknown"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(update_state(c.id, c.installed, c.latest), c.state)
        << c.id << " " << c.installed.value_or("-") << " " << c.latest.value_or("-");

  // The version runs from "/versions/" to the closing quote or the next slash, so
  // "/o/versions/1.2/bin" gives "1.2".
  EXPECT_EQ(version_from_install_script("x\nFINAL_DIR=\"/opt/c/versions/2025.09.04-fc40cd1\"\n"),
            "2025.09.04-fc40cd1");
  EXPECT_EQ(version_from_install_script("FINAL_DIR=\"/o/versions/1.2/bin\""), "1.2");
  // Without a closing quote, or without quotes at all, nothing is returned, so a script cut off in
  // mid-line cannot yield a shortened version.
  EXPECT_EQ(version_from_install_script("FINAL_DIR=\"/o/versions/1.2"), std::nullopt);
  EXPECT_EQ(version_from_install_script("FINAL_DIR=/o/versions/1.2\n"), std::nullopt);
}

// Install layouts built in a folder: links as the installers make them.
TEST(AgentInstall, DetectedFromWhereTheExecutableLives) {
  mirvane::testing::TempDir dir;
  // The temporary folder may itself be reached through a link. Detection looks at where the
  // executable really lives, so the expected paths have to start from the resolved folder.
  const fs::path t = fs::canonical(dir.path());
  auto file = [&](const fs::path& rel) {
    fs::create_directories((t / rel).parent_path());
    std::ofstream(t / rel) << "#!/bin/sh\n";
    return t / rel;
  };
  // Returns the link and not its target, because the link is what a search on PATH would hand to
  // the detection.
  auto link = [&](const fs::path& rel, const fs::path& target) {
    fs::create_directories((t / rel).parent_path());
    fs::create_symlink(target, t / rel);
    return t / rel;
  };
  // In npm's global layout the prefix is the folder that holds both bin and lib, here <t>/npm.
  auto npm_claude = link("npm/bin/claude", file("npm/lib/node_modules/@anthropic-ai/claude-code/cli.js"));
  auto quoted = link("it's/bin/claude", file("it's/lib/node_modules/@anthropic-ai/claude-code/cli.js"));
  auto bun = link(".bun/bin/gemini", file(".bun/install/global/node_modules/@google/gemini-cli/index.js"));
  // Passed directly and not through a link: the part before "Cellar" is the prefix, which gives
  // <t>/brew/bin/brew as the program to call.
  auto brew = file("brew/Cellar/opencode/1.2/bin/opencode");
  // The commands expected for this layout name the link in .local/bin, while the versions folder
  // behind it marks the install as native.
  auto native = link(".local/bin/claude", file(".local/share/claude/versions/2.1.3"));
  auto bundle = file("Cursor.app/Contents/Resources/cursor-agent");
  // These two lie in the same kind of place, and only the id differs: "kimi" is reported as native
  // with its own upgrade command, "zari" as unknown without any command.
  auto kimi = file("elsewhere/kimi");
  auto zari = file("elsewhere/zari");

  // Absent fields do not appear in the JSON, so comparing the whole text also checks that nothing
  // extra was filled in.
  auto show = [](const std::optional<InstallInfo>& i) {
    return i ? *mirvane::base::codec::to_json(*i) : std::string("none");
  };
  const std::string T = t.string();
  // Paths are quoted for the shell only when they need it, so the plain cases expect a temporary
  // folder name free of special characters. For the folder it's, the quote is closed, an escaped
  // quote added and the quote reopened, giving 'it'\''s'; the backslash is doubled here because
  // the text is JSON. The prefix field holds the bare path.
  struct Case {
    const char* id;
    std::optional<fs::path> exe;
    std::string expected;
  } cases[] = {
      {"claude", std::nullopt,
       R"({"package":"@anthropic-ai/claude-code","install_command":"npm install -g @anthropic-ai/claude-code@latest"})"},
      {"kimi", std::nullopt, "none"},
      {"mine", std::nullopt, "none"},
      {"claude", npm_claude,
       R"({"source":"npm","package":"@anthropic-ai/claude-code","prefix":")" + T + R"(/npm",)"
       R"("update_command":"npm install --global --prefix )" + T + R"(/npm @anthropic-ai/claude-code@latest",)"
       R"("uninstall_command":"npm uninstall --global --prefix )" + T + R"(/npm @anthropic-ai/claude-code"})"},
      {"claude", quoted,
       R"({"source":"npm","package":"@anthropic-ai/claude-code","prefix":")" + T + R"(/it's",)"
       R"("update_command":"npm install --global --prefix ')" + T + R"(/it'\\''s' @anthropic-ai/claude-code@latest",)"
       R"("uninstall_command":"npm uninstall --global --prefix ')" + T + R"(/it'\\''s' @anthropic-ai/claude-code"})"},
      {"gemini", bun,
       R"({"source":"bun","package":"@google/gemini-cli","update_command":"bun install -g @google/gemini-cli@latest",)"
       R"("uninstall_command":"bun remove -g @google/gemini-cli"})"},
      {"opencode", brew,
       R"({"source":"brew","update_command":")" + T + R"(/brew/bin/brew upgrade opencode",)"
       R"("uninstall_command":")" + T + R"(/brew/bin/brew uninstall opencode"})"},
      {"claude", native,
       R"({"source":"native","update_command":")" + T + R"(/.local/bin/claude update",)"
       R"("uninstall_command":"rm -f )" + T + R"(/.local/bin/claude && rm -rf \"$HOME/.local/share/claude\""})"},
      {"cursor", bundle, R"({"source":"app-bundle"})"},
      {"kimi", kimi, R"({"source":"native","update_command":")" + T + R"(/elsewhere/kimi upgrade"})"},
      {"zari", zari, R"({"source":"unknown"})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(show(detect_agent_install(c.id, c.exe)), c.expected) << c.id << " " << c.exe.value_or("-");
}

TEST(AgentVersionLine, FirstNonBlankLine) {
  EXPECT_EQ(version_line("\n \t\n 1.2.3 (build 7) \nnext"), "1.2.3 (build 7)");
  EXPECT_EQ(version_line(" \n\n"), std::nullopt);
  // Cut by characters, not bytes.
  std::string accents;
  // Each of these characters takes two bytes, so 170 of them are cut to 160 characters, which
  // makes 320 bytes.
  for (int i = 0; i < 170; ++i) accents += "\xc3\xa9";
  EXPECT_EQ(version_line(accents)->size(), 320u);
}

TEST(AgentIcon, PlainSvgOnly) {
  // An icon must begin with the svg tag or an XML declaration, so a leading comment is refused.
  // Event attributes are caught after a tab and with spaces round the "=", and web addresses in
  // either kind of quotes, while an embedded data: image passes. The empty svg element takes 11
  // characters, so a filler of 32768 - 11 lands exactly on the limit and one more goes over it.
  struct Case {
    std::string icon;
    bool ok;
  } cases[] = {
      {"<svg viewBox=\"0 0 1 1\"></svg>", true},
      {"<?xml version=\"1.0\"?><svg></svg>", true},
      {"<!-- c --><svg></svg>", false},
      {"<svg><script>x</script></svg>", false},
      {"<svg onload=\"x\"></svg>", false},
      {"<svg\tonclick = \"x\"></svg>", false},
      {"<svg><image href=\"http://x/y.png\"/></svg>", false},
      {"<svg><image href='https://x/y.png'/></svg>", false},
      {"<svg><image href=\"data:image/png;base64,AA\"/></svg>", true},
      {"<svg><foreignObject/></svg>", false},
      {"<svg>" + std::string(32768 - 11, 'a') + "</svg>", true},
      {"<svg>" + std::string(32768 - 10, 'a') + "</svg>", false},
  };
  // The text shown on a failure is shortened because two of the icons are about 32 KiB long.
  for (const auto& c : cases) EXPECT_EQ(agent_icon_acceptable(c.icon), c.ok) << c.icon.substr(0, 60);
  // An event attribute without quotes is refused too, and no built-in icon steps in.
  EXPECT_EQ(agent_icon_resolve("mine", std::string("<svg onload=x></svg>")), std::nullopt);
  EXPECT_EQ(agent_icon_resolve("mine", std::string("\n<svg></svg>\n")), "<svg></svg>");
}

TEST(AgentDesktopApp, RecipeNamesInOrder) {
  mirvane::testing::TempHome home;
  // Nothing exists under the fresh home folder yet; the result also relies on /Applications
  // holding neither bundle.
  EXPECT_EQ(agent_desktop_app("codex"), std::nullopt);
  fs::create_directories(home.user() / "Applications" / "ChatGPT.app");
  EXPECT_EQ(agent_desktop_app("codex"), home.user() / "Applications" / "ChatGPT.app");
  fs::create_directories(home.user() / "Applications" / "Codex.app");
  // Both bundles now exist in the same folder, and the recipe's order, not the order of creation,
  // decides.
  EXPECT_EQ(agent_desktop_app("codex"), home.user() / "Applications" / "Codex.app");
  EXPECT_EQ(agent_desktop_app("gemini"), std::nullopt);
  EXPECT_EQ(agent_install_recipe("codex").desktop_apps,
            (std::vector<std::string>{"Codex.app", "ChatGPT.app"}));
  EXPECT_TRUE(agent_install_recipe("custom").desktop_apps.empty());
}

}  // namespace
}  // namespace zorbel
