// The role switch, driven through the built executable as a child process.
#include "base/lock_file.h"
#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirvane {
namespace {

namespace fs = std::filesystem;

struct ChildRun {
  int code;
  std::string out, err;
};

ChildRun run_exe(std::vector<std::string> args,
            std::map<std::string, std::optional<std::string>> env = {}) {
  platform::ProcessSetup setup;
  setup.argv = {MIRVANE_EXE};
  setup.argv.insert(setup.argv.end(), args.begin(), args.end());
  setup.env = std::move(env);
  setup.env.emplace("MIRVANE_SSH_ASKPASS_SECRET", std::nullopt);
  // Leak reports of an intentionally short-lived child are noise here.
  setup.env.emplace("ASAN_OPTIONS", "detect_leaks=0");
  auto r = platform::run_capture(setup, {}, std::chrono::seconds(30));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().full());
  if (!r.ok()) return {-1, "", ""};
  EXPECT_FALSE(r->timed_out);
  return {r->status.code, r->out, r->err};
}

// Without a display the desktop starts nothing and says so.
const std::string kDesktopMissing =
    "mirvane: cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n";

// A word that is neither a command nor a folder: what it is, and the one
// usage line.
std::string unknown(const std::string& what, const std::string& word) {
  return "mirvane: unknown " + what + " `" + word +
         "`\nusage: mirvane [<folder>] | mirvane <command> [...]; `mirvane help` lists the commands\n";
}

struct Case {
  std::string name;
  std::vector<std::string> args;  // "{D}" is replaced by a fresh folder
  std::map<std::string, std::optional<std::string>> env;
  int code;
  std::optional<std::string> out;  // exact, when given
  std::optional<std::string> err;  // exact, when given
  // Where the service's lock file must have appeared: "D", "home" or none
  // (the service itself is started by serve_process_test.cpp).
  std::string lock_in;
};

TEST(RoleSwitch, ArgumentShapes) {
  const std::vector<Case> cases = {
      {"version long", {"--version"}, {}, 0, "mirvane 0.1.44\n", "", ""},
      {"version short", {"-V"}, {}, 0, "mirvane 0.1.44\n", "", ""},
      {"lower v is an unknown option", {"-v"}, {}, 2, "", unknown("option", "-v"), ""},
      {"no arguments start the desktop", {}, {}, 1, "", kDesktopMissing, ""},
      {"a folder starts the desktop on it", {"{D}", "--later"}, {}, 1, "", kDesktopMissing, ""},
      {"a mistyped command is unknown", {"frobnicate"}, {}, 2, "", unknown("command", "frobnicate"), ""},
      {"capitalised command is unknown", {"Status"}, {}, 2, "", unknown("command", "Status"), ""},
      {"peer is unknown", {"peer"}, {}, 2, "", unknown("command", "peer"), ""},
      {"askpass wins over mcp", {"mcp"}, {{"MIRVANE_SSH_ASKPASS_SECRET", "s3cret"}}, 0,
       "s3cret\n", "", ""},
      {"askpass wins over version", {"--version"}, {{"MIRVANE_SSH_ASKPASS_SECRET", ""}}, 0,
       "\n", "", ""},
      {"askpass with invalid text is ignored", {"--version"},
       {{"MIRVANE_SSH_ASKPASS_SECRET", "\xff\xfe"}}, 0, "mirvane 0.1.44\n", "", ""},
      {"mcp as first word serves until the input ends", {"mcp", "--domains", "x"}, {}, 0, "",
       "", ""},
      {"mcp only counts first", {"tools", "mcp"}, {}, 2, "", unknown("command", "tools"), ""},
      {"hold without program", {"__hold"}, {}, 2, "", "zorbel __hold: no program\n", ""},
      {"held without program", {"__held"}, {}, 2, "", "zorbel __hold: no program\n", ""},
      {"hold passes the exit code", {"__hold", "sh", "-c", "echo hi; exit 3"}, {}, 3, "hi\n",
       "", ""},
      {"held passes the exit code", {"__held", "sh", "-c", "exit 0"}, {}, 0, "", "", ""},
      {"hold of a missing program", {"__hold", "/nonexistent/prog"}, {}, 127, "",
       "zorbel: cannot start /nonexistent/prog: No such file or directory\n", ""},
      {"computer needs macOS", {"__computer"}, {}, 2, "",
       "zorbel __computer: computer use needs macOS\n", ""},
      // Without a running service there is no bridge to relay to (the
      // text names the home's path; the host's own tests check it).
      {"browser host ignores the rest", {"__browser-host", "chrome-extension://x/"}, {}, 1, "",
       std::nullopt, ""},
      {"a later command word", {"update", "--json"}, {}, 1, "",
       "mirvane: desktop builds update from Settings → About in the Mirvane app.\n", ""},
      {"home before serve is an unknown option", {"--home", "{D}", "serve"}, {}, 2, "",
       unknown("option", "--home"), ""},
      {"ZORBEL_HOME is removed for children",
       {"__hold", "sh", "-c", "test -z \"${ZORBEL_HOME+set}\""},
       {{"ZORBEL_HOME", "/tmp/elsewhere"}}, 0, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempHome home;
    testing::TempDir d;
    std::vector<std::string> args;
    for (auto a : c.args) args.push_back(a == "{D}" ? d.path().string() : a);
    auto env = c.env;
    env["MIRVANE_HOME"] = home.home().string();
    env["HOME"] = home.user().string();
    // No display: the desktop's cases end before anything starts.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env[name] = std::nullopt;
    ChildRun r = run_exe(args, env);
    EXPECT_EQ(r.code, c.code);
    if (c.out) {
      EXPECT_EQ(r.out, *c.out);
    }
    if (c.err) {
      EXPECT_EQ(r.err, *c.err);
    }
    EXPECT_EQ(fs::exists(d.path() / "engine.lock"), c.lock_in == "D");
    EXPECT_EQ(fs::exists(home.home() / "engine.lock"), c.lock_in == "home");
    // The service gives its pid file back when it stops.
    EXPECT_FALSE(fs::exists(d.path() / "engine.pid"));
    EXPECT_FALSE(fs::exists(home.home() / "engine.pid"));
  }
}

// A held program that cannot be waited for (the kernel reaps children
// itself while SIGCHLD is ignored, which bash keeps across exec) is a lost
// child: status 1, not the 127 of a program that cannot start.
TEST(RoleSwitch, HoldOfALostChildEndsWithOne) {
  testing::TempHome home;
  platform::ProcessSetup setup;
  setup.argv = {"/bin/bash", "-c", "trap '' CHLD; exec \"$0\" __hold true", MIRVANE_EXE};
  setup.env.emplace("MIRVANE_HOME", home.home().string());
  setup.env.emplace("HOME", home.user().string());
  setup.env.emplace("ASAN_OPTIONS", "detect_leaks=0");
  auto r = platform::run_capture(setup, {}, std::chrono::seconds(30));
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->status.code, 1);
  EXPECT_EQ(r->err, "");
}

// Without a home folder no role that keeps files starts: a relative app home
// would be another, empty home in the folder the process runs in.
TEST(RoleSwitch, AnEmptyOrMissingHomeIsRefusedAndMakesNoHomeHere) {
  const std::string refused =
      "mirvane: no home folder is known: HOME is empty, not set or not an absolute path (set "
      "HOME, or MIRVANE_HOME to an absolute folder)\n";
  const std::vector<std::optional<std::string>> homes = {std::string(), std::nullopt,
                                                         std::string("relative/home")};
  const std::vector<std::vector<std::string>> commands = {{"status"}, {"serve"}, {"mcp"}, {}};
  for (const auto& home : homes)
    for (const auto& args : commands) {
      SCOPED_TRACE(fmt::format("HOME {} , {}", home ? "'" + *home + "'" : "unset",
                               fmt::join(args, " ")));
      testing::TempDir here;
      platform::ProcessSetup setup;
      setup.argv = {MIRVANE_EXE};
      setup.argv.insert(setup.argv.end(), args.begin(), args.end());
      setup.cwd = here.path();
      setup.env = {{"HOME", home},         {"MIRVANE_HOME", std::nullopt},
                   {"USERPROFILE", std::nullopt}, {"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt}, {"ASAN_OPTIONS", "detect_leaks=0"},
                   {"MIRVANE_SSH_ASKPASS_SECRET", std::nullopt}};
      auto r = platform::run_capture(setup, {}, std::chrono::seconds(30));
      ASSERT_TRUE(r.ok()) << r.error().full();
      EXPECT_FALSE(r->timed_out);
      EXPECT_EQ(r->status.code, 1);
      EXPECT_EQ(r->err, refused);
      EXPECT_TRUE(fs::is_empty(here.path()));
    }
}

TEST(RoleSwitch, HelpText) {
  testing::TempHome home;
  for (std::string word : {"-h", "--help", "help"}) {
    ChildRun r = run_exe({word, "extra", "words"}, {{"MIRVANE_HOME", home.home().string()}});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with("mirvane 0.1.44\n\nusage:\n  mirvane status | doctor [--json]"))
        << r.out;
    EXPECT_TRUE(r.out.ends_with(
        "\nevery command takes --device <name>: run it on that device instead of this one\n"));
    // Descriptions start in column 52, options of `run` are padded to 20.
    EXPECT_NE(r.out.find("\n  mirvane threads [--all] [--json]                 list the threads\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("\n      --wait              wait for the reply and print it\n"),
              std::string::npos);
  }
}

TEST(RoleSwitch, SecondServiceForTheSameHomeIsRefused) {
  testing::TempHome home;
  fs::create_directories(home.home());
  auto held = base::LockFile::try_acquire(home.home() / "engine.lock");
  ASSERT_TRUE(held.ok());
  ChildRun r = run_exe({"serve", "--home", home.home().string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "mirvane: A Mirvane service already owns " + home.home().string() + "\n");
}

TEST(RoleSwitch, AgentInstallFoldersJoinPath) {
  testing::TempHome home;
  ChildRun r = run_exe({"__hold", "sh", "-c", "printf %s \"$PATH\""},
                  {{"MIRVANE_HOME", home.home().string()},
                   {"HOME", "/u"},
                   {"PATH", "/usr/bin:/bin:/u/.local/bin/"}});
  EXPECT_EQ(r.code, 0);
  // Already present (with a trailing slash): not added twice.
  EXPECT_EQ(r.out,
            "/usr/bin:/bin:/u/.local/bin/:/u/.antigravity/antigravity/bin:/u/.antigravity/bin:"
            "/u/.cursor/bin");
}

// Output into a pipe whose reader has gone is a write error, not a signal
// that ends the program (agents' pipes are written the same way).
TEST(RoleSwitch, ClosedOutputPipeDoesNotKillTheProgram) {
  testing::TempHome home;
  platform::ProcessSetup setup;
  setup.argv = {"/bin/sh", "-c", "(sleep 0.3; \"$0\" help; echo \"exit $?\" >&2) | true",
                MIRVANE_EXE};
  setup.env = {{"MIRVANE_HOME", home.home().string()}, {"ASAN_OPTIONS", "detect_leaks=0"},
               {"MIRVANE_SSH_ASKPASS_SECRET", std::nullopt}};
  auto r = platform::run_capture(setup, {}, std::chrono::seconds(30));
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_NE(r->err.find("exit "), std::string::npos) << r->err;
  EXPECT_EQ(r->err.find("exit 141"), std::string::npos) << r->err;
}

}  // namespace
}  // namespace mirvane
