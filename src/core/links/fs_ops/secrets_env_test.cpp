/*
 * Checks the environment file functions against real files in temporary folders, so that
 * permissions, links and atomic replacement are those of the file system. The first tests go over
 * quoting and target resolution as tables of input and expected text. Later ones write through
 * write_secrets_env_file and compare the whole file, its mode and the returned keys. The last one
 * has the Node dotenv package parse a written file.
 */
#include "core/links/fs_ops/secrets_env.h"

#include "base/files.h"
#include "platform/process.h"
#include "scoped_env.h"
#include "temp_home.h"
#include "test_agents.h"
#include "write_text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

// A failed read gives the marker text instead of stopping the test, so a comparison with the
// expected content fails and shows it.
std::string read(const fs::path& p) {
  auto text = base::read_file(p);
  return text.ok() ? *text : "<missing>";
}

using testing::write_text;

// The struct starts zeroed, so a file that cannot be examined shows up as mode 0. The mask keeps
// the permission bits and drops the file type.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Gives the message alone; where context was added, that is the outermost context, as the "read
// ..." expectation below relies on.
std::string error_of(const base::Result<SavedSecrets>& r) {
  return r.ok() ? "ok" : r.error().message();
}

TEST(SecretsEnv, QuotesValuesForDotenvReaders) {
  // Each row isolates one reason for quoting. In the backslash row the value c:\d becomes "c:\\d"
  // with its quotes, while a tab or a no-break space forces quotes but is itself written
  // unchanged.
  const std::pair<std::string, std::string> rows[] = {
      {"abc123", "abc123"},
      {"", ""},  // no character to protect: written bare
      {"a b", "\"a b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"$HOME", "\"$HOME\""},
      {"a#b", "\"a#b\""},
      {"it's", "\"it's\""},
      {"`x`", "\"`x`\""},
      {"c:\\d", "\"c:\\\\d\""},
      {"l1\nl2\r", "\"l1\\nl2\\r\""},
      {"tab\there", "\"tab\there\""},
      {"nb\xC2\xA0sp", "\"nb\xC2\xA0sp\""},
  };
  for (const auto& [value, want] : rows) EXPECT_EQ(quote_env_value(value), want) << value;
}

TEST(SecretsEnv, ResolvesTargetsInsideTheWorkspace) {
  const fs::path ws = "/work/space";
  struct Row {
    std::optional<std::string> target;
    std::string want;  // display path, or the error
  };
  // Covers the trimming, the skipped "." and empty names, and both refusals. "a/../b" would stay
  // inside the workspace if it were resolved, yet any ".." is refused.
  const Row rows[] = {
      {std::nullopt, ".env"},
      {"  ", ".env"},
      {"./", ".env"},
      {".", ".env"},
      {"sub/./app.env", "sub/app.env"},
      {"config//.env ", "config/.env"},
      {"\\x.env", "\\x.env"},  // a backslash is part of a name here
      {"C:x.env", "C:x.env"},
      {"../.env", "target_env_file cannot traverse outside the workspace"},
      {"a/../b", "target_env_file cannot traverse outside the workspace"},
      {"/x.env", "target_env_file must be a relative path inside the workspace"},
      {" /etc/passwd", "target_env_file must be a relative path inside the workspace"},
  };
  for (const Row& r : rows) {
    const auto got = resolve_secret_env_target(ws, r.target);
    EXPECT_EQ(got.ok() ? got->display_path : got.error().message(), r.want) << r.want;
    if (got.ok()) {
      // An accepted target's display path, joined to the workspace, must name the same file as its
      // path.
      EXPECT_EQ(got->path, ws / r.want);
    }
  }
}

TEST(SecretsEnv, AppHomeFileIsShownWhereItIs) {
  testing::TempHome home;
  // The app home elsewhere than under the user's home: its real path.
  auto elsewhere = resolve_secret_env_target(std::nullopt, std::string("ignored/.env"));
  ASSERT_TRUE(elsewhere.ok());
  // The target passed above plays no part when there is no workspace.
  EXPECT_EQ(elsewhere->path, home.home() / "secrets.env");
  EXPECT_EQ(elsewhere->display_path, (home.home() / "secrets.env").string());
  // Under the user's home: "~" for that prefix.
  testing::ScopedEnv env;
  // Moving the app home below the user's home folder makes the "~" form apply; the write further
  // down uses this setting too.
  env.set("MIRVANE_HOME", (home.user() / ".mirvane").string());
  auto usual = resolve_secret_env_target(std::nullopt, std::nullopt);
  ASSERT_TRUE(usual.ok());
  EXPECT_EQ(usual->display_path, "~/.mirvane/secrets.env");

  const auto saved = write_secrets_env_file(std::nullopt, std::nullopt, {{"K", "v"}});
  ASSERT_TRUE(saved.ok()) << saved.error().full();
  EXPECT_EQ(read(home.user() / ".mirvane" / "secrets.env"), "K=v\n");
  EXPECT_EQ(mode_of(home.user() / ".mirvane" / "secrets.env"), 0600u);
}

TEST(SecretsEnv, RefusesBadEntriesWithoutWriting) {
  testing::TempDir dir;
  const fs::path ws = dir.path() / "ws";
  write_text(ws / ".env", "KEEP=1\n");
  using E = std::vector<SecretEntry>;
  struct Row {
    E entries;
    std::optional<std::string> target;
    std::string want;
  };
  // The second row has a bad name with an empty value, which is dropped before names are checked.
  // In the third, one bad name refuses the whole call although "A" is valid.
  const Row rows[] = {
      {{}, std::nullopt, "no secret values provided"},
      {{{"A", "  "}, {"9LIVES", ""}}, std::nullopt, "no secret values provided"},
      {{{"A", "x"}, {"9LIVES", "y"}, {"B c", "z"}}, std::nullopt,
       "invalid environment variable name: 9LIVES"},
      {{{" ", "x"}}, std::nullopt, "invalid environment variable name: "},
      {{{"K\xC3\xA9", "x"}}, std::nullopt, "invalid environment variable name: K\xC3\xA9"},
      {{{"A", "x"}}, "../.env", "target_env_file cannot traverse outside the workspace"},
      {{{"A", "x"}}, "/tmp/.env", "target_env_file must be a relative path inside the workspace"},
  };
  for (const Row& r : rows) EXPECT_EQ(error_of(write_secrets_env_file(ws, r.target, r.entries)), r.want);
  // Looked at once after all rows, which is enough because a write by any of them would have
  // changed the text.
  EXPECT_EQ(read(ws / ".env"), "KEEP=1\n");

  // Text that is not UTF-8 is never rewritten.
  const std::string bad = "A=\xFF\xFE\n";
  write_text(ws / "bad.env", bad);
  const auto r = write_secrets_env_file(ws, std::string("bad.env"), {{"A", "x"}});
  EXPECT_EQ(error_of(r), "read " + (ws / "bad.env").string());
  EXPECT_EQ(read(ws / "bad.env"), bad);
}

TEST(SecretsEnv, MergesIntoTheFile) {
  testing::TempDir dir;
  const fs::path ws = dir.path() / "ws";
  // One line has leading spaces, "export ", a trailing comment and a CRLF end, all lost when it is
  // rewritten. The other lacks a final line feed and gains one.
  write_text(ws / ".env", "  export API_KEY=old # comment\r\nOTHER=1");
  auto saved = write_secrets_env_file(ws, std::nullopt, {{" API_KEY ", "  new  "}});
  ASSERT_TRUE(saved.ok()) << saved.error().full();
  EXPECT_EQ(read(ws / ".env"), "API_KEY=new\nOTHER=1\n");
  EXPECT_EQ(saved->keys, std::vector<std::string>{"API_KEY"});
  EXPECT_EQ(saved->display_path, ".env");
  EXPECT_EQ(secrets_saved_message(*saved),
            "Saved secrets locally to `.env` (keys: API_KEY). You can read them from that file.");

  // Only exact names match: the commented line and the lower-case key stay, and both API_KEY lines
  // are rewritten.
  write_text(ws / ".env", "# API_KEY=commented\n API_KEY = a\napi_key=b\nAPI_KEY=c\n\n");
  saved = write_secrets_env_file(ws, std::nullopt,
                                 {{"API_KEY", "first"}, {"NEW", "n1"}, {"API_KEY", "last"}, {"NEW", "n2"}, {"B", "$x y"}});
  ASSERT_TRUE(saved.ok());
  // Both old API_KEY lines take "last", the later of the two entries. NEW was not in the file, so
  // it is appended once per entry, and the blank line stays in place.
  EXPECT_EQ(read(ws / ".env"),
            "# API_KEY=commented\nAPI_KEY=last\napi_key=b\nAPI_KEY=last\n\nNEW=n1\nNEW=n2\nB=\"$x y\"\n");
  EXPECT_EQ(saved->keys, (std::vector<std::string>{"API_KEY", "NEW", "API_KEY", "NEW", "B"}));
  EXPECT_EQ(secrets_saved_message(*saved),
            "Saved secrets locally to `.env` (keys: API_KEY, NEW, API_KEY, NEW, B). You can read "
            "them from that file.");

  // A nested target creates its folder.
  saved = write_secrets_env_file(ws, std::string("sub/./app.env"), {{"A", "1"}});
  ASSERT_TRUE(saved.ok()) << saved.error().full();
  EXPECT_EQ(saved->display_path, "sub/app.env");
  EXPECT_EQ(read(ws / "sub" / "app.env"), "A=1\n");
  // A workspace written with a final slash is the same folder.
  saved = write_secrets_env_file(fs::path(ws.string() + "/"), std::string("sub/app.env"), {{"B", "2"}});
  ASSERT_TRUE(saved.ok()) << saved.error().full();
  EXPECT_EQ(read(ws / "sub" / "app.env"), "A=1\nB=2\n");
}

TEST(SecretsEnv, NewFilesArePrivateAndModesKept) {
  testing::TempDir dir;
  const fs::path ws = dir.path() / "ws";
  ASSERT_TRUE(write_secrets_env_file(ws, std::nullopt, {{"A", "1"}}).ok());
  EXPECT_EQ(mode_of(ws / ".env"), 0600u);
  write_text(ws / "shared.env", "X=1\n");
  ::chmod((ws / "shared.env").c_str(), 0640);
  // The mode was changed to 0640 after the file was made, so seeing it again shows that replacing
  // the file carried the old mode over.
  ASSERT_TRUE(write_secrets_env_file(ws, std::string("shared.env"), {{"A", "1"}}).ok());
  EXPECT_EQ(mode_of(ws / "shared.env"), 0640u);
  EXPECT_EQ(read(ws / "shared.env"), "X=1\nA=1\n");
  // No temporary file stays behind.
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(ws)) files += e.is_regular_file() ? 1 : 0;
  // The two are ".env" and "shared.env"; a leftover from the atomic replacement would make three.
  EXPECT_EQ(files, 2u);
}

TEST(SecretsEnv, LinksAreFollowedOnlyInsideTheWorkspace) {
  testing::TempDir dir;
  const fs::path ws = dir.path() / "ws";
  const fs::path outside = dir.path() / "outside";
  write_text(outside / "victim", "ROOT=1\n");
  write_text(ws / "real" / "app.env", "OLD=1\n");
  const std::string traversal = "target_env_file cannot traverse outside the workspace";

  // A link to a file inside stays a link; the file it points to is replaced.
  fs::create_symlink("real/app.env", ws / ".env");
  auto saved = write_secrets_env_file(ws, std::nullopt, {{"A", "1"}});
  ASSERT_TRUE(saved.ok()) << saved.error().full();
  EXPECT_TRUE(fs::is_symlink(ws / ".env"));
  EXPECT_EQ(read(ws / "real" / "app.env"), "OLD=1\nA=1\n");
  EXPECT_EQ(saved->display_path, ".env");

  // A planted link to a file outside, or through a folder link outside.
  fs::create_symlink(outside / "victim", ws / "planted.env");
  fs::create_symlink(outside, ws / "out");
  // The first target is itself a link leading out; the other two pass through the folder link
  // "out" and are refused at that name.
  for (const char* target : {"planted.env", "out/victim", "out/new/x.env"}) {
    EXPECT_EQ(error_of(write_secrets_env_file(ws, std::string(target), {{"A", "1"}})), traversal)
        << target;
  }
  EXPECT_EQ(read(outside / "victim"), "ROOT=1\n");
  // The refusal must come before "new" is made, otherwise a folder would appear outside the
  // workspace.
  EXPECT_FALSE(fs::exists(outside / "new"));
  EXPECT_TRUE(fs::is_symlink(ws / "planted.env"));
}

TEST(SecretsEnv, DotenvReadsTheValuesBack) {
  // Without the package the test is skipped, unless the run demands test packages, in which case
  // it fails.
  if (!testing::test_package_installed("dotenv")) {
    if (testing::test_packages_required()) FAIL() << "dotenv is not installed (scripts/install-deps)";
    GTEST_SKIP() << "dotenv is not installed (scripts/install-deps)";
  }
  testing::TempDir dir;
  const fs::path ws = dir.path() / "ws";
  write_text(ws / ".env", "# kept\r\nOTHER=plain\r\n");
  const std::vector<SecretEntry> entries = {
      {"PLAIN", "abc123"}, {"SPACED", "two words"}, {"QUOTED", "say \"hi\""},
      {"DOLLAR", "$HOME#x"}, {"MULTI", "l1\nl2"}, {"TICKS", "it's `x`"}};
  ASSERT_TRUE(write_secrets_env_file(ws, std::nullopt, entries).ok());
  const std::string script =
      "const d=require(process.argv[1]);const fs=require('fs');"
      "process.stdout.write(JSON.stringify(d.parse(fs.readFileSync(process.argv[2]))))";
  platform::ProcessSetup setup;
  // With "node -e" there is no script path in process.argv, so the package folder is argv[1] and
  // the file argv[2].
  setup.argv = {"node", "-e", script, (testing::test_agents_dir() / "node_modules" / "dotenv").string(),
                (ws / ".env").string()};
  auto ran = platform::run_capture(setup);
  ASSERT_TRUE(ran.ok() && ran->status.code == 0) << (ran.ok() ? ran->err : ran.error().full());
  // Keys come in file order, the kept line first. dotenv turns \n back into a line feed but leaves
  // \" as it stands, so the QUOTED value is expected with its backslashes.
  EXPECT_EQ(ran->out,
            R"({"OTHER":"plain","PLAIN":"abc123","SPACED":"two words","QUOTED":"say \\\"hi\\\"",)"
            R"("DOLLAR":"$HOME#x","MULTI":"l1\nl2","TICKS":"it's `x`"})");
}

}  // namespace
}  // namespace mirvane::core
