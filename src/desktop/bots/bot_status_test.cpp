/*
 * Pins the exact wording of the live status line for short conversations, along with the string
 * and plan helpers declared beside it. Small builders turn a tool call, an answer, a reasoning
 * text or a plan into a ChatItem, and the items of a case are listed oldest first. The
 * expectations fix which source decides: a running tool beats newer items, and a finished one
 * gives way to a plan step or a reasoning title.
 */
#include "desktop/bots/bot_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

using core::ChatItem;

// Running is the default because it makes the tool's detail decide the line; the plan case passes
// Done to take the tool out of the contest.
ChatItem tool(std::string title, std::optional<std::string> detail, core::ToolStatus status = core::ToolStatus::Running) {
  core::ToolItem t;
  t.title = std::move(title);
  t.detail = std::move(detail);
  t.status = status;
  return ChatItem(t);
}
ChatItem said(std::string text) { return ChatItem(core::AssistantItem{std::move(text)}); }
ChatItem thought(std::string text) { return ChatItem(core::ThinkingItem{std::move(text)}); }
ChatItem plan(std::vector<core::PlanEntry> entries) { return ChatItem(core::PlanItem{std::move(entries)}); }

TEST(BotStatusText, RunningCommands) {
  // Leading NAME=value words and the program's directory are skipped, so "FOO=1 BAR=2 npm test" is
  // judged as "npm test", while "FOO=1" alone leaves no program and gives a bare "Running". An
  // unknown program keeps one argument unless it is an option, and the 28-letter name is cut to
  // 24.
  struct Case {
    std::string detail;
    std::string status;
  } cases[] = {
      {"cd app && FOO=1 npm run dev | tee log", "Running cd app"},
      {"FOO=1 BAR=2 npm test", "Running tests"},
      {"npm install", "Running npm"},
      {"yarn build", "Building project"},
      {"/usr/local/bin/git commit -m x", "Checking git status"},
      {"ls -la ~", "Listing files"},
      {"ls src/", "Listing src"},
      {"grep -rn 'needle' .", "Searching for needle"},
      {"python3 build.py", "Running script"},
      {"pytest -q", "Running tests"},
      {"FOO=1", "Running"},
      {"   ", "Running"},
      {"cat src/main.rs", "Reading main.rs"},
      {"wc -l a", "Checking file stats"},
      {"curl https://x", "Fetching web data"},
      {"make all", "Running make all"},
      {"averyveryverylongprogramname --x", "Running averyveryverylongprogram\u2026"},
      {"ls '\"'  later", "Listing files"},
  };
  for (const Case& c : cases) EXPECT_EQ(bot_status_text({tool("Run", c.detail)}), c.status) << c.detail;
  EXPECT_EQ(bot_status_text({tool("Run", std::nullopt)}), "Running");
}

TEST(BotStatusText, ToolsReasoningAndPlans) {
  // A running tool wins over newer items.
  EXPECT_EQ(bot_status_text({tool("Run", "pytest"), said("partial")}), "Running tests");
  // The text after the line break must stay out of the one-line status.
  EXPECT_EQ(bot_status_text({tool("Read", "src/main.rs\nmore")}), "Reading main.rs");
  EXPECT_EQ(bot_status_text({tool("Edit", std::nullopt)}), "Editing");
  EXPECT_EQ(bot_status_text({}), "Thinking\u2026");
  EXPECT_EQ(bot_status_text({ChatItem(core::UserMessage{})}), "Thinking\u2026");
  EXPECT_EQ(bot_status_text({said("Hello")}), "Replying\u2026");

  const std::vector<core::PlanEntry> steps{{"Read code", "completed"}, {"Write tests", "in_progress"}};
  // The plan is older than the tool, yet decides, because the tool is done.
  EXPECT_EQ(bot_status_text({plan(steps), tool("Run", "x", core::ToolStatus::Done)}), "Write tests");
  EXPECT_EQ(bot_status_text({tool("Run", "x", core::ToolStatus::Failed)}), "Analyzing results\u2026");
  // A blank first active entry ends the search; "Later" is not tried. Below, "Active" shows that
  // the match is case-sensitive.
  EXPECT_EQ(active_plan_step({{"  ", "active"}, {"Later", "active"}}), std::nullopt);
  EXPECT_EQ(active_plan_step({{"x", "Active"}}), std::nullopt);

  // The pass marker does not decide; the older thinking title does.
  EXPECT_EQ(bot_status_text({thought("some\n**Checking the logs:**"), said("[PASS]")}), "Checking the logs");
  // The last title in the text wins, whether bold or a heading.
  EXPECT_EQ(bot_status_text({thought("**Plan**\n## Step 2")}), "Step 2");
  // Seven # signs, or none followed by a space, make no heading, so the fallback shows.
  EXPECT_EQ(bot_status_text({thought("####### Seven\n##NoSpace")}), "Thinking\u2026");
  // A bold text of 61 characters is rejected as a title, while one of 45 is accepted and clipped
  // to 40.
  EXPECT_EQ(bot_status_text({thought("**" + std::string(61, 'a') + "**")}), "Thinking\u2026");
  EXPECT_EQ(bot_status_text({thought("**" + std::string(45, 'b') + "**")}), std::string(40, 'b') + "\u2026");
}

TEST(BotStatusHelpers, ClipAndTailName) {
  EXPECT_EQ(clip_with_ellipsis("abc", 3), "abc");
  // The cut leaves "ab " and the space goes before the ellipsis is added.
  EXPECT_EQ(clip_with_ellipsis("ab cd", 3), "ab\u2026");
  EXPECT_EQ(clip_with_ellipsis("\u00e9\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9\u2026");
  EXPECT_EQ(path_tail_name("src/"), "src");
  EXPECT_EQ(path_tail_name("/"), std::nullopt);
  EXPECT_EQ(path_tail_name("~"), std::nullopt);
  EXPECT_EQ(path_tail_name("."), std::nullopt);
  EXPECT_EQ(path_tail_name("a/.."), std::nullopt);
  EXPECT_EQ(path_tail_name(""), std::nullopt);
  // An invalid UTF-8 byte becomes the replacement character instead of being passed on.
  EXPECT_EQ(path_tail_name("a/\xff"), "\ufffd");
}

}  // namespace
}  // namespace mirvane::desktop
