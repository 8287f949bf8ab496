/*
 * Checks the command line in two ways: as exact text for both shell forms, and by running it in a
 * real sh and reading what comes out. The table pins quoting, spacing and the names left out. The
 * second test covers the POSIX form only and needs sh and printf on the machine.
 */
#include "desktop/composer/terminal_command.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

namespace mirvane::desktop {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

TEST(TerminalCommand, FormsAndQuoting) {
  struct Case {
    const char* name;
    std::optional<std::string> device;
    std::string program;
    std::vector<std::string> args;
    Env env;
    std::string line;
  } cases[] = {
      {"this computer", std::nullopt, "/usr/bin/codex", {"login"}, {}, "'/usr/bin/codex' 'login'"},
      {"a POSIX device", "dev-1", "claude", {"/login", "a b"}, {{"HOME", "/h"}}, "HOME='/h' 'claude' '/login' 'a b'"},
      {"a Windows path", "win", "C:\\Tools\\codex.exe", {"login"}, {}, "& 'C:\\Tools\\codex.exe' 'login'"},
      {"backslash", "win", "tools\\it's.exe", {"it's"}, {{"TOKEN_1", "x'y"}},
       "$env:TOKEN_1='x''y'; & 'tools\\it''s.exe' 'it''s'"},
      {"quotes, POSIX", "dev", "it's", {"don't"}, {}, "'it'\\''s' 'don'\\''t'"},
      {"bad names left out", "dev", "p", {}, {{"1X", "a"}, {"A-B", "b"}, {"", "c"}, {"A;rm", "d"}, {"_ok9", "e"}},
       "_ok9='e' 'p'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(terminal_command_line(c.device, c.program, c.args, c.env), c.line);
  }
}

// The line as a real POSIX shell runs it: every argument arrives whole,
// nothing in one runs.
TEST(TerminalCommand, ThroughARealShell) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  // Keeps references to argc and argv, so both must live as long as the application object.
  QCoreApplication app(argc, argv);
  auto run = [](const std::string& line) {
    QProcess sh;
    // The line is one argument to sh, with no other shell in between, so it is parsed exactly
    // once.
    sh.start("sh", {"-c", QString::fromStdString(line)});
    EXPECT_TRUE(sh.waitForFinished(60000));
    return sh.readAllStandardOutput().toStdString();
  };
  // printf repeats its format "%s|" until the arguments run out: the five after it give five
  // pieces, each ended by "|". An argument that was split or run would change that output.
  const std::vector<std::string> args = {"%s|", "a b", "it's", "$(echo injected)", ";echo split", "`id`"};
  EXPECT_EQ(run(terminal_command_line("dev", "printf", args, {})),
            "a b|it's|$(echo injected)|;echo split|`id`|");
  // The outer sh passes $GREETING on untouched, as it stands in single quotes; the inner one
  // expands it, and the result of an expansion is not run again. The pair with the bad name must
  // vanish, or its echo would add to the output.
  EXPECT_EQ(run(terminal_command_line(std::nullopt, "sh", {"-c", "printf %s \"$GREETING\""},
                                      {{"GREETING", "hi 'there' $(echo no)"}, {"X;echo bad", "1"}})),
            "hi 'there' $(echo no)");
}

}  // namespace
}  // namespace mirvane::desktop
