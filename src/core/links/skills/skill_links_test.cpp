#include "core/links/skills/skill_links.h"

#include "base/files.h"
#include "core/links/skills/skill_docs.h"
#include "temp_home.h"
#include "write_text.h"

#include <gtest/gtest.h>

#include <fstream>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

using testing::write_text;

std::string read(const fs::path& p) {
  auto r = base::read_file(p);
  return r.ok() ? r.value() : std::string("<missing>");
}

TEST(SkillDocs, EveryDocumentIsCrlfAndEndsWithALineEnd) {
  ASSERT_EQ(skill_files().size(), 7u);
  for (const auto& f : skill_files()) {
    SCOPED_TRACE(f.path);
    ASSERT_TRUE(f.content.ends_with("\r\n"));
    for (size_t i = 0; i < f.content.size(); ++i)
      if (f.content[i] == '\n') {
        ASSERT_EQ(f.content[i - 1], '\r') << "at " << i;
      }
  }
  EXPECT_TRUE(skill_files()[0].content.starts_with("---\r\nname: mirvane\r\n"));
  EXPECT_EQ(skill_topic_names(), (std::vector<std::string>{"devices-ssh", "threads-projects", "bots-groups",
                                                           "tasks-connectors", "terminal-fs", "browser-computer"}));
}

TEST(SkillDocs, TopicLookup) {
  const auto files = skill_files();
  struct Case {
    std::optional<std::string> topic;
    std::optional<size_t> doc;
  };
  const Case cases[] = {{std::nullopt, 0},
                        {"", 0},
                        {"  ", 0},
                        {"skill.md", 0},
                        {"devices-ssh", 1},
                        {" Devices-SSH.md ", 1},
                        {"REFERENCES/DEVICES-SSH.MD", 1},
                        {"browser-computer", 6},
                        {"SKILL", std::nullopt},
                        {"references/nope.md", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.topic.value_or("<none>"));
    auto got = skill_doc_text(c.topic ? std::optional<std::string_view>(*c.topic) : std::nullopt);
    if (!c.doc) {
      EXPECT_FALSE(got);
    } else {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->data(), files[*c.doc].content.data());
    }
  }
}

TEST(SkillTargets, ParsingAndTheLastOptionWins) {
  EXPECT_EQ(parse_skill_target("Antigravity"), SkillTarget::Gemini);
  EXPECT_EQ(parse_skill_target(" kiro "), SkillTarget::Kiro);
  EXPECT_EQ(parse_skill_target(""), std::nullopt);
  EXPECT_EQ(parse_skill_target("claude-code"), std::nullopt);
  EXPECT_EQ(skills_target_option({}).value(), SkillTarget::Auto);
  EXPECT_EQ(skills_target_option({"--target", "claude", "--json", "--target", "codex"}).value(),
            SkillTarget::Codex);
  EXPECT_EQ(skills_target_option({"--target"}).error().full(), "--target needs a value");
  EXPECT_EQ(skills_target_option({"--target", ""}).error().full(),
            "invalid target `` (expected auto|agents|claude|codex|gemini|cursor|opencode|kiro|all)");
}

TEST(SkillTargets, AutoFollowsTheConfigurationFoldersAndOverrides) {
  testing::TempDir d;
  const fs::path home = d.path();
  AgentConfigHomes homes;
  EXPECT_EQ(skill_target_folders(SkillTarget::Auto, home, homes), (Folders{home / ".agents/skills"}));
  fs::create_directories(home / ".codex");
  fs::create_directories(home / ".config/opencode");
  EXPECT_EQ(skill_target_folders(SkillTarget::Auto, home, homes),
            (Folders{home / ".agents/skills", home / ".codex/skills", home / ".config/opencode/skills"}));
  homes.codex = d.path() / "elsewhere";
  EXPECT_EQ(skill_target_folders(SkillTarget::Codex, home, homes), (Folders{d.path() / "elsewhere/skills"}));
  // Two overrides naming one folder give it once.
  homes.claude = homes.codex;
  EXPECT_EQ(skill_agent_folders(home, homes).size(), 6u);
  EXPECT_EQ(skill_target_folders(SkillTarget::All, home, AgentConfigHomes{}).size(), 7u);
}

TEST(SkillLinks, OwnCopyIsDecidedByTheFirstEightLines) {
  testing::TempDir d;
  struct Case {
    std::string text;
    bool own;
  };
  const Case cases[] = {{"---\nname: mirvane\n", true},
                        {"---\r\n  name: mirvane  \r\n", true},
                        {"1\n2\n3\n4\n5\n6\n7\nname: mirvane\n", true},
                        {"1\n2\n3\n4\n5\n6\n7\n8\nname: mirvane\n", false},
                        {"---\nname: other\n", false},
                        {"name: mirvane2\n", false},
                        {std::string("name: mirvane\n\xff"), false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const fs::path dir = d.path() / std::to_string(n++);
    write_text(dir / "SKILL.md", c.text);
    EXPECT_EQ(skill_dir_is_own(dir), c.own);
  }
  EXPECT_FALSE(skill_dir_is_own(d.path() / "missing"));
}

TEST(SkillLinks, WriteRewritesOnlyWhatDiffersAndKeepsOtherFiles) {
  testing::TempDir d;
  const fs::path s = d.path() / "skills/mirvane";
  ASSERT_TRUE(skills_write_builtin(s).ok());
  for (const auto& f : skill_files()) EXPECT_EQ(read(s / std::string(f.path)), f.content);
  write_text(s / "extra.txt", "mine");
  write_text(s / "references/bots-groups.md", "edited");
  const auto untouched = fs::last_write_time(s / "SKILL.md");
  ASSERT_TRUE(skills_write_builtin(s).ok());
  EXPECT_EQ(read(s / "references/bots-groups.md"), skill_files()[3].content);
  EXPECT_EQ(read(s / "extra.txt"), "mine");
  EXPECT_EQ(fs::last_write_time(s / "SKILL.md"), untouched);
  // A file where the folder should be.
  write_text(d.path() / "blocked", "x");
  auto bad = skills_write_builtin(d.path() / "blocked/mirvane");
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().full().starts_with("create skills directory " + (d.path() / "blocked/mirvane").string() + ": "))
      << bad.error().full();
}

TEST(SkillLinks, AutoLinkSkipsForeignCopiesExplicitTargetsWriteIntoThem) {
  testing::TempDir d;
  const fs::path home = d.path() / "user";
  const fs::path source = d.path() / "app/skills/mirvane";
  fs::create_directories(home / ".codex");
  const fs::path foreign = home / ".claude/skills/mirvane";
  write_text(foreign / "SKILL.md", "---\nname: someone-else\n---\n");
  const AgentConfigHomes homes;

  auto linked = skills_link_agents(source, home, SkillTarget::Auto, homes);
  ASSERT_TRUE(linked.ok()) << linked.error().full();
  EXPECT_EQ(linked.value(), (Folders{home / ".agents/skills/mirvane", home / ".codex/skills/mirvane"}));
  EXPECT_EQ(read(foreign / "SKILL.md"), "---\nname: someone-else\n---\n");
  EXPECT_EQ(read(source / "SKILL.md"), skill_files()[0].content);
  EXPECT_EQ(skill_linked_folders(home, homes), linked.value());

  // A link in place of a copy is never counted or removed.
  fs::create_directories(home / ".gemini/skills");
  fs::create_directory_symlink(source, home / ".gemini/skills/mirvane");
  EXPECT_EQ(skill_linked_folders(home, homes).size(), 2u);

  auto removed = skills_unlink_agents(SkillTarget::Codex, home, homes);
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed.value(), (Folders{home / ".codex/skills/mirvane"}));
  EXPECT_TRUE(fs::exists(home / ".agents/skills/mirvane"));

  auto forced = skills_link_agents(source, home, SkillTarget::Claude, homes);
  ASSERT_TRUE(forced.ok());
  EXPECT_EQ(forced.value(), (Folders{foreign}));
  EXPECT_EQ(read(foreign / "SKILL.md"), skill_files()[0].content);

  auto all = skills_unlink_agents(SkillTarget::Auto, home, homes);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all.value(), (Folders{home / ".agents/skills/mirvane", foreign}));
  EXPECT_TRUE(fs::is_symlink(home / ".gemini/skills/mirvane"));
  EXPECT_TRUE(fs::exists(source / "SKILL.md"));
}

}  // namespace
}  // namespace mirvane::core
