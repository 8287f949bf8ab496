// The agents.list records over a catalogue whose custom agents are small
// stand-in executables.
#include "zorbel/agents/agent_list.h"

#include "platform/process.h"
#include "zorbel/agents/agent_info_build.h"
#include "run_async.h"
#include "stand_in.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

using mirvane::testing::run_async;
using mirvane::testing::write_stand_in;
namespace fs = std::filesystem;

// Gives each test a temporary home and folder and a narrowed PATH, which TearDown puts back
// because the environment is shared by the whole test process.
struct AgentList : ::testing::Test {
  mirvane::testing::TempHome home;
  mirvane::testing::TempDir dir;
  std::string old_path = mirvane::platform::get_env("PATH").value_or("");
  // Only the system folders: no built-in agent is installed there.
  void SetUp() override { ::setenv("PATH", "/usr/bin:/bin", 1); }
  void TearDown() override { ::setenv("PATH", old_path.c_str(), 1); }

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

// Runs the whole path from configuration to records: catalogue order, status, version probing, and
// the rules for custom agents that reuse an id.
TEST_F(AgentList, RecordsInCatalogueOrder) {
  // The slow one finishes last but keeps its place.
  auto slow = write_stand_in(dir.path(), "slow",
                             "time.sleep(1)\nprint('\\n   \\n  slow 1.2.3 (build 7)  \\nsecond line')\n");
  // 200 characters on one line, to be cut to 160.
  auto wide = write_stand_in(dir.path(), "wide", "print('v' * 200)\n");
  // Succeeds but prints only blanks, on either run of the version probe.
  auto silent = write_stand_in(dir.path(), "silent", "print('  ')\n");
  // Prints a usable version but exits with 2, so the output must not be taken as a version.
  auto failing = write_stand_in(dir.path(), "failing", "print('1.0')\nsys.exit(2)\n");
  // The application exists without the claude executable on PATH, which is what makes the status
  // "desktop-only".
  fs::create_directories(home.user() / "Applications" / "Claude.app");

  Config config;
  // "gemini" has an install recipe of its own and "dup" appears twice, so both id clashes are
  // covered. The second "dup" also has blanks around an upper-case icon.
  config.custom_agents = {custom("slow", slow, "pi"), custom("gemini", wide, "acp"),
                          custom("dup", silent, "acp", "<svg>1</svg>"),
                          custom("missing", dir.path() / "nowhere", "claude"),
                          custom("dup", failing, "codex", "\n <SVG>2</SVG>\n")};
  auto list = run_async(agents_list(config, false));

  std::vector<std::string> ids;
  for (const auto& a : list) ids.push_back(a.id);
  // The first "dup" loses its place as well: the surviving one comes after "missing", where the
  // later definition stood.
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
  // The two blank lines are skipped, the padding is trimmed and the second line is dropped.
  EXPECT_EQ(s.version, "slow 1.2.3 (build 7)");
  EXPECT_EQ(s.protocol, "oneshot");
  EXPECT_EQ(s.features, (std::vector<std::string>{"resume", "interrupt", "models", "extra_args"}));
  EXPECT_TRUE(s.capabilities.empty());

  // A custom agent with a built-in id is built as a custom one.
  auto& g = list[14];
  EXPECT_EQ(g.name, "gemini");
  EXPECT_EQ(g.version, std::string(160, 'v'));
  EXPECT_FALSE(g.desktop_app);
  // The npm recipe for "gemini" would have filled this in if the record had been built as a
  // built-in one.
  EXPECT_FALSE(g.install);

  auto& m = list[15];
  EXPECT_FALSE(m.available);
  // The command names a file that does not exist, and a custom agent gets no desktop look-up, so
  // nothing better than "not-found" is left.
  EXPECT_EQ(m.status, "not-found");
  EXPECT_FALSE(m.version);
  EXPECT_TRUE(m.capabilities.empty());

  // Two custom agents with one id: the later one, with its icon.
  auto& d = list[16];
  EXPECT_EQ(d.protocol, "codex");
  EXPECT_EQ(d.icon, "<SVG>2</SVG>");
  // Available means that the executable was found, not that it runs well: this one exits with an
  // error and only loses its version.
  EXPECT_TRUE(d.available);
  EXPECT_FALSE(d.version);
}

TEST(AgentVersionLine, FirstNonBlankLine) {
  EXPECT_EQ(version_line("\n \t\n 1.2.3 (build 7) \nnext"), "1.2.3 (build 7)");
  EXPECT_EQ(version_line(" \n\n"), std::nullopt);
  // Cut by characters, not bytes.
  std::string accents;
  for (int i = 0; i < 170; ++i) accents += "\xc3\xa9";
  // 160 characters of two bytes each make 320 bytes; a cut by bytes would have given 160.
  EXPECT_EQ(version_line(accents)->size(), 320u);
}

// The check looks at the start, the end, the size and a list of forbidden pieces. A leading
// comment fails because the text must open with <svg or <?xml, while an embedded data: image
// passes. The tags <svg> and </svg> take 11 bytes, so 32768 - 11 letters fill the limit exactly
// and one more exceeds it.
TEST(AgentIcon, PlainSvgOnly) {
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
  for (const auto& c : cases) EXPECT_EQ(agent_icon_acceptable(c.icon), c.ok) << c.icon.substr(0, 60);
  EXPECT_EQ(agent_icon_resolve("mine", std::string("<svg onload=x></svg>")), std::nullopt);
  // The blanks are trimmed before the check, which would otherwise fail on the text's first and
  // last characters.
  EXPECT_EQ(agent_icon_resolve("mine", std::string("\n<svg></svg>\n")), "<svg></svg>");
}

TEST(AgentDesktopApp, RecipeNamesInOrder) {
  mirvane::testing::TempHome home;
  EXPECT_EQ(agent_desktop_app("codex"), std::nullopt);
  fs::create_directories(home.user() / "Applications" / "ChatGPT.app");
  // ChatGPT.app is second in the recipe and is found only while Codex.app is absent.
  EXPECT_EQ(agent_desktop_app("codex"), home.user() / "Applications" / "ChatGPT.app");
  fs::create_directories(home.user() / "Applications" / "Codex.app");
  EXPECT_EQ(agent_desktop_app("codex"), home.user() / "Applications" / "Codex.app");
  // This recipe exists but lists no applications, so there is nothing to search for.
  EXPECT_EQ(agent_desktop_app("gemini"), std::nullopt);
  EXPECT_EQ(agent_install_recipe("codex").desktop_apps,
            (std::vector<std::string>{"Codex.app", "ChatGPT.app"}));
  EXPECT_TRUE(agent_install_recipe("custom").desktop_apps.empty());
}

}  // namespace
}  // namespace zorbel
