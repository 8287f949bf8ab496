/*
 * Checks the label rules against tables of titles and paths. Each test sets the environment
 * variables it depends on, so the results do not hang on the account that runs it. HOME and SHELL
 * change within a test and the expected results change with them, so the code may not remember an
 * earlier value.
 */
#include "core/model/terminal_model/terminal_titles.h"

#include "scoped_env.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using P = std::filesystem::path;

TEST(TerminalTitles, PathsShownWithHome) {
  mirvane::testing::ScopedEnv env;
  env.set("HOME", "/home/ann");
  struct Case {
    const char* path;
    const char* shown;
  };
  // "/home/annex" shares the home folder's letters but not its last component, so it stays whole.
  // The last path holds a byte that is not UTF-8.
  for (const Case c : {Case{"/home/ann", "~"}, {"/home/ann/", "~"}, {"/home/ann/src/app", "~/src/app"},
                       {"/home/annex", "/home/annex"}, {"/etc", "/etc"}, {"/home/ann/b\xff", "~/b\xEF\xBF\xBD"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(display_path_with_home(P(c.path)), c.shown);
  }
  // No home at all: paths are shown whole.
  env.set("HOME", std::nullopt);
  // USERPROFILE is the second source of the home folder, so clearing HOME alone would not be
  // enough.
  env.set("USERPROFILE", std::nullopt);
  EXPECT_EQ(display_path_with_home(P("/home/ann/src")), "/home/ann/src");
}

TEST(TerminalTitles, FolderAndPaneLabelFromTitle) {
  mirvane::testing::ScopedEnv env;
  env.set("HOME", "/home/ann");
  struct Case {
    std::optional<std::string> title;
    std::optional<P> fallback;
    std::optional<std::string> folder;
    std::string pane;
  };
  // Shown as "~/fb", so that text in the folder column means the title named no usable folder.
  const std::optional<P> fb = P("/home/ann/fb");
  // The two results can differ for one title: the row with the backslash share falls back for the
  // folder but still yields "share" as the label, and "~/src/app/" keeps its final slash only as a
  // folder.
  const std::vector<Case> cases = {
      {"ann@box: ~/src", fb, "~/src", "src"},
      {"ann@box: /home/ann/src", fb, "~/src", "src"},
      {"ann@box: ~/src/app/", fb, "~/src/app/", "app"},
      {"ann@box: ~", fb, "~", "~"},
      {"ann@box:src", fb, "~/fb", "ann@box:src"},
      {"ann x@box: ~/src", fb, "~/fb", "ann x@box: ~/src"},
      {"C:\\Users", fb, "~/fb", "C:\\Users"},
      {"ann@box: \\\\server\\share", fb, "~/fb", "share"},
      {"~/src \xE2\x80\x94 vim", fb, "~/fb", "~/src \xE2\x80\x94 vim"},
      {"vim - notes.txt", std::nullopt, std::nullopt, "vim - notes.txt"},
      {"/", std::nullopt, "/", "/"},
      {"/etc/", std::nullopt, "/etc/", "etc"},
      {"   ", std::nullopt, std::nullopt, ""},
      {std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title.value_or("(none)"));
    EXPECT_EQ(path_from_terminal_title(c.title, c.fallback), c.folder);
    EXPECT_EQ(pane_title_from_terminal_title(c.title.value_or("")), c.pane);
  }
}

TEST(TerminalTitles, DefaultShellNameFollowsTheLoginShell) {
  mirvane::testing::ScopedEnv env;
  env.set("SHELL", "/usr/bin/fish");
  EXPECT_EQ(default_shell_name(), "fish");
  EXPECT_TRUE(is_automatic_page_name("fish", std::nullopt));
  // This name is not in the fixed list of shells, so it can only match through the login shell.
  env.set("SHELL", "/opt/bin/myshell");
  EXPECT_TRUE(is_automatic_page_name("myshell", std::nullopt));
  EXPECT_FALSE(is_automatic_page_name("Build", std::nullopt));
  env.set("SHELL", std::nullopt);
  EXPECT_FALSE(default_shell_name().empty());  // the password database's shell, else "sh"
}

}  // namespace
}  // namespace mirvane::core
