// The command line driving a real `mirvane serve` through the control
// listener: exact output and exit status of `mirvane fs`, `devices`, `send`
// and `fetch`, and a client written apart for input the program never
// sends.
#include "base/files.h"
#include "serve_child.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
using testing::ChildRun;

// In the table below this text marks a command line that was accepted as well formed and failed
// only because no service answered.
constexpr char kNotRunning[] =
    "mirvane: Mirvane is not running here; open the app, or run `mirvane serve`\n";

// Runs the built program once per call and hands back its exit code and both output streams. It
// keeps a reference to the home, so the TempHome must outlive it.
struct Cli {
  const testing::TempHome& home;
  fs::path cwd;
  ChildRun operator()(std::vector<std::string> args, std::string input = {},
                      testing::ChildEnv extra = {}) const {
    // The arguments were taken by value, so putting the program's path in front leaves the
    // caller's table row as it was.
    args.insert(args.begin(), MIRVANE_EXE);
    auto env = testing::serve_child_env(home);
    // Applied last, so an extra value replaces one of the same name from the base environment.
    for (auto& [k, v] : extra) env[k] = v;
    return testing::run_child(std::move(args), env, std::move(input), cwd);
  }
};

// Built from the source folder fixed at compile time, so it does not depend on where the test is
// started.
std::string fixture(const char* name) {
  return (fs::path(MIRVANE_SOURCE_DIR) / "tests" / "fixtures" / "control" / name).string();
}

// The device commands' usage, exactly.
std::string devices_usage() {
  // There is no newline at the end because callers add it: help prints this text plus a newline,
  // while an error puts "mirvane: " in front of it.
  return "usage:\n"
         "  mirvane devices\n"
         "  mirvane send <device> <file> [destination, default ~/Downloads/]\n"
         "  mirvane fetch <device> <path on the device> [local destination, default .]\n"
         "  mirvane pair <authorization code>   connect this machine to a device (the code is in its Settings "
         "\u2192 Devices)\n"
         "  mirvane invite                      an authorization code for another machine to connect here\n"
         "  mirvane requests                    the devices asking to connect; mirvane accept <name or code>\n"
         "options: --thread <id> (or MIRVANE_THREAD), the thread asking";
}

std::string fs_usage() {
  return "usage:\n"
         "  mirvane fs ls [path] [--all] [--device <name>] [--json]\n"
         "  mirvane fs stat <path> [--device <name>] [--json]\n"
         "  mirvane fs read <path> [--offset <line>] [--limit <lines>] [--device <name>] [--json]\n"
         "  mirvane fs write <path> (--content <text> | --stdin) [--append] [--device <name>] "
         "[--json]\n"
         "  mirvane fs edit <path> --old <text> --new <text> [--all] [--device <name>] [--json]\n"
         "  mirvane fs search <pattern> [path] [--regex] [--ignore-case] [--limit <n>] [--device "
         "<name>] [--json]\n"
         "  mirvane fs mkdir <path> [--device <name>] [--json]\n"
         "  mirvane fs rm <path> [--recursive] [--device <name>] [--json]";
}

// What the command line settles before it reaches any service.
TEST(ControlCli, CommandLineShapesWithoutAService) {
  testing::TempHome home;
  // The working folder is the home's root, which is why the missing.txt row expects a full path
  // beneath it.
  Cli cli{home, home.root()};
  // The rows pin which check wins. Help beats an unknown subcommand, so `fs bogus --help` exits 0;
  // an unknown flag is reported before an unknown subcommand, as `fs bogus --nope` shows. A bad
  // --offset fails even for `ls`, whose usage does not list that flag.
  struct Case {
    // Number cases: 18446744073709551616 is 2 to the power 64, one more than an unsigned 64-bit
    // value can hold, and it gets a message of its own, apart from those for an empty string and
    // for "-1".
    std::vector<std::string> args;
    int code;
    // The send rows for missing.txt and "." expect a complaint about the file and not kNotRunning,
    // so the local file has to be checked before the service is contacted.
    std::string out, err;
  } cases[] = {
      {{"fs"}, 0, fs_usage() + "\n", ""},
      {{"fs", "--help"}, 0, fs_usage() + "\n", ""},
      {{"fs", "bogus", "--help"}, 0, fs_usage() + "\n", ""},
      {{"fs", "bogus"}, 1, "", "mirvane: unknown fs subcommand `bogus`\n\n" + fs_usage() + "\n"},
      {{"fs", "bogus", "--nope"}, 1, "", "mirvane: unknown flag `--nope`\n\n" + fs_usage() + "\n"},
      {{"fs", "ls", "--offset", "abc"}, 1, "", "mirvane: invalid digit found in string\n"},
      {{"fs", "read", "f", "--offset", "-1"}, 1, "", "mirvane: invalid digit found in string\n"},
      {{"fs", "read", "f", "--limit", ""}, 1, "", "mirvane: cannot parse integer from empty string\n"},
      {{"fs", "read", "f", "--limit", "18446744073709551616"}, 1, "",
       "mirvane: number too large to fit in target type\n"},
      {{"fs", "ls", "--device"}, 1, "", "mirvane: --device needs a value\n"},
      {{"fs", "write", "--content", "x"}, 1, "", "mirvane: path is required\n"},
      {{"fs", "write", "f"}, 1, "", "mirvane: --content or --stdin is required\n"},
      {{"fs", "edit", "f", "--old", "a"}, 1, "", "mirvane: --new is required\n"},
      {{"fs", "grep"}, 1, "", "mirvane: pattern is required\n"},
      {{"fs", "stat", "/"}, 1, "", kNotRunning},
      {{"devices"}, 1, "", kNotRunning},
      // A command of another shape: the whole usage is the error.
      {{"devices", "extra"}, 1, "", "mirvane: " + devices_usage() + "\n"},
      {{"accept"}, 1, "", "mirvane: " + devices_usage() + "\n"},
      {{"send", "box"}, 1, "", "mirvane: " + devices_usage() + "\n"},
      {{"fetch", "box", "a", "b", "c"}, 1, "", "mirvane: " + devices_usage() + "\n"},
      {{"devices", "--thread="}, 1, "", "mirvane: --thread takes a number\n"},
      {{"devices", "--thread", "-3"}, 1, "", "mirvane: --thread takes a number\n"},
      {{"send", "box", "missing.txt"}, 1, "",
       "mirvane: cannot read " + (home.root() / "missing.txt").string() +
           ": No such file or directory\n"},
      {{"send", "box", "."}, 1, "",
       "mirvane: " + (home.root() / ".").string() +
           " is not a file (send one file at a time; zip a folder first)\n"},
      {{"fetch", "box", "~/a/"}, 1, "", "mirvane: ~/a/ names no file\n"},
  };
  for (const auto& c : cases) {
    // The guard covers rows of a single word, where args[1] would be out of range. Rows such as
    // the `fs read` ones share a label, so the failing values tell them apart.
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    auto r = cli(c.args);
    EXPECT_EQ(r.code, c.code);
    // Both streams are compared in full, so a message printed to the wrong one fails as well.
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // The devices help, asked anywhere on the line, is the whole usage on
  // standard output.
  for (const auto& args : {std::vector<std::string>{"devices", "--help"}, std::vector<std::string>{"pair", "-h"},
                           std::vector<std::string>{"send", "-h", "box"}}) {
    SCOPED_TRACE(args.front());
    auto help = cli(args);
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out, devices_usage() + "\n");
  }
}

// GoogleTest builds a new object for each test, so each one gets its own home and its own running
// service, and no file or device entry carries over.
class ControlCliOnService : public ::testing::Test {
 protected:
  testing::TempHome home;
  // Initialised from home, so it has to stay declared after it.
  fs::path work = home.root() / "work";
  // A pointer, because the service may start only after SetUp has made the folders. Declared last,
  // it is destroyed first, while the home still exists.
  std::unique_ptr<testing::ServeChild> serve;
  void SetUp() override {
    fs::create_directories(work);
    fs::create_directories(home.user());
    serve = std::make_unique<testing::ServeChild>(home);
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(serve->wait_ready()) << serve->err();
  }
  void TearDown() override {
    Cli cli{home, work};
    // Stopping through the command line makes a working `service stop` part of each test here. It
    // has to come before wait_exit, since it is what ends the service. The checks are non-fatal,
    // so the wait happens even when the stop fails.
    auto stop = cli({"service", "stop"});
    EXPECT_EQ(stop.code, 0) << stop.err;
    EXPECT_EQ(serve->wait_exit(), 0) << serve->err();
  }
};

// The service runs as a separate process, so relative names must be resolved against the caller's
// folder; the absolute paths in the replies prove it.
TEST_F(ControlCliOnService, FileCommandsActInTheCallersFolder) {
  Cli cli{home, work};
  const std::string f = (work / "notes.txt").string();
  auto w = cli({"fs", "write", "notes.txt", "--content", "hello\nworld\n"});
  EXPECT_EQ(w.code, 0) << w.err;
  // Twelve bytes: "hello" and "world" are five each, plus two newlines.
  EXPECT_EQ(w.out, "{\n  \"path\": \"" + f + "\",\n  \"bytes\": 12,\n  \"append\": false\n}\n");
  // Read straight from the disk, so the check does not rest on `fs read`.
  EXPECT_EQ(base::read_file(work / "notes.txt").value(), "hello\nworld\n");
  struct Case {
    std::vector<std::string> args;
    // Used by the --stdin row alone, where it must win over --content: "from stdin" is the 10
    // bytes reported, and "ignored" is never written.
    std::string input;
    std::string out;
  } cases[] = {
      {{"fs", "read", "notes.txt"}, "", "hello\nworld\n"},
      {{"fs", "read", "notes.txt", "--offset", "+2"}, "", "world\n"},
      {{"fs", "edit", "notes.txt", "--old", "world", "--new", "there"}, "",
       "{\n  \"path\": \"" + f + "\",\n  \"replacements\": 1\n}\n"},
      {{"fs", "grep", "THERE", "-i"}, "", f + ":2: there\n"},
      {{"fs", "write", "sub/in.txt", "--stdin", "--content", "ignored"}, "from stdin",
       "{\n  \"path\": \"" + (work / "sub" / "in.txt").string() +
           "\",\n  \"bytes\": 10,\n  \"append\": false\n}\n"},
      {{"fs", "ls", "."}, "", "sub/\nnotes.txt\n"},
      {{"fs", "mkdir", "made"}, "",
       "{\n  \"path\": \"" + (work / "made").string() + "\",\n  \"created\": true\n}\n"},
      {{"fs", "remove", "made", "-r"}, "",
       "{\n  \"path\": \"" + (work / "made").string() + "\",\n  \"removed\": true\n}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    auto r = cli(c.args, c.input);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_EQ(base::read_file(work / "sub" / "in.txt").value(), "from stdin");
  EXPECT_FALSE(fs::exists(work / "made"));
  // The service's refusals come back as the command's error.
  struct Refusal {
    // `rm ..` has no -r and still gets the refusal. Its path is printed as joined, with the ".."
    // left in, while "~" is shown expanded to the user's folder.
    std::vector<std::string> args;
    std::string err;
  } refusals[] = {
      {{"fs", "rm", "~", "-r"}, "mirvane: refusing to remove " + home.user().string() + "\n"},
      {{"fs", "rm", ".."}, "mirvane: refusing to remove " + (work / "..").string() + "\n"},
      {{"fs", "read", "nope"},
       "mirvane: read " + (work / "nope").string() + ": No such file or directory\n"},
      {{"fs", "ls", "--device", "elsewhere"},
       "mirvane: no other devices are connected (Settings \u2192 Devices)\n"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.args[1]);
    auto r = cli(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // The message alone would not prove it: the folder must still be there after the refused
  // removal.
  EXPECT_TRUE(fs::exists(home.user()));
}

TEST_F(ControlCliOnService, DevicesAndTransfersNeedTheWindow) {
  Cli cli{home, work};
  auto none = cli({"devices"});
  EXPECT_EQ(none.code, 0) << none.err;
  EXPECT_EQ(none.out,
            "No other devices are connected (Settings \u2192 Devices in Mirvane).\n"
            "Sharing: strict (paired devices only, over their end-to-end encrypted link)\n");
  // Written while the service is already running, so the next `devices` has to pick the server up
  // without a restart.
  ASSERT_TRUE(base::write_file_atomic(home.home() / "ssh.json",
                                      R"({"servers":[{"id":"5e1f","name":"box","host":"h"}]})")
                  .ok());
  ASSERT_TRUE(base::write_file_atomic(work / "a.txt", "payload").ok());
  auto listed = cli({"devices"});
  EXPECT_EQ(listed.code, 0) << listed.err;
  // Its host does not resolve: the server shows its last try.
  EXPECT_NE(listed.out.find("\n\nbox (offline: ssh: "), std::string::npos) << listed.out;
  // No desktop window listens: nobody can approve, for the user's own
  // command line and for a thread it only claims.
  for (const auto& extra : {testing::ChildEnv{}, testing::ChildEnv{{"MIRVANE_THREAD", "77"}}}) {
    auto sent = cli({"send", "box", "a.txt"}, "", extra);
    EXPECT_EQ(sent.code, 1);
    EXPECT_EQ(sent.err,
              "mirvane: a Mirvane window must approve this transfer: no Mirvane window is "
              "listening\n");
    // "bo" is only the start of "box", yet the command gets as far as the approval question, so a
    // partial name is enough to find the device.
    auto fetched = cli({"fetch", "bo", "~/x/b.txt", "out/"}, "", extra);
    EXPECT_EQ(fetched.err,
              "mirvane: a Mirvane window must approve this transfer: no Mirvane window is "
              "listening\n");
  }
  // A refused fetch must not leave its destination folder behind.
  EXPECT_FALSE(fs::exists(work / "out"));
  // The name is settled before approval comes into it, so the error is about the device and not
  // about the window.
  auto unknown = cli({"send", "laptop", "a.txt"});
  EXPECT_EQ(unknown.err, "mirvane: no device called \u201claptop\u201d; connected: box\n");
}

TEST_F(ControlCliOnService, ListenerAnswersOddInputAndKeepsServing) {
  // One connection is held open first, then come requests that are wrong in different ways, with a
  // few good ones in between. The plain `devices` request at the end shows that the listener still
  // serves.
  const std::string script =
      "mute\n"
      "tok {\"cmd\":\"call\",\"method\":\"nope.nothing\"}\n"
      "tok {\"cmd\":\"call\",\"method\":\"ssh.asset\",\"params\":{}}\n"
      "tok {\"cmd\":\"call\",\"method\":\"fs.stat\",\"params\":{\"path\":\"/\"}}\n"
      "tok {\"cmd\":\"call\",\"method\":\"fs.readx\"}\n"
      "tok {\"cmd\":\"desktop\",\"method\":\"devices.list\",\"params\":null}\n"
      "tok {\"cmd\":\"desktop\",\"method\":\"backend.open\",\"params\":null}\n"
      "tok {\"cmd\":\"desktop\",\"method\":\"backend.open\",\"params\":{\"service\":\"Mirvane\"}}\n"
      "tok {\"cmd\":\"close_window\"}\n"
      "tok {\"cmd\":\"pair\",\"code\":\"x\"}\n"
      "nolf {\"token\":\"TOKEN\",\"cmd\":\"call\",\"method\":\"fs.stat\",\"params\":{\"path\":\"/nonexistent-x\"}}\n"
      "raw {\"token\":\"TOKEN\",\"cmd\":\"devices\"}{\"cmd\":\"devices\"}\n"
      "huge 100\n"
      "tok {\"cmd\":\"devices\"}\n";
  // The script goes to the client's standard input, and the environment is that of the same home
  // as the service.
  auto r = testing::run_child({"python3", fixture("raw_client.py")},
                              testing::serve_child_env(home), script);
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> lines;
  // Cuts the output at each newline: for "held\nFalse|x\n" the first newline is at 4, giving
  // "held", and the search goes on from 5. Text after the last newline would be dropped.
  for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(r.out.substr(at, nl - at));
  // Fourteen script lines give fifteen output lines, because the final `devices` answer has two.
  // It is fatal because the checks below index up to 14.
  ASSERT_EQ(lines.size(), 15u) << r.out;
  EXPECT_EQ(lines[0], "held");
  EXPECT_EQ(lines[1], "False|unknown method 'nope.nothing'");
  // Unlike the line before, the method is known here; what is refused is its empty parameters.
  EXPECT_EQ(lines[2], "False|name is required");
  // Only the start is fixed, since the remaining details of "/" differ between machines.
  EXPECT_TRUE(lines[3].starts_with("True|{\"path\":\"/\",\"exists\":true,\"is_dir\":true,")) << lines[3];
  // Method names must match in full: sharing the prefix "fs." is not enough.
  EXPECT_EQ(lines[4], "False|unknown method 'fs.readx'");
  // Signed out, the device list is this device alone.
  EXPECT_TRUE(lines[5].starts_with("True|[{\"id\":\"self\",")) << lines[5];
  EXPECT_EQ(lines[6], "False|a service is required");
  // A service name was given this time, so the error changes from a missing name to an unknown
  // one.
  EXPECT_EQ(lines[7], "False|unknown Mirvane service");
  EXPECT_EQ(lines[8], "False|unknown service request");
  EXPECT_EQ(lines[9], "False|that is not a Mirvane authorization code");
  // A path that does not exist is a successful answer with exists set to false, not an error.
  EXPECT_EQ(lines[10], "True|{\"path\":\"/nonexistent-x\",\"exists\":false}");
  // Two objects on one line are refused as a whole, although the first carries a token.
  EXPECT_EQ(lines[11], "False|not a request from this Mirvane");
  // A line past the bound is refused, or the connection closed under it.
  EXPECT_TRUE(lines[12] == "False|not a request from this Mirvane" || lines[12] == "closed")
      << lines[12];
  // The held connection stopped nothing.
  EXPECT_EQ(lines[13], "True|No other devices are connected (Settings \u2192 Devices in Mirvane).");
  EXPECT_EQ(lines[14], "Sharing: strict (paired devices only, over their end-to-end encrypted link)");
}

}  // namespace
}  // namespace mirvane
