// The pull-request view on recorded gh output: the detail card with its
// badge, checks and comments, the other open pull requests and their clicks,
// and the no-pull-request face with its create button.
#include "desktop/kit/kit_test_app.h"
#include "desktop/kit/style_helpers.h"
#include "desktop/surfaces/background_testing.h"
#include "desktop/surfaces/views/pr_view.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// One check failed, one passed and one has no conclusion yet, so each gives a different mark. The
// second comment holds Markdown and is expected first in the view.
constexpr char kPr[] = R"({"number":12,"title":"Faster start","state":"OPEN","isDraft":false,
  "reviewDecision":"CHANGES_REQUESTED","headRefName":"feat/start","baseRefName":"main",
  "author":{"login":"ana"},"additions":5,"deletions":1,"changedFiles":1,"url":"https://github.com/o/r/pull/12",
  "statusCheckRollup":[{"name":"build","conclusion":"FAILURE"},{"name":"test","conclusion":"SUCCESS"},{"name":"docs"}],
  "comments":[{"author":{"login":"bo"},"body":"first"},{"author":{"login":"cy"},"body":"**looks** good"}]})";
// Two entries share number 3 and the second of them has no url. The last is on the current branch,
// so the list should drop it and show two rows.
constexpr char kOthers[] = R"([{"number":3,"title":"Old","url":"https://github.com/o/r/pull/3","isDraft":true,"headRefName":"a"},
  {"number":3,"title":"Same number","headRefName":"b"},{"number":12,"headRefName":"feat/start"}])";

// gh and git as recorded: the branch, `pr view` and `pr list`.
CommandRunner recorded(std::string view, int view_code) {
  // `view` is captured by value because the runner outlives this call. git answers with the
  // branch, and `view` with the given text: as standard output when `view_code` is 0, otherwise in
  // the third field beside that exit code. Any other command gets the list, so it loads even when
  // `view` fails.
  return [view, view_code](const std::optional<std::string>&, const std::filesystem::path&,
                           const std::vector<std::string>& argv, const core::ExecEnv&) {
    core::ExecOutput out;
    out.exit_code = 0;
    if (argv[0] == "git") out.stdout_text = "feat/start\n";
    else if (argv[2] == "view" && view_code == 0) out.stdout_text = view;
    else if (argv[2] == "view") out = core::ExecOutput{view_code, "", view};
    else out.stdout_text = kOthers;
    return base::Result<core::ExecOutput>(out);
  };
}

// The surface is declared last and so destroyed first, while the kit, theme, queue and `opened`
// that it refers to still exist.
struct PrFixture {
  KitContext kit;
  BuiltTheme theme = build_theme("daylight", false, Typography{});
  testing::BackgroundQueue queue;
  std::vector<std::string> opened;
  std::unique_ptr<QtPrSurface> surface;
  explicit PrFixture(CommandRunner run) {
    // The application has to exist before the surface creates its widgets.
    testing::offscreen_app();
    PrSurfaceDeps deps;
    deps.background = queue.background();
    deps.run = std::move(run);
    SurfaceContext context;
    context.repo_root = "/repo";
    surface = std::make_unique<QtPrSurface>(
        context,
        [this](const SurfaceRequest& r) {
          // Only requests to open a url are recorded; other kinds are ignored.
          if (const auto* u = std::get_if<OpenUrlRequest>(&r)) opened.push_back(u->url);
        },
        std::move(deps), kit, theme);
    surface->widget()->resize(400, 900);
    surface->widget()->show();
  }
  template <class T = QWidget>
  T* find(const char* name) const {
    // Searches the whole tree below the view and gives null when nothing has that name and type.
    return surface->widget()->findChild<T*>(name);
  }
  QString label(const char* name) const {
    auto* l = find<QLabel>(name);
    // A missing label yields text naming it, so a failed comparison says which one was absent
    // instead of crashing.
    return l ? l->text() : QString("<none: %1>").arg(name);
  }
};

TEST(PrView, DetailCardChecksCommentsAndOtherPullRequests) {
  PrFixture f(recorded(kPr, 0));
  // The jobs wait in the queue until `run_all`, so the loading face can be checked first.
  EXPECT_NE(f.find("pr-loading"), nullptr);
  // The replaced body leaves the widget tree at once, even though its deletion waits for the event
  // loop, so the lookups below see only the new one.
  f.queue.run_all();
  ASSERT_NE(f.find("pr-detail"), nullptr);
  EXPECT_EQ(f.label("pr-state"), "Open");
  EXPECT_EQ(f.label("pr-number"), "#12");
  EXPECT_EQ(f.label("pr-review"), "Changes requested");
  EXPECT_EQ(f.label("pr-title"), "Faster start");
  EXPECT_EQ(f.label("pr-summary"), QString::fromUtf8("feat/start \u2192 main \u00b7 ana \u00b7 +5 \u22121 in 1 files"));
  EXPECT_EQ(f.label("pr-checks-heading"), QString::fromUtf8("Checks \u00b7 1 failing"));
  auto* check0 = f.find("pr-check-0");
  auto* check2 = f.find("pr-check-2");
  ASSERT_TRUE(check0 && check2);
  EXPECT_NE(check0->findChild<QLabel*>("pr-check-mark-circle-x"), nullptr);
  EXPECT_NE(f.find("pr-check-1")->findChild<QLabel*>("pr-check-mark-circle-check"), nullptr);
  // The check without a conclusion counts as pending and shows the spinner.
  EXPECT_NE(check2->findChild<QWidget*>("pr-spinner"), nullptr);
  EXPECT_EQ(f.label("pr-comments-heading"), QString::fromUtf8("Comments \u00b7 2"));
  auto* newest = f.find<QTextBrowser>("pr-comment-0");
  ASSERT_NE(newest, nullptr);
  // The asterisks are gone because the body was rendered as Markdown.
  EXPECT_EQ(newest->toPlainText(), "looks good");
  EXPECT_EQ(f.find<QTextBrowser>("pr-comment-1")->toPlainText(), "first");

  // The current branch's own entry is left out of the list; equal numbers
  // keep their own rows.
  EXPECT_NE(f.find("other-pr-0"), nullptr);
  EXPECT_NE(f.find("other-pr-1"), nullptr);
  EXPECT_EQ(f.find("other-pr-2"), nullptr);
  EXPECT_NE(f.find("other-pr-0")->findChild<QLabel*>("other-pr-draft"), nullptr);
  EXPECT_NE(f.find("other-pr-1")->findChild<QLabel*>("other-pr-open"), nullptr);
  QTest::mouseClick(f.find("other-pr-0"), Qt::LeftButton);
  // No url: nothing to open.
  QTest::mouseClick(f.find("other-pr-1"), Qt::LeftButton);
  f.find<QPushButton>("open-pr")->click();
  // Exactly two addresses in click order: the row without a url added none.
  EXPECT_EQ(f.opened, (std::vector<std::string>{"https://github.com/o/r/pull/3", "https://github.com/o/r/pull/12"}));
}

TEST(PrView, NoPullRequestOffersCreateAndErrorsShowAsNotices) {
  // Exit code 1 with this message is read as having no pull request and not as a failure; the
  // branch name in the label comes from git.
  PrFixture none(recorded("no pull requests found for branch \"feat/start\"", 1));
  none.queue.run_all();
  EXPECT_EQ(none.label("pr-none-text"), "No pull request for feat/start");
  auto* create = none.find<QPushButton>("create-pr");
  ASSERT_NE(create, nullptr);
  create->click();
  // `run_all` had emptied the queue, so the single job is the one the click started.
  EXPECT_EQ(none.queue.jobs.size(), 1u);

  // The command succeeds but its output does not parse, so neither the card nor the create button
  // appears. The list of others still does.
  PrFixture broken(recorded("not json", 0));
  broken.queue.run_all();
  EXPECT_EQ(broken.find("pr-detail"), nullptr);
  EXPECT_EQ(broken.find("create-pr"), nullptr);
  EXPECT_NE(broken.find("other-pr-0"), nullptr);
}

}  // namespace
}  // namespace mirvane::desktop
