// The composer's pickers on Qt's offscreen platform: the agent and model
// button with its popover, the model picker's rows, keys and error block,
// the new chat's context row, and the group-chat mention list.
#include "desktop/actions/key_dispatcher.h"
#include "desktop/composer/agent_picker.h"
#include "desktop/composer/composer_widget.h"
#include "desktop/composer/context_row.h"
#include "desktop/composer/mention_list.h"
#include "desktop/composer/model_info_testing.h"
#include "desktop/composer/model_picker_view.h"
#include "desktop/kit/avatar_motion.h"

#include "offscreen_app.h"
#include "shots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <chrono>
#include <mutex>
#include <thread>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

namespace mirvane::desktop {
namespace {

using picker_testing::model;

// A composer over a mirror state of its own, whose listings the test
// answers.
struct ComposerFixture {
  // Model listings are recorded instead of run, so a test decides through answer() when and how a
  // list arrives. Picks are written straight into `state`, and choices_changed refreshes the
  // composer from it, which closes the loop a pick takes through the program. The callbacks
  // capture `this`, so a fixture has to stay where it was built.
  ComposerFixture() {
    w.picker().start_listing = [this](const ModelListing& l) { listings.push_back(l); };
    w.set_choice_writer([this] { return &state; }, [this] { ++saves; });
    zorbel::AgentInfo codex;
    codex.id = "codex";
    codex.name = "Codex";
    codex.available = true;
    codex.path = "/usr/bin/codex";
    state.agents[std::nullopt] = std::vector<zorbel::AgentInfo>{codex};
    state.store.prefs.enabled_agents = {"codex"};
    QObject::connect(&w, &ComposerWidget::choices_changed, [this] { refresh(); });
  }
  // Without an argument the chat shown last stays shown, so a test can change `state` and call
  // refresh() to have the composer follow. The first such call stores 0, which stands for a new
  // chat; refresh(9) shows thread 9 until another id is given.
  void refresh(std::optional<uint64_t> thread = std::nullopt) {
    shown = thread.value_or(shown.value_or(0));
    const std::optional<uint64_t> t = shown && *shown ? shown : std::nullopt;
    w.model().set_context(composer_context_of(state, t, composer_choice_agent(state, t), false, 0, &reach));
  }
  // Searches from the newest request backwards, because earlier requests for the same agent stay
  // in `listings` after they are answered. The result is false when the agent was not asked for or
  // when the picker does not accept the answer.
  bool answer(const std::string& agent, base::Result<std::vector<zorbel::ModelInfo>> r) {
    for (auto it = listings.rbegin(); it != listings.rend(); ++it)
      if (it->agent == agent) return w.picker().finish_listing(*it, std::move(r));
    return false;
  }
  template <typename W = QWidget>
  W* find(QWidget* root, const char* name) {
    // Searches the whole subtree by object name and gives null when nothing matches, so a nested
    // find needs the outer one to succeed.
    return root->findChild<W*>(name);
  }

  // `state` and `reach` stand before `w` so that they are built before the widget and destroyed
  // after it: its choice writer hands out a pointer to the one, and refresh() passes a pointer to
  // the other.
  MirrorState state;
  std::map<std::string, core::Reach> reach;
  std::optional<uint64_t> shown;
  ComposerWidget w;
  std::vector<ModelListing> listings;
  int saves = 0;
};

TEST(ComposerPickers, ModelPickerOpensOnTheChoiceAndWritesPicks) {
  testing::OffscreenApp app;
  ComposerFixture f;
  ASSERT_TRUE(testing::OffscreenApp::focus(&f.w, f.w.input()));
  f.refresh();
  AgentPickerButton* button = f.w.agent_picker();
  ASSERT_TRUE(button->isVisible());
  // Nothing listed yet: the agent's name and no effort.
  auto* label = f.find<QLabel>(button, "agent-picker-label");
  EXPECT_EQ(label->text(), "Codex");
  // Showing the composer is enough to ask for the agent's models; the popover has not been opened
  // yet.
  ASSERT_EQ(f.listings.size(), 1u);
  // The third argument marks the agent's default, which the label names while nothing is chosen.
  // With the loop below the list holds eight models, more than the five rows shown at first.
  std::vector<zorbel::ModelInfo> list{model("gpt-5", {"low", "high"}, true), model("o3")};
  for (int i = 0; i < 6; ++i) list.push_back(model("m" + std::to_string(i)));
  ASSERT_TRUE(f.answer("codex", list));
  EXPECT_EQ(label->text(), "gpt-5");
  auto* effort = f.find<QLabel>(button, "agent-picker-effort");
  EXPECT_TRUE(effort->isVisibleTo(button));
  EXPECT_EQ(effort->text(), "Auto");

  // The popover is made by the first click, complete.
  EXPECT_EQ(button->popover(), nullptr);
  EXPECT_EQ(f.w.findChild<ModelPickerView*>(), nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  QFrame* popover = button->popover();
  ASSERT_NE(popover, nullptr);
  ASSERT_TRUE(testing::ui_eventually([&] { return popover->isVisible(); }));
  EXPECT_EQ(popover->objectName(), "model-picker");
  ModelPickerView* view = button->view();
  EXPECT_EQ(view->size(), QSize(700, 400));
  // Five rows, the selected default checked, "More models" for the rest.
  for (int i = 0; i < 5; ++i)
    EXPECT_NE(f.find(view, ("model-row-" + std::to_string(i)).c_str()), nullptr) << i;
  EXPECT_EQ(f.find(view, "model-row-5"), nullptr);
  ASSERT_NE(f.find(view, "more-models"), nullptr);
  EXPECT_NE(f.find(f.find(view, "model-row-0"), "model-selected"), nullptr);
  // Shortcuts count from one and object names from zero: Ctrl+1 belongs to model-row-0, and the
  // Ctrl+2 pressed further down picks model-row-1, "o3".
  EXPECT_EQ(f.find<QLabel>(f.find(view, "model-row-0"), "model-key-hint")->text(), "Ctrl+1");
  // Three effort options for the highlighted default: Auto checked.
  EXPECT_NE(f.find(view, "effort-2"), nullptr);
  // Options follow "Auto" in the model's order: effort-1 is "low" and effort-2 is "high", which is
  // why the click below stores "high".
  EXPECT_TRUE(f.find(view, "effort-0")->property("marked").toBool());
  testing::save_shot(popover, "model-picker-list-efforts");

  // An effort pick writes the new-chat defaults and closes the popover.
  QTest::mouseClick(f.find(view, "effort-2"), Qt::LeftButton);
  // The agent and model were just implied by the defaults until now. The effort pick writes them
  // along with the effort, in a single save.
  EXPECT_EQ(f.state.store.prefs.agent, "codex");
  EXPECT_EQ(f.state.store.prefs.model, "gpt-5");
  EXPECT_EQ(f.state.store.prefs.effort, "high");
  EXPECT_EQ(f.saves, 1);
  EXPECT_FALSE(button->model_picker_open());
  EXPECT_FALSE(popover->isVisible());
  EXPECT_EQ(effort->text(), "High");

  // A row without efforts closes at once; the key context picks by number.
  KeyDispatcher keys;
  model_picker_register_keys(keys);
  keys.install_on_application();
  button->set_model_picker_open(true);
  // The shortcut is sent to the search field, so the test waits until the reopened popover has
  // given it the focus.
  ASSERT_TRUE(testing::ui_eventually([&] { return view->search()->hasFocus(); }));
  QTest::keyClick(view->search(), Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(f.state.store.prefs.model, "o3");
  EXPECT_EQ(f.state.store.prefs.effort, "high") << "a model pick leaves the effort";
  EXPECT_FALSE(button->model_picker_open());
  // Ctrl+6 with five rows does nothing.
  button->set_model_picker_open(true);
  ASSERT_TRUE(testing::ui_eventually([&] { return view->search()->hasFocus(); }));
  QTest::keyClick(view->search(), Qt::Key_6, Qt::ControlModifier);
  EXPECT_TRUE(button->model_picker_open());
  EXPECT_EQ(f.state.store.prefs.model, "o3");
  // The star of a row toggles the favourite, the popover stays open.
  auto* star = f.find<QToolButton>(view, "favorite-1");
  ASSERT_NE(star, nullptr);
  star->click();
  // A favourite is stored as a pair of agent and model. The star used is that of row 1, so the
  // pair holds "o3".
  EXPECT_EQ(f.state.store.prefs.favorites, (std::vector<core::Favorite>{{"codex", "o3"}}));
  EXPECT_TRUE(button->model_picker_open());
}

// The label of the shown thread's choice: a model the agent's list does not
// hold is named by its id (the agent runs that one, not its default); with
// no model chosen, the agent's default (current) model.
TEST(ComposerPickers, TheLabelNamesTheModelTheThreadRuns) {
  testing::OffscreenApp app;
  ComposerFixture f;
  // Thread 1 names a model that the list answered below does not contain; thread 2 names none.
  for (auto [id, model] : {std::pair<uint64_t, std::optional<std::string>>{1, "gpt-4-legacy"}, {2, std::nullopt}}) {
    core::Thread t;
    t.id = id;
    t.title = "thread";
    t.agent = "codex";
    t.model = model;
    f.state.store.threads.push_back(t);
  }
  f.w.show();
  f.refresh(1);
  AgentPickerButton* button = f.w.agent_picker();
  auto* label = f.find<QLabel>(button, "agent-picker-label");
  ASSERT_NE(label, nullptr);
  ASSERT_FALSE(f.listings.empty());
  // The default stands second in the list, so the label of thread 2 cannot come from merely taking
  // the first model.
  ASSERT_TRUE(f.answer("codex", std::vector<zorbel::ModelInfo>{model("o3"), model("gpt-5", {}, true)}));
  EXPECT_EQ(label->text(), "gpt-4-legacy");
  // No second answer is given: the list already received for the agent serves the other thread as
  // well.
  f.refresh(2);
  EXPECT_EQ(label->text(), "gpt-5");
}

TEST(ComposerPickers, RunningHidesThePopoverAndItComesBack) {
  testing::OffscreenApp app;
  ComposerFixture f;
  core::Thread t;
  t.id = 5;
  t.agent = "codex";
  f.state.store.threads.push_back(t);
  ASSERT_TRUE(testing::OffscreenApp::focus(&f.w, f.w.input()));
  f.refresh(5);
  AgentPickerButton* button = f.w.agent_picker();
  button->set_model_picker_open(true);
  ASSERT_TRUE(testing::ui_eventually([&] { return button->popover()->isVisible(); }));
  // The refresh() that follows has no argument and so stays on thread 5, which is now running.
  f.state.running.insert(5);
  f.refresh();
  EXPECT_FALSE(button->isEnabled());
  EXPECT_FALSE(button->popover()->isVisible());
  // Being open and being visible are separate states here. The picker remembers that it was open
  // while the run hides its popover, and that is what brings it back without a click once the run
  // ends.
  EXPECT_TRUE(button->model_picker_open());
  f.state.running.erase(5);
  f.refresh();
  EXPECT_TRUE(button->isEnabled());
  EXPECT_TRUE(testing::ui_eventually([&] { return button->popover()->isVisible(); }));
  // The thread's own choice is written, not the defaults.
  ASSERT_TRUE(f.answer("codex", std::vector<zorbel::ModelInfo>{model("gpt-5")}));
  // This model has no efforts, so picking its row is a complete choice. With a thread shown it
  // goes to that thread, and the defaults for new chats stay unset.
  f.w.picker().pick_index(0);
  EXPECT_EQ(f.state.store.threads.front().model, "gpt-5");
  EXPECT_EQ(f.state.store.prefs.model, std::nullopt);
}

TEST(ComposerPickers, ErrorBlockOffersSignInAndReload) {
  testing::OffscreenApp app;
  ComposerFixture f;
  ASSERT_TRUE(testing::OffscreenApp::focus(&f.w, f.w.input()));
  f.refresh();
  AgentPickerButton* button = f.w.agent_picker();
  button->set_model_picker_open(true);
  // The 401 in the text is what turns the block into a sign-in offer; "connection refused" further
  // down gets a plain terminal button. The markup is there because a QLabel left to detect its
  // format would render it as bold text instead of showing it literally.
  ASSERT_TRUE(f.answer("codex", base::Error("<b>HTTP 401</b> Unauthorized")));
  ModelPickerView* view = button->view();
  auto* text = f.find<QLabel>(view, "model-list-error-text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->textFormat(), Qt::PlainText);
  EXPECT_EQ(text->text(), "<b>HTTP 401</b> Unauthorized");
  EXPECT_EQ(f.find<QLabel>(view, "model-sign-in-hint")->text(), "Sign in to Codex in the terminal, then reload.");
  auto* sign_in = f.find<QPushButton>(view, "model-sign-in");
  EXPECT_EQ(sign_in->text(), "Sign in in terminal");
  testing::save_shot(button->popover(), "model-picker-error");
  QSignalSpy terminals(&f.w, &ComposerWidget::open_terminal);
  sign_in->click();
  ASSERT_EQ(terminals.count(), 1);
  EXPECT_EQ(terminals.at(0).at(0).toString(), "");
  // The program path and the argument are quoted separately, so a path with spaces would still
  // reach the shell as one word. The path is the one the fixture gave for the agent.
  EXPECT_EQ(terminals.at(0).at(1).toString(), "'/usr/bin/codex' 'login'");
  EXPECT_FALSE(button->model_picker_open());
  // "Reload" lists again; a spinner meanwhile.
  button->set_model_picker_open(true);
  ASSERT_TRUE(f.answer("codex", base::Error("connection refused")));
  EXPECT_EQ(f.find<QPushButton>(view, "model-sign-in")->text(), "Open in terminal");
  // Counting from here keeps the check independent of how many listings the earlier steps asked
  // for.
  const size_t before = f.listings.size();
  f.find<QPushButton>(view, "model-reload")->click();
  EXPECT_EQ(f.listings.size(), before + 1);
  EXPECT_NE(f.find(view, "model-list-loading"), nullptr);
}

TEST(ComposerPickers, ContextRowOfANewChat) {
  testing::OffscreenApp app;
  ComposerFixture f;
  // This thread plays two parts. Its worktree lies in the new chat's project and so fills the
  // worktree menu, and later the thread itself is shown as one on an offline device.
  core::Thread t;
  t.id = 9;
  t.agent = "codex";
  t.project = "/src/api";
  core::Worktree w;
  w.id = "wt_a";
  w.repo = "/src/api";
  w.path = "/wt/a";
  w.branch = "mirvane/fix-login-4f2a9c";
  t.worktree = w;
  t.machine = "far";
  t.machine_name = "Far Box";
  f.state.store.threads.push_back(t);
  f.w.show();
  core::ProjectGit git;
  git.repo = "/src/api";
  git.branch = "main";
  git.branches = {"main", "dev"};
  // The reader's answer, whenever it lands, is the same facts.
  f.w.set_git_reader([git](const std::optional<std::string>&, const std::filesystem::path&) { return NewChatGit(git); });
  f.w.set_folder(std::filesystem::path("/src/api"));
  // Setting the facts directly makes the row complete at once, without waiting for the reader.
  f.w.set_git_facts(git);
  f.refresh();
  ContextRowView* row = f.w.context_row();
  auto* workspace = f.find<QToolButton>(row, "workspace-picker");
  EXPECT_TRUE(workspace->isVisible());
  EXPECT_EQ(workspace->text(), "Current folder");
  EXPECT_TRUE(f.find(row, "branch-picker")->isVisible());
  EXPECT_FALSE(f.find(row, "branch")->isVisible());
  EXPECT_FALSE(f.find(row, "machine")->isVisible());
  // Choosing the worktree from its menu: its branch, shown as a chip.
  QSignalSpy changes(&f.w, &ComposerWidget::choices_changed);
  QMenu* menu = workspace->menu();
  // Emitting the signal by hand lets the menu be filled without putting a popup on the screen.
  Q_EMIT menu->aboutToShow();
  // Items 0 and 1 are "Current folder" and "New worktree", so item 2 is the first worktree.
  QAction* item = menu->findChild<QAction*>("worktree-item-2");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), "fix-login-4f2a9c");
  item->trigger();
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(workspace->text(), "fix-login-4f2a9c");
  EXPECT_TRUE(f.find(row, "branch")->isVisible());
  f.w.resize(560, f.w.sizeHint().height());
  testing::save_shot(&f.w, "composer-new-chat");
  core::Thread made;
  made.id = 10;
  // The row's choice reaches the thread through this call: `made` starts without a worktree and
  // takes over the chosen one.
  f.w.apply_new_chat(made);
  ASSERT_TRUE(made.worktree);
  EXPECT_EQ(made.worktree->id, "wt_a");
  // A shown thread on an offline device: only its chip.
  f.refresh(9);
  // `reach` is empty in this test, so "far" counts as offline, and its name comes from the
  // thread's own machine_name.
  EXPECT_TRUE(f.find(row, "machine")->isVisible());
  EXPECT_EQ(f.find<QToolButton>(row, "machine")->text(), "Far Box · offline");
  EXPECT_FALSE(workspace->isVisible());
  EXPECT_FALSE(f.find(row, "project-picker")->isVisible());
}

// A new chat in a folder of another device: its git facts are asked there,
// and only the answer for the folder shown now is kept.
TEST(ComposerPickers, ContextRowOfADevicesFolder) {
  testing::OffscreenApp app;
  ComposerFixture f;
  // What the reader was asked, from the blocking pool.
  struct Asked {
    // Guards `calls`, which the reader fills on pool threads while the test reads it on the UI
    // thread. `release` is atomic instead, so that the waiting reader can poll it without the
    // lock.
    std::mutex mu;
    std::vector<std::pair<std::optional<std::string>, std::filesystem::path>> calls;
    std::atomic<bool> release{false};
  };
  // The reader holds its own reference, so the record lives as long as a call that may still be
  // running on the pool.
  auto asked = std::make_shared<Asked>();
  f.w.set_git_reader([asked](const std::optional<std::string>& device, const std::filesystem::path& folder) {
    {
      // The lock ends with this block, before the wait below. Held through the wait, it would stop
      // the second call from being recorded and the test from looking at the calls.
      std::lock_guard lock(asked->mu);
      asked->calls.emplace_back(device, folder);
    }
    core::ProjectGit git;
    git.repo = folder.string();
    if (folder == "/far/old") {
      // The earlier folder's answer comes last.
      while (!asked->release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      git.branch = "stale";
      git.branches = {"stale"};
      return NewChatGit(git);
    }
    git.branch = "trunk";
    git.branches = {"trunk", "release"};
    return NewChatGit(git);
  });
  f.w.show();
  f.refresh();
  // Two folders are set in a row, so the read for the first is still held back when the second is
  // asked for.
  f.w.set_folder(std::filesystem::path("/far/old"), std::string("far"));
  f.w.set_folder(std::filesystem::path("/far/api"), std::string("far"));
  ContextRowView* row = f.w.context_row();
  auto* branch = f.find<QToolButton>(row, "branch-picker");
  // The picker appears while the first read is still waiting, so what it shows can come from the
  // second folder alone.
  ASSERT_TRUE(testing::ui_eventually([&] { return branch->isVisible(); }));
  EXPECT_EQ(branch->text(), "trunk");
  asked->release.store(true);
  ASSERT_TRUE(testing::ui_eventually([&] {
    std::lock_guard lock(asked->mu);
    return asked->calls.size() == 2;
  }));
  {
    std::lock_guard lock(asked->mu);
    for (const auto& [device, folder] : asked->calls) EXPECT_EQ(device, std::optional<std::string>("far"));
  }
  // The slow answer for the folder left behind changes nothing.
  QTest::qWait(200);
  // That nothing changes cannot be polled for, so the wait above gives the late answer time to
  // land: 200 ms against the 5 ms steps in which the reader checks `release`.
  EXPECT_EQ(branch->text(), "trunk");
  QMenu* menu = branch->menu();
  ASSERT_NE(menu, nullptr);
  Q_EMIT menu->aboutToShow();
  QStringList items;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) items << a->text();
  EXPECT_TRUE(items.contains("release")) << items.join("|").toStdString();
  EXPECT_FALSE(items.contains("stale")) << items.join("|").toStdString();
}

// The context row follows its folder: read at once, then again a period
// after each answer. A failed read keeps what shows, a none clears it; on
// an SSH server without the core service only the branch is known.
TEST(ComposerPickers, TheContextRowRereadsItsFolder) {
  testing::OffscreenApp app;
  ComposerFixture f;
  // A queue of prepared answers, consumed one for each read. The reader takes them on a pool
  // thread while the test adds to them, hence the mutex.
  struct Answers {
    std::mutex mu;
    std::deque<NewChatGitFetch> next;
    int calls = 0;
  };
  auto answers = std::make_shared<Answers>();
  f.w.set_git_reader([answers](const std::optional<std::string>&, const std::filesystem::path&) {
    std::lock_guard lock(answers->mu);
    ++answers->calls;
    // An unplanned read finds the queue empty and fails, which leaves the row as it is instead of
    // changing what the test is about to check.
    if (answers->next.empty()) return NewChatGitFetch::failed();
    NewChatGitFetch a = std::move(answers->next.front());
    answers->next.pop_front();
    return a;
  });
  auto push = [&](NewChatGitFetch a) {
    std::lock_guard lock(answers->mu);
    answers->next.push_back(std::move(a));
  };
  auto calls = [&] {
    std::lock_guard lock(answers->mu);
    return answers->calls;
  };
  auto facts = [](const char* branch) {
    core::ProjectGit git;
    git.repo = "/src/api";
    git.branch = branch;
    git.branches = {"main", "feature"};
    return NewChatGitFetch(NewChatGit(git));
  };
  // A branch alone, without repository or branch list, is what makes the row show a chip and no
  // picker. Passing std::nullopt gives an answer of kind none, which hides the chip.
  auto shell = [](std::optional<std::string> branch) {
    NewChatGitFetch a;
    a.shell = true;
    a.kind = branch ? NewChatGitFetch::Kind::facts : NewChatGitFetch::Kind::none;
    a.branch = std::move(branch);
    return a;
  };
  auto* timer = f.w.findChild<QTimer*>("composer-git-timer");
  ASSERT_NE(timer, nullptr);
  // The period runs out now; the read is done once its answer is in and
  // the next one is due.
  auto reread = [&](NewChatGitFetch a) {
    // The answer has to be queued before the timer starts, or the read could find the queue empty
    // and fail.
    push(std::move(a));
    const int before = calls();
    timer->start(0);
    // The count alone is not enough, as the reader raises it on its own thread before the answer
    // has reached the row. The timer running again marks that the answer was handled.
    ASSERT_TRUE(testing::ui_eventually([&] { return calls() == before + 1 && timer->isActive(); }));
    // start(0) above also set the interval to 0, so 5000 here proves that the composer restarted
    // the timer with its own period.
    EXPECT_EQ(timer->interval(), 5000);
  };
  f.w.show();
  f.refresh();
  // Queued ahead of set_folder, which reads at once and takes this answer.
  push(facts("main"));
  f.w.set_folder(std::filesystem::path("/src/api"));
  ContextRowView* row = f.w.context_row();
  auto* picker = f.find<QToolButton>(row, "branch-picker");
  auto* chip = f.find<QToolButton>(row, "branch");
  ASSERT_TRUE(testing::ui_eventually([&] { return picker->isVisible() && timer->isActive(); }));
  EXPECT_EQ(picker->text(), "main");
  EXPECT_EQ(timer->interval(), 5000);
  reread(NewChatGitFetch::failed());
  EXPECT_TRUE(picker->isVisible());
  EXPECT_EQ(picker->text(), "main");
  // `git switch feature` in the folder.
  reread(facts("feature"));
  EXPECT_EQ(picker->text(), "feature");
  reread(NewChatGit());
  EXPECT_FALSE(picker->isVisible());
  EXPECT_FALSE(chip->isVisible());

  push(shell("dev"));
  f.w.set_folder(std::filesystem::path("/srv/app"), std::string("ssh:box"));
  ASSERT_TRUE(testing::ui_eventually([&] { return chip->isVisible(); }));
  EXPECT_EQ(chip->text(), "dev");
  EXPECT_FALSE(picker->isVisible());
  reread(NewChatGitFetch::failed());
  EXPECT_EQ(chip->text(), "dev");
  // "HEAD" is the name git itself reports in place of a branch when none is checked out.
  reread(shell("HEAD"));
  EXPECT_EQ(chip->text(), "Detached HEAD");
  reread(shell(std::nullopt));
  EXPECT_FALSE(chip->isVisible());
}

TEST(ComposerPickers, MentionsInAGroupChat) {
  testing::OffscreenApp app;
  ComposerFixture f;
  for (const auto& [id, name] : {std::pair<const char*, const char*>{"b1", "Alice"}, {"b2", "Bob"}, {"b3", "Sal"}}) {
    core::Bot bot;
    bot.id = id;
    bot.name = name;
    f.state.store.bots.push_back(core::record_value(bot));
  }
  core::Thread group;
  group.id = 20;
  group.group = core::Chat{};
  // "missing" has no bot record, so the four ids give three bots, and with "Everyone" the list has
  // four entries.
  base::codec::Value bots = base::codec::Value::array();
  for (const char* id : {"b1", "missing", "b2", "b3"}) bots.push_back(base::codec::Value(id));
  group.group->object().set("bots", std::move(bots));
  f.state.store.threads.push_back(group);
  ASSERT_TRUE(testing::OffscreenApp::focus(&f.w, f.w.input()));
  f.refresh(20);
  QSignalSpy submits(&f.w, &ComposerWidget::submit);
  MentionListView* list = f.w.mention_list();

  QTest::keyClicks(f.w.input(), "hi @");
  ASSERT_TRUE(list->isVisible());
  ASSERT_EQ(list->entries().size(), 4u);
  EXPECT_EQ(list->entries()[0].label, "Everyone");
  // Each row shows its 20 px picture: the at-sign badge, a bot's avatar
  // disc in the colour of its id.
  for (int i = 0; i < 3; ++i) {
    auto* row = list->findChild<QPushButton*>(QString("mention-%1").arg(i));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->icon().isNull()) << i;
    EXPECT_EQ(row->iconSize(), QSize(20, 20));
  }
  // The expected disc colour depends on the theme, so the test reads it from the palette: a window
  // lightness below 128, half of the 0 to 255 range, counts as dark.
  const bool dark = list->palette().color(QPalette::Window).lightness() < 128;
  const QImage alice = list->findChild<QPushButton*>("mention-1")->icon().pixmap(QSize(20, 20), 1.0).toImage();
  // (10, 10) is the middle of the 20 px picture; the pixmap is asked for at ratio 1.0 so that
  // coordinates are pixels on a high-density screen too.
  EXPECT_EQ(alice.pixelColor(10, 10).rgb(), avatar_disc_color("b1", dark).rgb());
  const QImage bob = list->findChild<QPushButton*>("mention-2")->icon().pixmap(QSize(20, 20), 1.0).toImage();
  EXPECT_EQ(bob.pixelColor(10, 10).rgb(), avatar_disc_color("b2", dark).rgb());
  testing::save_shot(&f.w, "composer-mentions");
  QTest::keyClicks(f.w.input(), "al");
  // The text matches inside a name as well as at its start, so "al" keeps Sal and drops Bob.
  ASSERT_EQ(list->entries().size(), 3u);  // everyone, Alice, Sal
  QTest::keyClick(f.w.input(), Qt::Key_Down);
  EXPECT_TRUE(list->findChild<QPushButton*>("mention-1")->property("highlighted").toBool());
  QTest::keyClick(f.w.input(), Qt::Key_Return);
  // The pick replaces the typed "@al" and adds a space. Enter was used up by the list, so nothing
  // has been submitted.
  EXPECT_EQ(f.w.input()->toPlainText(), "hi @Alice ");
  EXPECT_EQ(submits.count(), 0);
  EXPECT_FALSE(list->isVisible());

  // Escape hides the list until the text changes again.
  QTest::keyClicks(f.w.input(), "@b");
  ASSERT_TRUE(list->isVisible());
  QTest::keyClick(f.w.input(), Qt::Key_Escape);
  EXPECT_FALSE(list->isVisible());
  QTest::keyClicks(f.w.input(), "o");
  ASSERT_TRUE(list->isVisible());
  // A click inserts too.
  list->findChild<QPushButton*>("mention-0")->click();
  // Row 0 is Bob here, not "Everyone": unlike "al", the text "bo" leaves the general entry out of
  // first place.
  EXPECT_EQ(f.w.input()->toPlainText(), "hi @Alice @Bob ");

  // No match: no list, and Enter sends.
  QTest::keyClicks(f.w.input(), "@zz");
  EXPECT_FALSE(list->isVisible());
  QTest::keyClick(f.w.input(), Qt::Key_Return);
  EXPECT_EQ(submits.count(), 1);
  // An e-mail address opens nothing.
  f.w.input()->clear();
  // The at-sign follows a letter here, whereas in "hi @" it followed a space; that decides whether
  // a mention begins.
  QTest::keyClicks(f.w.input(), "me@al");
  EXPECT_FALSE(list->isVisible());
}

TEST(ComposerPickers, NoMentionsOutsideGroupChats) {
  testing::OffscreenApp app;
  ComposerFixture f;
  ASSERT_TRUE(testing::OffscreenApp::focus(&f.w, f.w.input()));
  f.refresh();
  QTest::keyClicks(f.w.input(), "@");
  EXPECT_FALSE(f.w.mention_list()->isVisible());
}

TEST(ComposerPickers, AHugeSearchBuildsRowsAsTheyAreScrolledTo) {
  testing::OffscreenApp app;
  ComposerFixture f;
  ASSERT_TRUE(testing::OffscreenApp::focus(&f.w, f.w.input()));
  f.refresh();
  AgentPickerButton* button = f.w.agent_picker();
  button->set_model_picker_open(true);
  std::vector<zorbel::ModelInfo> list;
  // The markup in the names serves the last check: a label left to detect its format would drop
  // the tags.
  for (int i = 0; i < 5000; ++i) list.push_back(model("<i>model</i>-" + std::to_string(i)));
  ASSERT_TRUE(f.answer("codex", list));
  ModelPickerView* view = button->view();
  QTest::keyClicks(view->search(), "model");
  EXPECT_EQ(f.w.picker().visible_entries().rows.size(), 5000u);
  // The pattern is anchored at both ends, so it counts the row widgets and not their named
  // children.
  const auto built = [&] { return view->findChildren<QWidget*>(QRegularExpression("^model-row-\\d+$")).size(); };
  EXPECT_LT(built(), 200);
  auto* scroll = view->findChild<QScrollArea*>("model-list");
  ASSERT_TRUE(testing::ui_eventually([&] {
    // The maximum is read again on each try, because it grows as further rows are built; one jump
    // to the end may stop short of row 150.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    return view->findChild<QWidget*>("model-row-150") != nullptr;
  }));
  // Names from the agent are plain text.
  auto* name = view->findChild<QWidget*>("model-row-0")->findChild<QLabel*>("model-name");
  EXPECT_EQ(name->textFormat(), Qt::PlainText);
}

TEST(ComposerPickers, NoEnabledAgentKeepsThePickerClosed) {
  testing::OffscreenApp app;
  ComposerFixture f;
  // The agent is still installed and listed in `state`; being enabled is what it lacks.
  f.state.store.prefs.enabled_agents.clear();
  f.w.show();
  f.refresh();
  EXPECT_FALSE(f.w.agent_picker()->isVisible());
  f.w.set_model_picker_open(true);
  EXPECT_FALSE(f.w.agent_picker()->model_picker_open());
  // Never opened: its popover was never made.
  EXPECT_EQ(f.w.agent_picker()->popover(), nullptr);
  // Elsewhere a refresh alone asks for a model list. Without an enabled agent there is nobody to
  // ask.
  EXPECT_TRUE(f.listings.empty());
}

}  // namespace
}  // namespace mirvane::desktop
