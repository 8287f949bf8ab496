/*
 * Checks the context blocks at two levels: the exact shell quoting, confirmed by a real /bin/sh
 * through shell_reads, and the wording the blocks take for given ContextInputs. The block tests
 * start from cli_agent and change fields step by step, so an expectation depends on the
 * assignments above it as well as on the base values. The last test joins the blocks, puts a user
 * message behind them and hands the whole to user_message_from_prompt, which ties the tag format
 * to the parser that strips it.
 */
#include "core/model/threads/context_blocks.h"

#include "core/model/threads/prompt_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace mirvane::core {
namespace {

// What a POSIX shell makes of `word`: run through `printf %s` by /bin/sh.
std::string shell_reads(const std::string& word) {
  // The word goes in as it is, so the shell does the unquoting. A bare /opt/My App would split in
  // two and, as printf reuses its format, come back as /opt/MyApp, which fails the comparison.
  std::string cmd = "printf %s " + word;
  FILE* p = ::popen(cmd.c_str(), "r");
  // A failed start comes back as text, so the comparison fails with a readable message.
  if (!p) return "<popen failed>";
  std::string out;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST(ContextBlocks, QuotingIsPosixAndAShellReadsBackTheSameText) {
  // The expected texts are C++ literals: it's becomes 'it'\''s', which closes the quote, adds an
  // escaped quote and opens a new one. The UTF-8 bytes of é are not ASCII letters, so that word is
  // quoted too.
  struct Case {
    const char* text;
    const char* quoted;
  } cases[] = {
      {"", ""},
      {"/usr/bin/mirvane", "/usr/bin/mirvane"},
      {"a-b_c.d+e/F9", "a-b_c.d+e/F9"},
      {"/opt/My App/mirvane", "'/opt/My App/mirvane'"},
      {"C:\\x", "'C:\\x'"},
      {"$(echo pwned) `id`", "'$(echo pwned) `id`'"},
      {"it's", "'it'\\''s'"},
      {"caf\xc3\xa9", "'caf\xc3\xa9'"},
      {"a\"b", "'a\"b'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cli_quote(c.text), c.quoted);
    // Empty text stays unquoted, so the shell would get no word to read back.
    if (*c.text) {
      EXPECT_EQ(shell_reads(cli_quote(c.text)), c.text);
    }
  }
  // The trailing blank separates the assignment from the command after it. Only the value is
  // quoted, since a shell does not take a quoted name as an assignment.
  EXPECT_EQ(cli_home_prefix(std::nullopt), "");
  EXPECT_EQ(cli_home_prefix("/h/x y"), "MIRVANE_HOME='/h/x y' ");
}

// An agent with neither Claude, Codex nor the automation MCP entry, and with no devices, home or
// browser. Its executable path needs no quotes, so expected command lines hold it bare.
ContextInputs cli_agent() {
  ContextInputs in;
  in.thread = 42;
  in.executable = "/usr/bin/mirvane";
  in.peer_name = "gemini";
  in.timezone = "Europe/Paris";
  in.skill_manual = "/h/skills/mirvane/SKILL.md";
  return in;
}

TEST(ContextBlocks, PeerNamesCannotRunCodeInTheAskCommand) {
  struct Case {
    const char* name;
    // Ends with the opening quote of the next argument, so a match also proves where the name
    // stops. The empty name must appear as '', which cli_quote alone does not give; without it
    // --from would take the next argument as its value.
    const char* written;
  } cases[] = {
      {"gemini", "--from gemini \""},
      {"my bot", "--from 'my bot' \""},
      {"", "--from '' \""},
      {"$(rm -rf ~)", "--from '$(rm -rf ~)' \""},
      {"o'hare", "--from 'o'\\''hare' \""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ContextInputs in = cli_agent();
    in.peer_name = c.name;
    auto peers = peers_block(in);
    ASSERT_TRUE(peers);
    EXPECT_NE(peers->find("/usr/bin/mirvane ask \"<bot_name>\" --thread 42 " + std::string(c.written)),
              std::string::npos)
        << *peers;
  }
}

TEST(ContextBlocks, FormsFollowTheAgentAndWhatIsKnown) {
  ContextInputs in = cli_agent();
  in.home_var = "/h";
  // Command-line forms: home prefix on tasks and peers, not on devices or
  // skills; no devices block without devices.
  EXPECT_FALSE(devices_block(in));
  in.devices = {"laptop", "box"};
  auto devices = devices_block(in);
  ASSERT_TRUE(devices);
  EXPECT_TRUE(devices->starts_with("<mirvane-devices>\nMirvane on this computer is connected to other "
                                   "devices: laptop, box. "));
  // The dash directly before the path shows that no home prefix slipped in, though home_var is
  // set.
  EXPECT_NE(devices->find("\n- /usr/bin/mirvane devices --thread 42   (lists"), std::string::npos);
  EXPECT_TRUE(devices->ends_with("</mirvane-devices>\n\n"));
  EXPECT_NE(tasks_block(in)->find("\n- MIRVANE_HOME=/h /usr/bin/mirvane tasks list --thread 42 --json\n"),
            std::string::npos);
  EXPECT_NE(tasks_block(in)->find("timezone is Europe/Paris;"), std::string::npos);
  EXPECT_NE(skills_block(in).find("run `/usr/bin/mirvane skills show"), std::string::npos);
  EXPECT_EQ(skills_block(in).find("Built-in MCP tools"), std::string::npos);

  // Without the executable: no devices block, no command-line tasks or
  // peers; the word "mirvane" elsewhere.
  in.executable.reset();
  in.connectors = true;
  // The devices are still set here, so it is the missing executable that drops their block.
  EXPECT_FALSE(devices_block(in) || tasks_block(in) || peers_block(in));
  // The home prefix stays while the path falls back to the bare program name, which the shell
  // looks up in PATH.
  EXPECT_NE(connectors_block(in).find("MIRVANE_HOME=/h mirvane connectors list --json"),
            std::string::npos);

  // Claude: MCP wording everywhere, automation without the thread hint or
  // the fallback line.
  in = cli_agent();
  in.claude = true;
  in.automation_mcp = true;
  // The two flags together give the extension wording with the headless fallback; the next case
  // clears one of them.
  in.browser_use = in.headless_browser = true;
  EXPECT_NE(tasks_block(in)->find("via the `mirvane_tasks` MCP server"), std::string::npos);
  auto automation = automation_block(in);
  ASSERT_TRUE(automation);
  EXPECT_NE(automation->find("(`mirvane_browser`, Chrome extension (`user`) with headless Chromium "
                             "fallback)"),
            std::string::npos);
  EXPECT_EQ(automation->find("thread:42"), std::string::npos);
  EXPECT_NE(skills_block(in).find(" Built-in MCP tools are also attached"), std::string::npos);

  // Another agent with the MCP entry gets the hint and the fallback.
  in.claude = false;
  in.headless_browser = false;
  automation = automation_block(in);
  EXPECT_NE(automation->find("Pass `session: \"thread:42\"`"), std::string::npos);
  EXPECT_NE(automation->find("Fallback only if the MCP tool is not listed in your toolset: "
                             "`/usr/bin/mirvane computer|browser ... --session thread:42`."),
            std::string::npos);
  EXPECT_NE(automation->find("user Chrome extension (`user`)"), std::string::npos);

  // Codex always gets its own automation form; command lines without MCP.
  in.codex = true;
  in.automation_mcp = false;
  // Compared whole, so an added session hint or command list would fail here too.
  EXPECT_EQ(*automation_block(in),
            "<mirvane-automation>\nPrefer your native browser/computer-use tools first. If "
            "unavailable or targeting a remote `--device`, Mirvane's built-in automation CLI is "
            "also enabled: `/usr/bin/mirvane browser ...`.\n</mirvane-automation>\n\n");
  in.codex = false;
  automation = automation_block(in);
  EXPECT_NE(automation->find("- Open / read / snapshot: /usr/bin/mirvane browser open <url> --session "
                             "thread:42 | "),
            std::string::npos);
  // headless_browser was cleared above, so no browser is left and the block goes away.
  in.browser_use = false;
  EXPECT_FALSE(automation_block(in));
}

TEST(ContextBlocks, JoinedInOrderWithEveryBlockClosedByABlankLine) {
  ContextInputs in = cli_agent();
  in.devices = {"laptop"};
  in.connectors = true;
  in.headless_browser = true;
  in.ui = true;
  const std::string all = context_blocks(in);
  std::vector<std::string> tags;
  // A closing tag has a slash after the bracket and does not match, so each block counts once.
  std::regex open("<(mirvane-[a-z]+)>\n");
  for (auto it = std::sregex_iterator(all.begin(), all.end(), open); it != std::sregex_iterator(); ++it)
    tags.push_back((*it)[1]);
  EXPECT_EQ(tags, (std::vector<std::string>{"mirvane-devices", "mirvane-tasks", "mirvane-peers",
                                            "mirvane-connectors", "mirvane-automation",
                                            "mirvane-skills", "mirvane-ui"}));
  for (const auto& tag : tags) EXPECT_NE(all.find("</" + tag + ">\n\n"), std::string::npos) << tag;
  // An agent that echoes the prompt gives back the user's words alone.
  EXPECT_EQ(user_message_from_prompt(all + "Fix the build").text, "Fix the build");
  // Only the three blocks that need no option remain. Equality with their plain sum shows that
  // joining adds no separator of its own.
  in.ui = in.connectors = in.headless_browser = false;
  in.devices.clear();
  EXPECT_EQ(context_blocks(in), *tasks_block(in) + *peers_block(in) + skills_block(in));
}

}  // namespace
}  // namespace mirvane::core
