/*
 * Pins down the verdicts on which commands may run as read-only. Each test builds exec arguments,
 * as a shell command or a list of words, and passes them to the judge, the tokenizer, the git
 * argument checks or the private-path check; no command is run here. The tables pair an accepted
 * form with close refused ones, so a loosened rule shows up as a changed verdict. The last part
 * needs real folders, because private places are found by resolving paths on disk.
 */
#include "zorbel/machine/readonly_command.h"

#include "base/codec/codec.h"
#include "zorbel/base_names.h"
#include "zorbel/machine/file_tools_test_support.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

// Sets no cwd, so a check that needs a working folder falls back to the home folder unless the
// caller adds one.
codec::Value cmd(const std::string& command) {
  codec::Value v = codec::Value::object();
  v.set("command", command);
  return v;
}
// The parse result is unwrapped unchecked, so the text must be valid JSON even where the arguments
// are meant to be refused.
codec::Value json(const std::string& text) { return codec::parse_value(text).value(); }

// A false verdict means "not proven read-only", not "harmful": "ls || true" and "/bin/cat x" are
// both refused.
struct Judged {
  const char* command;
  bool read_only;
};

TEST(ReadOnlyCommand, ShellTokenizerAndCommandRules) {
  // Near pairs show where each rule turns. In ls 2'>'&1 the quotes make > plain text, which leaves
  // a bare & that would start a background job, while "2>&1" quoted whole is one harmless word.
  // "sort -ro out" hides -o in a cluster, and the second operand of uniq is its output file. "find
  // . -name -foo" passes because -foo is the value of -name. A glob is fine for cat but not for
  // rg, find, sort, git log or jq, where a matching file name starting with a dash could be read
  // as an option.
  const Judged cases[] = {
      // the shell's own features
      {"ls -la | grep src 2>/dev/null", true},
      {"ls 2>&1 | head", true},
      {"ls > out.txt", false},
      {"ls; rm x", false},
      {"ls && rm x", false},
      {"ls & rm x", false},
      {"ls || true", false},
      {"echo $HOME", false},
      {"echo \"$HOME\"", false},
      {"echo '$HOME'", true},
      {"grep \"two words\" file.txt", true},
      {"ls |", false},
      {"| ls", false},
      {"", false},
      {"   ", false},
      {"ls 2> err.txt", false},
      {"ls 2>err.txt", false},
      {"ls 2'>'&1", false},
      {"ls \"2>&1\"", true},
      {"echo a#b", true},
      {"# comment", false},
      {"ls # comment", false},
      {"cat <file", false},
      {"echo `id`", false},
      {"echo $(id)", false},
      {"ls\nrm x", false},
      {"echo {a,b}", false},
      {"echo 'unclosed", false},
      {"echo \"unclosed", false},
      {"echo \"a\\b\"", false},
      {"echo \"hi!\"", false},
      {"echo 'hi!'", true},
      // the command rules
      {"rm -rf build", false},
      {"cat /etc/hostname", true},
      {"/bin/cat x", false},
      {"git -C repo --no-pager log --oneline", true},
      {"git -c core.pager=x log", false},
      {"git log --output=x", false},
      {"git log --output", false},
      {"git diff --ext-diff", false},
      {"git diff --textconv", false},
      {"git log --exec=x", false},
      {"git push", false},
      {"git branch -D x", false},
      {"git tag v1", false},
      {"git branch --show-current", true},
      {"git remote -v", true},
      {"git tag -l", true},
      {"git tag", true},
      {"git", false},
      {"git -C", false},
      {"git status --porcelain", true},
      {"find . -name '*.rs'", true},
      {"find . -delete", false},
      {"find . -fprint=x", false},
      {"find . -fprint x", false},
      {"find . -exec rm {} ;", false},
      {"find . -name a -newermt 2020-01-01 -print0", true},
      {"find . -name -foo", true},
      {"find . -unknown", false},
      {"sort -r file", true},
      {"sort -ro out", false},
      {"sort -o out", false},
      {"sort --output=out", false},
      {"sort --compress-program=gzip", false},
      {"sort -T /tmp file", false},
      {"sort -k2,2 -t, -n file", true},
      {"uniq file", true},
      {"uniq in out", false},
      {"uniq -c file", true},
      {"date +%s", true},
      {"date -u", true},
      {"date -s 2020", false},
      {"date ''", false},
      {"hostname", true},
      {"hostname newname", false},
      {"rg foo", true},
      {"rg --pre ./x foo", false},
      {"rg --pre=./x foo", false},
      {"rg --pre-glob '*.gz' foo", false},
      {"rg --hostname-bin=./x foo", false},
      {"tree -L 2", true},
      {"tree -o out", false},
      {"tree -R", false},
      {"tree -aR", false},
      {"file x", true},
      {"file -C -m magic", false},
      {"file --compile", false},
      {"file -p x", false},
      {"file -bi x", true},
      // expansions the shell would do
      {"cat *.txt", true},
      {"rg foo *", false},
      {"find * -name x", false},
      {"sort *", false},
      {"git log *", false},
      {"ps aux", true},
      {"ps auxe", false},
      {"ps -ef", true},
      {"ps eww", false},
      {"jq .name x.json", true},
      {"jq -n env", false},
      {"jq -n '$ENV'", false},
      {"jq *", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(is_read_only_command(cmd(c.command)), c.read_only);
  }
}

// Either argv or command must be present, never both, and a null argv still counts as present. The
// argv form skips the tokenizer's shell rules, yet its first word must still be a known program,
// so "ls;rm" fails as a name.
TEST(ReadOnlyCommand, ArgvAndArgumentShapes) {
  EXPECT_TRUE(is_read_only_command(json(R"({"argv":["ls","-la"]})")));
  EXPECT_FALSE(is_read_only_command(json(R"({"argv":["ls",1]})")));
  EXPECT_FALSE(is_read_only_command(json(R"({"argv":["ls;rm"]})")));
  EXPECT_FALSE(is_read_only_command(json(R"({"argv":[]})")));
  // No shell: words reach the program as they are.
  EXPECT_TRUE(is_read_only_command(json(R"({"argv":["echo","$HOME; rm x"]})")));
  EXPECT_FALSE(is_read_only_command(json(R"({"argv":["ls"],"command":"ls"})")));
  EXPECT_FALSE(is_read_only_command(json(R"({"argv":null,"command":"ls"})")));
  // An environment entry can change what a harmless program does, so one entry is enough to
  // refuse; an empty object adds nothing and passes.
  EXPECT_FALSE(is_read_only_command(json(R"({"command":"ls","env":{"A":"b"}})")));
  EXPECT_TRUE(is_read_only_command(json(R"({"command":"ls","env":{}})")));
  EXPECT_FALSE(is_read_only_command(json(R"({"command":5})")));
  EXPECT_FALSE(is_read_only_command(json(R"({})")));
  EXPECT_FALSE(is_read_only_command(json(R"(["ls"])")));
}

// These helpers get only the words after the subcommand. No words at all is a valid listing for
// git tag, while a name or a changing verb must be refused.
TEST(ReadOnlyCommand, GitSubcommandArguments) {
  EXPECT_TRUE(git_branch_args_read_only({"-a", "-vv", "--show-current"}));
  EXPECT_FALSE(git_branch_args_read_only({"-D", "x"}));
  EXPECT_TRUE(git_tag_args_read_only({}));
  EXPECT_FALSE(git_tag_args_read_only({"-d", "v1"}));
  EXPECT_TRUE(git_remote_args_read_only({"--verbose"}));
  EXPECT_FALSE(git_remote_args_read_only({"add", "x", "y"}));
}

// For 'a b' the text is what the program receives and the source is what was typed, quotes
// included. The redirection is kept apart from the words, so the first segment has three words,
// not four.
TEST(ReadOnlyCommand, SegmentsKeepTheirSourceWords) {
  auto segs = split_read_only_command("grep 'a b'  x* 2>/dev/null | wc -l");
  ASSERT_TRUE(segs);
  // The sizes are asserted, not just expected, because the lines below index into the segments and
  // words.
  ASSERT_EQ(segs->size(), 2u);
  ASSERT_EQ((*segs)[0].words.size(), 3u);
  EXPECT_EQ((*segs)[0].words[1].text, "a b");
  EXPECT_EQ((*segs)[0].words[1].source, "'a b'");
  EXPECT_FALSE((*segs)[0].words[1].globs);
  EXPECT_TRUE((*segs)[0].words[2].globs);
  EXPECT_EQ((*segs)[0].redirections, std::vector<std::string>{"2>/dev/null"});
  EXPECT_EQ((*segs)[1].words[0].text, "wc");
  // Glob characters inside quotes are literal.
  segs = split_read_only_command("ls '*'");
  ASSERT_TRUE(segs);
  EXPECT_FALSE((*segs)[0].words[1].globs);
}

class ReadOnlyPathsTest : public testing::FileToolsTest {
 protected:
  // An empty cwd stands for the proj folder, so a command with no working folder at all has to be
  // checked without this helper.
  bool reaches(const std::string& command, const std::string& cwd = "") {
    codec::Value v = cmd(command);
    v.set("cwd", cwd.empty() ? (work() / "proj").string() : cwd);
    return read_only_command_reaches_private(v);
  }
};

TEST_F(ReadOnlyPathsTest, HubReadsStayOutOfPrivatePlaces) {
  std::filesystem::create_directories(work() / "proj" / "src");
  put(user() / ".ssh" / "id_ed25519", "KEY");
  put(zhome() / "daemon.json", "{}");
  // The same folder can give both answers: grep without -r on the user folder does not descend and
  // passes, while grep -r would enter .ssh below it. The other private cases vary the spelling:
  // tilde, absolute, quoted, climbing with "..", or attached to an option.
  const std::pair<std::string, bool> cases[] = {
      {"ls -la", false},
      {"cat src/main.c", false},
      {"grep -rn TODO src", false},
      {"rg TODO", false},
      {"cat ~/.ssh/id_ed25519", true},
      {"cat " + (user() / ".ssh" / "id_ed25519").string(), true},
      {"cat '" + zhome().string() + "/daemon.json'", true},
      {"cat ../../user/.ssh/id_ed25519", true},
      {"cat /proc/self/environ", true},
      {"grep -f~/.ssh/id_ed25519 x", true},
      {"grep --file=" + (user() / ".ssh" / "id_ed25519").string() + " x", true},
      {"cat ~root/x", true},
      {"grep -r BEGIN " + user().string(), true},
      {"grep -rn BEGIN ~", true},
      {"grep BEGIN " + user().string(), false},
      {"rg BEGIN /", true},
      {"diff -r " + user().string() + " /tmp", true},
      {"git -C " + zhome().string() + " log", true},
      {"ls " + user().string(), false},
  };
  for (const auto& [command, want] : cases) {
    SCOPED_TRACE(command);
    EXPECT_EQ(reaches(command), want);
  }
  // The working folder counts, and with none given it is the home folder,
  // which holds private places a recursive search would enter.
  EXPECT_TRUE(reaches("ls", (user() / ".ssh").string()));
  EXPECT_TRUE(read_only_command_reaches_private(cmd("rg foo")));
  EXPECT_FALSE(read_only_command_reaches_private(cmd("ls")));
  // A working folder that cannot be resolved must count as private, since relative words cannot be
  // placed without it.
  EXPECT_TRUE(reaches("ls", "relative/cwd"));
}

}  // namespace
}  // namespace zorbel
