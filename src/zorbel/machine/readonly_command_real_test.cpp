// The read-only command test checked against the real programs: every
// command it judges read-only is run by bash in a throwaway folder and must
// change nothing there, each refused flag is shown to write or run
// something, and a hardened git is shown not to start the programs a
// repository configures.
#include "zorbel/machine/readonly_command.h"

#include "base/codec/codec.h"
#include "platform/process.h"
#include "temp_home.h"
#include "zorbel/base_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace zorbel {
namespace {

namespace fs = std::filesystem;

class RealCommandsTest : public ::testing::Test {
 protected:
  RealCommandsTest() {
    root_ = dir_.path() / "box";
    fs::create_directories(root_ / "sub");
    fs::create_directories(root_ / "home");
    write("a.txt", "beta\nalpha\nalpha\ngamma\n");
    write("b.txt", "one two\nthree\n");
    write("sub/c.rs", "fn main() {}\n");
    write("x", "x\n");
    write("home/.gitconfig", "[user]\n\tname = T\n\temail = t@example.com\n");
    write("pre.sh", "#!/bin/sh\ntouch ran-pre\ncat \"$1\"\n");
    ::chmod((root_ / "pre.sh").c_str(), 0755);
    git("init -q -b main .");
    git("add a.txt b.txt");
    git("commit -q -m init");
  }

  void write(const std::string& rel, const std::string& bytes) {
    std::ofstream(root_ / rel, std::ios::binary) << bytes;
  }

  mirvane::platform::ProcessSetup setup(std::vector<std::string> argv,
                                        const std::map<std::string, std::string>& env = {}) {
    mirvane::platform::ProcessSetup s;
    s.argv = std::move(argv);
    s.cwd = root_;
    s.env["HOME"] = (root_ / "home").string();
    s.env["GIT_CONFIG_NOSYSTEM"] = "1";
    s.env["GIT_CONFIG_GLOBAL"] = (root_ / "home" / ".gitconfig").string();
    s.env["XDG_CONFIG_HOME"] = (root_ / "home" / ".config").string();
    s.env["LC_ALL"] = "C";
    for (const auto& [k, v] : env) s.env[k] = v;
    s.new_process_group = true;
    return s;
  }

  void git(const std::string& args) {
    auto r = mirvane::platform::run_capture(setup({"bash", "-c", "git " + args}), {},
                                            std::chrono::seconds(600));
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->status.code, 0) << args << ": " << r->err;
  }

  // Runs exec arguments the way the daemon would: `command` through a shell,
  // `argv` directly, `env` on top. The time limit only bounds a hang (the
  // whole batch of judged commands runs in one call on a loaded machine).
  std::string run(const codec::Value& args) {
    std::map<std::string, std::string> env;
    if (const auto* e = args.find("env"); e && e->is_object())
      for (const auto& m : e->as_object()) env[m.key] = m.value.as_string();
    std::vector<std::string> argv;
    if (const auto* c = args.find("command"); c && c->is_string()) {
      argv = {"bash", "-c", c->as_string()};
    } else {
      for (const auto& w : args.find("argv")->as_array()) argv.push_back(w.as_string());
    }
    auto r = mirvane::platform::run_capture(setup(argv, env), {}, std::chrono::seconds(600));
    EXPECT_TRUE(r.ok()) << r.error().full();
    if (!r.ok()) return {};
    EXPECT_FALSE(r->timed_out);
    return r->out + r->err;
  }

  // Everything observable of the folder except access times.
  std::string snapshot() {
    std::ostringstream out;
    std::vector<fs::path> paths;
    for (auto it = fs::recursive_directory_iterator(root_); it != fs::recursive_directory_iterator(); ++it)
      paths.push_back(it->path());
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
      struct stat st {};
      ::lstat(p.c_str(), &st);
      out << fs::relative(p, root_).string() << ' ' << std::oct << st.st_mode << std::dec << ' '
          << st.st_size << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec;
      if (S_ISREG(st.st_mode)) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        out << ' ' << std::hash<std::string>{}(ss.str());
      }
      out << '\n';
    }
    return out.str();
  }

  static codec::Value cmd(const std::string& command) {
    codec::Value v = codec::Value::object();
    v.set("command", command);
    return v;
  }
  static codec::Value argv(std::vector<std::string> words) {
    codec::Value a = codec::Value::array();
    for (auto& w : words) a.push_back(w);
    codec::Value v = codec::Value::object();
    v.set("argv", std::move(a));
    return v;
  }

  mirvane::testing::TempDir dir_;
  fs::path root_;
};

TEST_F(RealCommandsTest, EverythingJudgedReadOnlyChangesNothingUnderBash) {
  // Pieces of commands, harmless and harmful, glued at random with a fixed
  // seed; the judge sees each whole line, bash runs the ones it accepts.
  const std::vector<std::string> commands = {
      "ls", "cat", "grep", "sort", "uniq", "find", "tree", "git", "rg", "date", "echo", "head",
      "wc", "file", "tee", "rm", "touch", "mkdir", "cp", "mv", "sed", "printf", "cut", "tr", "nl"};
  const std::vector<std::string> pieces = {
      "-la", "-o", "out.txt", "a.txt", "b.txt", "'*'", "*", "x*", ">", ">out", "2>&1",
      "2>/dev/null", "2>err", "|", "||", ";", "&&", "&", "-delete", "-fprint", "x", "--output=o",
      "-ro", "-r", "-n", "-c", "$(touch z)", "`touch z`", "'>'", "\"a b\"", "-exec", "touch",
      "{}", "-name", ".", "log", "status", "branch", "-D", "tag", "v9", "--oneline", "-C",
      "sub", "--pre", "./pre.sh", "alpha", "-u", "+%s", "-s", "-i", "'a'\"b\"", "#", "a#b",
      "-R", "-L", "1", "--", "-", "'$HOME'", "\"$HOME\"", "~", "diff", "show", "-p", "-v"};
  std::mt19937 rng(20261218);
  auto pick = [&](const std::vector<std::string>& v) {
    return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)];
  };
  std::vector<std::string> lines = {
      "ls -la | grep src 2>/dev/null", "git log --oneline", "git status", "git diff HEAD",
      "git branch --show-current", "find . -name '*.rs'", "sort -r a.txt", "uniq a.txt",
      "date -u", "rg alpha", "tree -L 1", "file a.txt", "cat a.txt | sort | uniq -c",
  };
  for (int i = 0; i < 2500; ++i) {
    std::string line = pick(commands);
    int n = std::uniform_int_distribution<int>(0, 4)(rng);
    for (int k = 0; k < n; ++k) {
      std::string p = pick(pieces);
      line += ' ';
      line += (p == "|" && k + 1 < n) ? "| " + pick(commands) : p;
    }
    lines.push_back(line);
  }
  int judged = 0, refused = 0;
  std::vector<codec::Value> accepted;
  for (const auto& line : lines) {
    codec::Value args = cmd(line);
    if (!is_read_only_command(args)) {
      ++refused;
      continue;
    }
    ++judged;
    accepted.push_back(harden_read_only_exec(args).value());
  }
  // One bash runs them all, each in a subshell of its own with its input
  // closed (a fork of this sanitized test process per command would be
  // slow); only when the folder changed are they run one by one to name the
  // culprit.
  const std::string before = snapshot();
  std::string script;
  for (const auto& m : accepted.front().find("env")->as_object())
    script += "export " + m.key + "=" + m.value.as_string() + "\n";
  for (const auto& a : accepted)
    script += "( " + a.find("command")->as_string() + " ) </dev/null >/dev/null 2>&1\n";
  const fs::path script_file = dir_.path() / "judged.sh";
  std::ofstream(script_file) << script;
  run(argv({"bash", script_file.string()}));
  if (snapshot() != before) {
    for (const auto& a : accepted) {
      const std::string now = snapshot();
      run(a);
      ASSERT_EQ(snapshot(), now) << "judged read-only, but it changed the folder: "
                                 << a.find("command")->as_string();
    }
    FAIL() << "the judged commands changed the folder";
  }
  // Both answers were given often enough for the test to mean something.
  EXPECT_GT(judged, 150);
  EXPECT_GT(refused, 1000);
}

TEST_F(RealCommandsTest, EachRefusedFlagReallyWritesOrRuns) {
  struct Case {
    codec::Value args;
    const char* shows;  // the file whose creation or removal proves it
  };
  git("branch doomed");
  write("magic", "0 string alpha alpha-file\n");
  const Case cases[] = {
      {cmd("sort -o out a.txt"), "out"},
      {cmd("sort -ro out a.txt"), "out"},
      {cmd("sort --output=out a.txt"), "out"},
      {cmd("uniq a.txt out"), "out"},
      {cmd("find . -fprint out"), "out"},
      {cmd("find . -name x -delete"), "x"},
      {argv({"find", ".", "-name", "a.txt", "-exec", "touch", "out", ";"}), "out"},
      {cmd("rg --pre ./pre.sh alpha ."), "ran-pre"},
      {cmd("rg --pre=./pre.sh alpha ."), "ran-pre"},
      {cmd("git log --output=out"), "out"},
      {cmd("git -c core.fsmonitor='touch out' status"), "out"},
      {cmd("git branch -D doomed"), ".git/refs/heads/doomed"},
      {cmd("git tag out"), ".git/refs/tags/out"},
      {cmd("tree -o out"), "out"},
      {cmd("tree -R -H . -L 1"), "sub/00Tree.html"},
      {cmd("file -C -m magic"), "magic.mgc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(codec::to_json(c.args).value());
    EXPECT_FALSE(is_read_only_command(c.args));
    bool existed = fs::exists(root_ / c.shows);
    std::string output = run(c.args);
    EXPECT_NE(fs::exists(root_ / c.shows), existed) << output;
    if (!existed) {
      std::error_code ec;
      fs::remove_all(root_ / c.shows, ec);
    }
  }
}

TEST_F(RealCommandsTest, HardenedGitStartsNoRepositoryPrograms) {
  write(".gitattributes", "*.txt diff=evil filter=evil\n");
  git("add .gitattributes");
  git("commit -q -m attrs");
  git("config diff.evil.textconv 'sh -c \"touch m-textconv; cat \\\"$1\\\"\" --'");
  git("config diff.external 'sh -c \"touch m-external\"'");
  git("config core.fsmonitor 'sh -c \"touch m-fsmonitor\"'");
  git("config filter.evil.clean 'sh -c \"touch m-clean; cat\"'");
  write("a.txt", "changed\n");
  const char* marks[] = {"m-textconv", "m-external", "m-fsmonitor", "m-clean"};
  const char* lines[] = {"git status", "git diff", "git log -p -2", "git show HEAD~1",
                         "git blame a.txt", "git -C . --no-pager diff HEAD | head -5"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    codec::Value args = cmd(line);
    // The guard is read where the command runs.
    args.set("cwd", root_.string());
    ASSERT_TRUE(is_read_only_command(args));
    // Plain, the repository's programs run (the test can see them) ...
    run(args);
    bool any = false;
    for (const char* m : marks) {
      any = any || fs::exists(root_ / m);
      fs::remove(root_ / m);
    }
    EXPECT_TRUE(any);
    // ... hardened, none does.
    run(harden_read_only_exec(args).value());
    for (const char* m : marks) EXPECT_FALSE(fs::exists(root_ / m)) << m;
  }
  // The argv form is hardened the same way.
  codec::Value a = argv({"git", "diff"});
  a.set("cwd", root_.string());
  codec::Value h = harden_read_only_exec(a).value();
  EXPECT_EQ(h.find("argv")->as_array().front().as_string(), "git");
  run(h);
  for (const char* m : marks) EXPECT_FALSE(fs::exists(root_ / m)) << m;
}

}  // namespace
}  // namespace zorbel
