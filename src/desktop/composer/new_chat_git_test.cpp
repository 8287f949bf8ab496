/*
 * Checks the request builder and the two reply decoders on values made in memory, with no device
 * or git involved. The shell route is covered by a table of replies and by the exact argument list
 * it sends; the "git.project" route by a record encoded and decoded again, plus the null, error
 * and malformed cases.
 */
#include "desktop/composer/new_chat_git.h"

#include "base/codec/codec.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
using Kind = NewChatGitFetch::Kind;

// An argument of nullopt leaves its key out altogether, which lets the table tell a missing field
// from one of the wrong type.
codec::Value exec_reply(std::optional<codec::Value> out, std::optional<codec::Value> code) {
  codec::Value v = codec::Value::object();
  if (out) v.set("stdout", std::move(*out));
  if (code) v.set("exit_code", std::move(*code));
  return v;
}

// The daemon's answer to the branch command: only a zero exit with words
// in the output names a branch; a failed call is told apart from a command
// that found nothing.
TEST(NewChatGit, TheBranchCommandsReplies) {
  struct Case {
    const char* what;
    base::Result<codec::Value> reply;
    Kind kind;
    std::optional<std::string> branch;
  };
  // The first two rows carry zero as unsigned and then as signed, since the decoder accepts both.
  // The second also puts a no-break space in front and "\r\n" behind, so trimming only ASCII
  // spaces would fail it. The rows of kind none each break one condition: blank output, a non-zero
  // code, a missing or mistyped code, missing output, or a reply that is no object.
  const std::vector<Case> cases = {
      {"a branch and a line break", exec_reply(codec::Value("main\n"), codec::Value(std::uint64_t{0})), Kind::facts,
       "main"},
      {"spaces around", exec_reply(codec::Value("\u00a0 feature/x \r\n"), codec::Value(std::int64_t{0})), Kind::facts,
       "feature/x"},
      {"only a line break", exec_reply(codec::Value("\n"), codec::Value(std::uint64_t{0})), Kind::none, std::nullopt},
      {"not a repository", exec_reply(codec::Value(""), codec::Value(std::uint64_t{128})), Kind::none, std::nullopt},
      {"no exit code", exec_reply(codec::Value("main\n"), std::nullopt), Kind::none, std::nullopt},
      {"an exit code as text", exec_reply(codec::Value("main\n"), codec::Value("0")), Kind::none, std::nullopt},
      {"no output", exec_reply(std::nullopt, codec::Value(std::uint64_t{0})), Kind::none, std::nullopt},
      {"no object", codec::Value("main"), Kind::none, std::nullopt},
      {"the link failed", base::Error("the device is offline"), Kind::failed, std::nullopt},
  };
  for (const Case& c : cases) {
    NewChatGitFetch got = branch_exec_fetch(c.reply);
    EXPECT_EQ(got.kind, c.kind) << c.what;
    EXPECT_EQ(got.branch, c.branch) << c.what;
    // The shell route reports its result in the branch field alone, so the git record stays empty
    // even when a branch was found.
    EXPECT_EQ(got.git, std::nullopt) << c.what;
    // A failed fetch is built by failed(), which leaves the shell flag at its default of false, so
    // the flag is checked only for the other kinds.
    if (c.kind != Kind::failed) {
      EXPECT_TRUE(got.shell) << c.what;
    }
  }
}

TEST(NewChatGit, TheBranchCommandTakesTheFolderAsAnArgument) {
  // The space in the folder shows that the path travels as a single word of its own and is never
  // pasted into the script.
  codec::Value params = branch_exec_params("/srv/my app");
  const codec::Value* argv = params.find("argv");
  // These two stop the test early, because the loop below dereferences the pointer and reads it as
  // an array.
  ASSERT_NE(argv, nullptr);
  ASSERT_TRUE(argv->is_array());
  std::vector<std::string> words;
  for (const codec::Value& w : argv->as_array()) words.push_back(w.as_string());
  EXPECT_EQ(words, (std::vector<std::string>{
                       "sh", "-c",
                       R"(git -C "$1" symbolic-ref --quiet --short HEAD || git -C "$1" rev-parse --abbrev-ref HEAD)",
                       "sh", "/srv/my app"}));
  // The script is pinned by its text and its length; a change to the command has to update both.
  EXPECT_EQ(words[2].size(), 88u);
  ASSERT_NE(params.find("timeout_ms"), nullptr);
  EXPECT_EQ(params.find("timeout_ms")->as_u64(), 5000u);
}

// "git.project": null is no repository; a reply that does not read as facts
// is a failure, which keeps what the composer shows.
TEST(NewChatGit, GitProjectReplies) {
  core::ProjectGit facts;
  facts.repo = "/srv/app";
  facts.worktrees = "/srv/.worktrees";
  facts.branch = "main";
  facts.branches = {"main", "dev"};
  // Encoding a real record keeps this test in step with the codec instead of with a hand-written
  // JSON shape.
  auto encoded = codec::to_value(facts);
  ASSERT_TRUE(encoded.ok());
  NewChatGitFetch got = git_project_fetch(std::move(encoded).value());
  EXPECT_EQ(got.kind, Kind::facts);
  EXPECT_EQ(got.git, facts);
  EXPECT_FALSE(got.shell);

  // A default-constructed value is null, the reply for a folder outside a repository.
  EXPECT_EQ(git_project_fetch(codec::Value()).kind, Kind::none);
  EXPECT_EQ(git_project_fetch(base::Error("the agent runtime stopped")).kind, Kind::failed);
  codec::Value junk = codec::Value::object();
  // A number where the repository path belongs makes the record unreadable, though the reply
  // itself arrived without an error.
  junk.set("repo", codec::Value(3));
  EXPECT_EQ(git_project_fetch(std::move(junk)).kind, Kind::failed);
}

}  // namespace
}  // namespace mirvane::desktop
