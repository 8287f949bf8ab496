/*
 * Tests the fetching code against a real git repository and a shell script that plays gh, and the
 * surface against a fake runner, a hand-driven queue and, where time matters, a fake clock. The
 * script setup covers what only real processes show: arguments, environment, exit codes and the
 * search through PATH. The surface tests run nothing in the background by themselves: a job waits
 * in the queue until the test runs it, so the states before and after can both be checked.
 */
#include "desktop/surfaces/pr_data.h"

#include "desktop/surfaces/background_testing.h"
#include "desktop/surfaces/pr_surface.h"
#include "scoped_env.h"
#include "temp_home.h"
#include "zorbel/agents/shell_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

// PATH set for the test's lifetime. The terminal PATH is the login
// environment the process captured once; it is captured anew with the
// test's PATH, and again with the old one once that is back.
struct TestPath {
  // Members are destroyed in reverse order, so this must be declared before env: env first puts
  // the old PATH back, and then this captures it. The other way round, later tests would keep the
  // test's PATH.
  struct Recapture {
    ~Recapture() { zorbel::shell_env_refresh(); }
  } recapture_after_restore;
  mirvane::testing::ScopedEnv env;
  explicit TestPath(const std::string& value) {
    env.set("PATH", value);
    // Needed because run_gh takes its PATH from the captured login environment, not straight from
    // the process.
    zorbel::shell_env_refresh();
  }
};

// A stand-in `gh` on PATH: it records its arguments and GH_PROMPT_DISABLED,
// then answers from files in its folder named after the subcommand
// ("view.out", "view.err", "view.code"; "list.*", "repo.*").
struct StubGh {
  mirvane::testing::TempDir dir;
  // Optional because the value is only known once dir exists, so the constructor fills it in.
  // Declared after dir, it restores PATH before the folder is deleted.
  std::optional<TestPath> path;
  fs::path bin() const { return dir.path() / "bin"; }
  fs::path repo() const { return dir.path() / "repo"; }

  StubGh() {
    fs::create_directories(bin());
    fs::create_directories(repo());
    const auto script = bin() / "gh";
    // The script finds its folder from $0, so it needs no setting from the test. A missing .code
    // file means exit 0. The stream is a temporary, so the file is closed before it is made
    // executable and run.
    std::ofstream(script) << "#!/bin/sh\n"
                             "d=$(dirname \"$0\")\n"
                             "echo \"$GH_PROMPT_DISABLED $*\" >> \"$d/calls\"\n"
                             "case \"$1 $2\" in\n"
                             "  'pr view') k=view ;; 'pr list') k=list ;; 'pr create') k=create ;;\n"
                             "  *) k=repo ;;\n"
                             "esac\n"
                             "[ -f \"$d/$k.out\" ] && cat \"$d/$k.out\"\n"
                             "[ -f \"$d/$k.err\" ] && cat \"$d/$k.err\" >&2\n"
                             "exit $(cat \"$d/$k.code\" 2>/dev/null || echo 0)\n";
    ::chmod(script.c_str(), 0755);
    // The stub's folder comes first to win over an installed gh; the system folders stay for git,
    // sh and cat.
    path.emplace(bin().string() + ":/usr/bin:/bin");
    // The empty commit matters: before a first commit HEAD names no revision, and rev-parse cannot
    // resolve it. The identity is given inline so that the commit does not depend on the user's
    // git settings.
    std::system(("cd '" + repo().string() +
                 "' && git init -q -b feature/x && git -c user.name=t -c user.email=t@t commit -q "
                 "--allow-empty -m one")
                    .c_str());
  }
  // Writes all three files each time, so an error text or exit code from an earlier case cannot
  // leak into the next.
  void answer(const std::string& key, const std::string& out, int code = 0,
              const std::string& err = "") {
    std::ofstream(bin() / (key + ".out")) << out;
    std::ofstream(bin() / (key + ".err")) << err;
    std::ofstream(bin() / (key + ".code")) << code;
  }
  // One line per run in order, each starting with the value of GH_PROMPT_DISABLED, so "1 pr view
  // ..." also proves that the variable was set.
  std::string calls() const {
    std::ifstream in(bin() / "calls");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  PrSnapshot fetch() const {
    return fetch_pr_snapshot(core::device_exec_command, std::nullopt, repo());
  }
};

// The branch matches the one StubGh checks out, which is what keeps this pull request out of the
// others.
const char* kView =
    R"({"number":12,"title":"Add x","state":"OPEN","isDraft":true,"url":"https://github.com/o/r/pull/12",)"
    R"("headRefName":"feature/x","baseRefName":"main","author":{"login":"ann"},"reviewDecision":"",)"
    R"("statusCheckRollup":[{"name":"ci","conclusion":"SUCCESS"}],"comments":[],"additions":3,)"
    R"("deletions":1,"changedFiles":2})";

TEST(PrData, FoundWithOthersLessTheCurrentBranch) {
  StubGh gh;
  gh.answer("view", kView);
  // Number 12 is dropped for its branch. The title of number 9 is a number on purpose, to show
  // that json_text gives "7" for it.
  gh.answer("list",
            R"([{"number":12,"headRefName":"feature/x"},{"number":9,"headRefName":"other","title":7}])");
  auto snap = gh.fetch();
  const auto* found = std::get_if<PrFound>(&snap.current);
  ASSERT_TRUE(found);
  EXPECT_EQ(json_text(found->pull_request, "number"), "12");
  EXPECT_TRUE(json_bool(found->pull_request, "isDraft"));
  EXPECT_EQ(json_list(found->pull_request, "statusCheckRollup").size(), 1u);
  EXPECT_EQ(json_text(found->pull_request, "missing"), "");
  // title holds a string, so reading it as a list must give an empty one.
  EXPECT_TRUE(json_list(found->pull_request, "title").empty());
  ASSERT_EQ(snap.others.size(), 1u);
  EXPECT_EQ(json_text(snap.others[0], "number"), "9");
  EXPECT_EQ(json_text(snap.others[0], "title"), "7");
  // gh never prompts, and is asked exactly these questions.
  EXPECT_EQ(gh.calls(),
            "1 pr view --json number,title,state,isDraft,url,headRefName,baseRefName,author,"
            "reviewDecision,statusCheckRollup,comments,additions,deletions,changedFiles\n"
            "1 pr list --limit 20 --json number,title,url,headRefName,isDraft,author\n");
}

TEST(PrData, FailuresBecomeTheirTexts) {
  struct Case {
    std::string out, err;
    int code;
    std::string list;
    std::string expect;  // "none:<branch>" or "failed:<text>"
  };
  // In the first case the branch comes from git, not from gh's message. The third fails without
  // any error text, so its message is empty. The list answers differ on purpose: an empty array,
  // no JSON at all and an object must each leave others empty.
  const Case cases[] = {
      {"", "  no pull requests found for branch \"feature/x\"\n", 1, "[]", "none:feature/x"},
      {"", "To get started with GitHub CLI, please run:  gh auth login\n", 4, "",
       "failed:To get started with GitHub CLI, please run:  gh auth login"},
      {"", "", 1, "", "failed:"},
      {"not json", "", 0, "{}", "failed:"},
  };
  StubGh gh;
  for (const auto& c : cases) {
    gh.answer("view", c.out, c.code, c.err);
    gh.answer("list", c.list);
    auto snap = gh.fetch();
    if (const auto* none = std::get_if<PrNoPullRequest>(&snap.current)) {
      EXPECT_EQ("none:" + none->branch, c.expect);
    } else if (const auto* failed = std::get_if<PrFailed>(&snap.current)) {
      // The message comes from the JSON parser, so only its presence is checked and not its
      // wording.
      if (c.out == "not json") {
        EXPECT_FALSE(failed->message.empty());
      } else {
        EXPECT_EQ("failed:" + failed->message, c.expect);
      }
    } else {
      ADD_FAILURE() << c.expect;
    }
    EXPECT_TRUE(snap.others.empty());
  }
}

TEST(PrData, MissingGhGivesTheInstallAdvice) {
  mirvane::testing::TempDir dir;
  // PATH points at a folder that was never created, so no gh can be found and the runner itself
  // fails.
  TestPath path((dir.path() / "empty").string());
  auto r = run_gh(core::device_exec_command, std::nullopt, dir.path(), {"pr", "view"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "The GitHub CLI (gh) is not installed. Install it with `sudo apt install gh`.");
}

TEST(PrData, CompareUrls) {
  // The slash stays while the space becomes %20 and the # becomes %23; a bare # would start the
  // fragment and cut the branch short.
  EXPECT_EQ(compare_url("https://github.com/o/r", "feat/a b#1"),
            std::optional<std::string>("https://github.com/o/r/compare/feat/a%20b%231?expand=1"));
  EXPECT_FALSE(compare_url("http://github.com/o/r", "x"));
  EXPECT_FALSE(compare_url("file:///etc", "x"));
  EXPECT_FALSE(compare_url("https://github.com/o/r", ""));
}

TEST(PrSurface, ReloadsOnChangeAndWhenStale) {
  testing::BackgroundQueue queue;
  std::vector<std::string> runs;
  auto t = std::chrono::steady_clock::time_point{};
  PrSurfaceDeps deps;
  deps.background = queue.background();
  // Reads t by reference, so adding to t below moves the surface's clock.
  deps.now = [&] { return t; };
  deps.run = [&](const std::optional<std::string>& d, const fs::path&, const std::vector<std::string>& argv,
                 const core::ExecEnv&) -> base::Result<core::ExecOutput> {
    // Records the device and the program: ":git" for this computer, "dev:gh" for the device.
    runs.push_back(d.value_or("") + ":" + argv[0]);
    if (argv[0] == "git") return core::ExecOutput{0, "main\n", ""};
    return core::ExecOutput{1, "", "no pull requests found"};
  };
  std::vector<std::string> opened;
  SurfaceContext c;
  // Without a repository root the surface fails at once and queues no job. The link checks work
  // all the same, as open_link needs only the host callback.
  PrSurface none(c, [&](const SurfaceRequest& r) {
    opened.push_back(std::get<OpenUrlRequest>(r).url);
  }, deps);
  ASSERT_TRUE(std::holds_alternative<PrFailed>(none.state()));
  EXPECT_EQ(std::get<PrFailed>(none.state()).message, "Not a git repository");
  none.open_link("javascript:alert(1)");
  none.open_link("https://github.com/o/r/pull/1");
  EXPECT_EQ(opened, (std::vector<std::string>{"https://github.com/o/r/pull/1"}));

  c.repo_root = "/r";
  PrSurface s(c, HostEvents{}, deps);
  EXPECT_TRUE(std::holds_alternative<PrLoading>(s.state()));
  queue.run_all();
  ASSERT_TRUE(std::holds_alternative<PrNoPullRequest>(s.state()));
  EXPECT_EQ(std::get<PrNoPullRequest>(s.state()).branch, "main");
  c.thread = 3;
  // The changed thread and the trailing slash must not cause a reload; only another device or
  // another folder does.
  c.repo_root = "/r/";
  s.set_context(c);  // same device and root
  EXPECT_TRUE(queue.jobs.empty());
  c.device = "dev";
  s.set_context(c);
  EXPECT_EQ(queue.jobs.size(), 1u);
  queue.run_all();
  EXPECT_EQ(runs.back(), "dev:gh");
  // Exactly kPrStaleAfter still counts as fresh. One millisecond more makes it stale and queues a
  // job.
  t += kPrStaleAfter;
  s.refresh();
  EXPECT_TRUE(queue.jobs.empty());
  t += std::chrono::milliseconds(1);
  s.refresh();
  EXPECT_EQ(queue.jobs.size(), 1u);
  // Two reloads: the older result never lands.
  auto older = queue.run_job();
  // The step kept in older was made before this call raised the generation, so running it changes
  // nothing, and the state stays at loading until the new job's step runs.
  s.reload(std::nullopt, std::filesystem::path("/r"));
  older();
  EXPECT_TRUE(std::holds_alternative<PrLoading>(s.state()));
}

TEST(PrSurface, CreateOnADeviceOpensOnlyAnHttpsCompareUrl) {
  testing::BackgroundQueue queue;
  // Ends in a newline as command output does, so the test also covers the trimming. The runner
  // reads it by reference, which lets the test swap it later.
  std::string repo_url = "https://github.com/o/r\n";
  PrSurfaceDeps deps;
  deps.background = queue.background();
  deps.run = [&](const std::optional<std::string>&, const fs::path&, const std::vector<std::string>& argv,
                 const core::ExecEnv&) -> base::Result<core::ExecOutput> {
    if (argv[0] == "git") return core::ExecOutput{0, "me/topic\n", ""};
    if (argv[1] == "repo") return core::ExecOutput{0, repo_url, ""};
    return core::ExecOutput{1, "", "no pull requests found"};
  };
  std::vector<std::string> opened;
  deps.open_external = [&](const std::string& u) { opened.push_back(u); };
  SurfaceContext c;
  c.device = "dev";
  c.repo_root = "/r";
  PrSurface s(c, HostEvents{}, deps);
  queue.run_all();
  s.create_pull_request();
  queue.run_all();
  // The same steps run again, but compare_url refuses this address, so opened still holds just the
  // first one.
  repo_url = "file:///etc/passwd";
  s.create_pull_request();
  queue.run_all();
  EXPECT_EQ(opened, (std::vector<std::string>{"https://github.com/o/r/compare/me/topic?expand=1"}));
}

}  // namespace
}  // namespace mirvane::desktop
