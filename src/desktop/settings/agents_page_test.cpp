/*
 * Drives the agents page offscreen, with a stub for its calls and a plain in-memory state, and
 * checks what it shows and what it changes. A test hands a list of agents to `detected()`, clicks
 * widgets by object name, then reads the widgets, the settings model or the preferences in
 * `state`. Page and model react through the Qt event loop, so events must be processed between an
 * action and a check on widgets; `settle()` does that. Work that takes real time, such as a
 * running command, is polled with `eventually()`.
 */
#include "desktop/settings/agents_page.h"

#include "eventually.h"
#include "offscreen_app.h"
#include "scoped_env.h"
#include "temp_home.h"
#include "shots.h"

#include "desktop/kit/kit_context.h"
#include "desktop/settings/agent_editor_view.h"
#include "desktop/settings/settings_calls_stub.h"

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace mirvane::desktop {
namespace {

// Leaves version, update and install data at their defaults, so a test adds just the fields its
// rows depend on.
AgentInfo agent(std::string id, std::string name, bool available) {
  AgentInfo a;
  a.id = std::move(id);
  a.name = std::move(name);
  a.available = available;
  return a;
}

// The update check answers at once with `checked`.
struct AgentsCalls : SettingsCallsStub {
  std::vector<AgentInfo> checked;
  int checks = 0;
  int reloads = 0;
  // Calls `done` before returning, so the answer is already in the model when the notification
  // that led to the check comes back.
  void agents_checked(const AgentDevice&, std::function<void(base::Result<std::vector<AgentInfo>>)> done) override {
    ++checks;
    done(checked);
  }
  void agents_reload_env(const AgentDevice&, std::function<void(base::Status)> done) override {
    ++reloads;
    done(base::Status());
  }
};

// Members are destroyed in reverse order: the page goes first, then the settings it refers to, and
// `app` last, since widgets need a living application. Keep `app` first and `page` last.
struct Page {
  testing::OffscreenApp app;
  std::shared_ptr<AgentsCalls> calls = std::make_shared<AgentsCalls>();
  Keymap keymap{std::nullopt};
  MirrorState state;
  // Each action sent to the device, as JSON text, in the order sent.
  std::vector<std::string> acts;
  std::vector<std::string> opened;
  int saves = 0;
  std::unique_ptr<Settings> settings;
  std::unique_ptr<AgentsPage> page;

  // `kit`: the application's kit, whose agent pictures the page stores.
  explicit Page(KitContext* kit = nullptr) {
    SettingsDesktop desktop;
    if (kit) {
      // The lambdas hold the bare `kit` pointer, so the caller's kit must outlive this Page.
      desktop.agents.custom_icon = [kit](const std::string& id) { return kit->agent_pictures.custom_path(id); };
      desktop.agents.set_icon = [kit](const std::string& id, const std::optional<std::filesystem::path>& picture) {
        return kit->agent_pictures.set(id, picture, agent_picture_stamp_now());
      };
    }
    // Delayed work becomes a Qt timer, which fires only while events are processed. A test that
    // waits for it has to call `settle()` in its polling loop.
    desktop.after = [](std::chrono::milliseconds d, std::function<void()> fn) {
      QTimer::singleShot(d, qApp, std::move(fn));
    };
    // The model gets a pointer to `state` itself, so a test can both prepare preferences there and
    // read back what the page wrote. These lambdas capture `this`, so a Page must stay where it
    // was built.
    desktop.agents.state = [this] { return &state; };
    desktop.agents.act = [this](base::codec::Value v) { acts.push_back(base::codec::to_json(v).value()); };
    desktop.agents.save = [this] { ++saves; };
    settings = std::make_unique<Settings>(calls, keymap, desktop);
    settings->select_page(SettingsPage::Agents);
    SettingsHooks hooks;
    hooks.open_address = [this](const std::string& a) { opened.push_back(a); };
    hooks.kit = kit;
    page = std::make_unique<AgentsPage>(*settings, hooks, nullptr);
    page->resize(900, 1200);
    page->show();
    settle();
  }
  // Runs three rounds because handling one event can post another. Deferred deletes are sent
  // explicitly, as `processEvents()` does not deliver them outside a running event loop; without
  // this, widgets given to `deleteLater()` would still be found.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // Passes over widgets whose "dropped" property is true, so a live widget of the same name is
  // found instead. A property that was not set reads as false.
  template <class W = QWidget>
  W* find(const QString& name) const {
    for (W* w : page->findChildren<W*>(name))
      if (!w->property("dropped").toBool()) return w;
    return nullptr;
  }
  // A missing label gives a text with its name instead of a null dereference, so the failed
  // comparison says which one was absent.
  QString label(const QString& name) const {
    auto* l = find<QLabel>(name);
    return l ? l->text() : QString("(missing %1)").arg(name);
  }
  // Asks for visibility relative to the page, so a hidden parent between the widget and the page
  // counts as not shown.
  bool shown(const QString& name) const {
    auto* w = find(name);
    return w && w->isVisibleTo(page.get());
  }
  // The assertion leaves only this helper, not the calling test. Qt ignores `click()` on a
  // disabled button, so such a click shows up as a missing effect.
  void click(const QString& name) {
    auto* b = find<QAbstractButton>(name);
    ASSERT_NE(b, nullptr) << name.toStdString();
    b->click();
    settle();
  }
  // The mirror received a detection.
  void detected(std::vector<AgentInfo> agents) {
    // The `std::nullopt` key is the local device. The list is replaced as a whole, and the model
    // learns of it only through `mirror_changed()`.
    state.agents[std::nullopt] = std::move(agents);
    settings->agents().mirror_changed();
    settle();
  }
};

TEST(AgentsPage, RowsShowTheirActionsSwitchesAndTheUpdateCheck) {
  Page p;
  EXPECT_EQ(p.label("agents-status"), "Detecting agents…");
  // Opening the page asks for exactly one detection; until it arrives there is nothing to retry or
  // add to, so both buttons are off.
  EXPECT_EQ(p.acts, (std::vector<std::string>{R"({"Detect":null})"}));
  EXPECT_FALSE(p.find<QPushButton>("agents-retry")->isEnabled());
  EXPECT_FALSE(p.find<QPushButton>("agent-add")->isEnabled());

  AgentInfo claude = agent("claude", "Claude Code", true);
  claude.version = "1.0.0";
  AgentInfo codex = agent("codex", "Codex", false);
  codex.install = zorbel::InstallInfo{};
  codex.install->install_command = "npm i -g @openai/codex";
  codex.install->guide = "https://example.com/guide";
  AgentInfo mine = agent("zz-custom", "Mine", false);
  mine.install = zorbel::InstallInfo{};
  mine.install->guide = "file:///etc/passwd";
  // Copied before the install data is added, this is the check's version of the same agent. Only
  // it carries `latest_version`, so "Update to 2.0.0" below proves that the check's answer reached
  // the row.
  AgentInfo newer = claude;
  newer.update = "npm i -g claude@2";
  newer.latest_version = "2.0.0";
  newer.install = zorbel::InstallInfo{};
  newer.install->update_command = "npm i -g claude@2";
  claude.install = newer.install;
  p.calls->checked = {newer, codex};
  p.state.store.prefs.enabled_agents = {"claude"};
  // Passed as codex, claude, zz-custom; the rows come out as zz-custom 0, claude 1, codex 2. One
  // of the three is available, hence the count of 1.
  p.detected({codex, claude, mine});

  // Custom first, then installed built-in, then the others.
  EXPECT_EQ(p.label("agents-status"), "Detected 1 agents");
  EXPECT_EQ(p.calls->checks, 1);
  ASSERT_NE(p.find<QPushButton>("agent-operation-1"), nullptr);
  EXPECT_EQ(p.find<QPushButton>("agent-operation-1")->text(), "Update to 2.0.0");
  EXPECT_EQ(p.find<QPushButton>("agent-operation-2")->text(), "Install");
  // This agent has both an install command and a guide, and the row offers just the install.
  EXPECT_EQ(p.find<QPushButton>("agent-guide-2"), nullptr);
  // The custom agent's guide is not a web address: nothing opens.
  p.click("agent-guide-0");
  EXPECT_TRUE(p.opened.empty());

  auto* on = p.find<QCheckBox>("enable-agent-local-claude");
  auto* off = p.find<QCheckBox>("enable-agent-local-codex");
  ASSERT_NE(on, nullptr);
  ASSERT_NE(off, nullptr);
  EXPECT_TRUE(on->isChecked());
  EXPECT_FALSE(off->isEnabled());
  on->click();
  p.settle();
  EXPECT_TRUE(p.state.store.prefs.enabled_agents.empty());
  EXPECT_EQ(p.saves, 1);
  // Looked up again rather than read through `on`, so the check holds even if the change rebuilt
  // the row.
  EXPECT_FALSE(p.find<QCheckBox>("enable-agent-local-claude")->isChecked());
}

TEST(AgentsPage, TheEditorKeepsItsFormWhileTypingAndNewAgentsOpenAboveTheRows) {
  Page p;
  p.detected({agent("claude", "Claude Code", true), agent("zz-mine", "Mine", true)});
  // The custom agent comes first.
  p.click("edit-agent-0");
  ASSERT_TRUE(p.shown("agent-editor"));
  // Only the row being edited loses its button; another agent can still be opened, or a new one
  // added.
  EXPECT_FALSE(p.find<QPushButton>("edit-agent-0")->isEnabled());
  EXPECT_TRUE(p.find<QPushButton>("edit-agent-1")->isEnabled());
  EXPECT_TRUE(p.find<QPushButton>("agent-add")->isEnabled());
  auto* args = p.find<QPlainTextEdit>("agent-args");
  ASSERT_NE(args, nullptr);
  args->setPlainText("--fast");
  p.settle();
  // Compares pointers: the field must be the same widget after typing, since a rebuilt one would
  // lose cursor and focus.
  EXPECT_EQ(p.find<QPlainTextEdit>("agent-args"), args);
  EXPECT_EQ(p.settings->agents().editor()->args_input, "--fast");
  EXPECT_EQ(p.find<QLineEdit>("agent-name")->text(), "Mine");
  testing::save_shot(p.page.get(), "settings-agents-editor");
  // Only the arguments changed: kept in the preferences, editor closed.
  p.click("agent-save");
  EXPECT_FALSE(p.settings->agents().editor());
  EXPECT_EQ(p.state.store.prefs.agent_args.at("zz-mine"), (std::vector<std::string>{"--fast"}));
  EXPECT_FALSE(p.shown("agent-editor"));

  p.click("agent-add");
  ASSERT_TRUE(p.shown("agent-editor"));
  EXPECT_TRUE(p.shown("agent-protocol"));
  EXPECT_FALSE(p.find<QPushButton>("agent-add")->isEnabled());
  EXPECT_FALSE(p.find<QPushButton>("agent-test")->isEnabled());
  EXPECT_EQ(p.find<QLineEdit>("agent-name")->text(), "");
  // An empty name is refused with a message and the editor stays open, so Cancel is still needed
  // to close it.
  p.click("agent-save");
  EXPECT_EQ(p.label("agent-error"), "Enter an agent name.");
  p.click("agent-cancel");
  EXPECT_FALSE(p.shown("agent-editor"));
}

TEST(AgentsPage, OpeningSettingsFromAnotherDeviceKeepsAnOpenEditor) {
  Page p;
  p.detected({agent("claude", "Claude Code", true), agent("zz-mine", "Mine", true)});
  p.click("edit-agent-0");
  ASSERT_TRUE(p.shown("agent-editor"));
  auto* args = p.find<QPlainTextEdit>("agent-args");
  ASSERT_NE(args, nullptr);
  args->setPlainText("--fast");
  p.settle();
  // The window opening Settings works on another device.
  p.settings->follow_device(std::string("studio"));
  p.settle();
  // The switch is ignored while the editor is open: the page stays on the local device and the
  // typed arguments survive.
  EXPECT_EQ(p.settings->agents_device(), std::nullopt);
  ASSERT_TRUE(p.shown("agent-editor"));
  EXPECT_EQ(p.find<QPlainTextEdit>("agent-args")->toPlainText(), "--fast");
  // Closed, the next opening takes the page to that device.
  p.click("agent-cancel");
  p.settings->follow_device(std::string("studio"));
  EXPECT_EQ(p.settings->agents_device(), std::optional<std::string>("studio"));
}

// The middle of the icon preview, in the colour it shows.
QColor preview_middle(const Page& p) {
  auto* preview = p.find<QLabel>("agent-icon-preview");
  if (!preview) return {};
  const QImage image = preview->pixmap().toImage();
  // A missing preview or an empty pixmap gives an invalid colour, which equals no real one, so a
  // polling caller simply tries again.
  return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(AgentsPage, TheIconRowStoresAChosenPictureAndGoesBackToTheAgentsOwn) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  // Set before the KitContext is built, so that its pictures are stored under the temporary
  // directory, where the path is checked later.
  env.set("MIRVANE_HOME", (dir.path() / "home").string());
  const std::filesystem::path red = dir.path() / "red.png";
  // One solid colour, so the middle pixel stays red however the picture is scaled.
  QImage square(64, 64, QImage::Format_RGB32);
  square.fill(QColor(255, 0, 0));
  ASSERT_TRUE(square.save(QString::fromStdString(red.string()), "PNG"));
  // Declared before the Page, which keeps a pointer to it, and so destroyed after it.
  KitContext kit;
  Page p(&kit);
  p.detected({agent("claude", "Claude Code", true)});
  p.click("edit-agent-0");
  auto* view = dynamic_cast<AgentEditorView*>(p.find("agent-editor"));
  ASSERT_NE(view, nullptr);
  int asked = 0;
  // Stands in for the file dialog. The first path is not a picture and does not exist on disk; the
  // preview turning red shows that the second was taken.
  view->set_picture_chooser([&](QWidget*) {
    ++asked;
    return std::vector<std::filesystem::path>{dir.path() / "notes.txt", red};
  });
  // No picture of its own yet: only "Choose picture".
  EXPECT_TRUE(p.shown("agent-icon-pick"));
  EXPECT_FALSE(p.shown("agent-icon-reset"));
  EXPECT_NE(preview_middle(p), QColor(255, 0, 0));

  p.click("agent-icon-pick");
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(p.shown("agent-icon-reset"));
  ASSERT_TRUE(testing::eventually([&] {
    p.settle();
    return preview_middle(p) == QColor(255, 0, 0);
  }));
  // Nothing else changed: Save stores the picture and closes the editor.
  p.click("agent-save");
  EXPECT_FALSE(p.settings->agents().editor());
  const auto stored = kit.agent_pictures.custom_path("claude");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->parent_path(), dir.path() / "home" / "agent-icons");
  // The agent's row draws it too.
  ASSERT_TRUE(testing::eventually([&] {
    p.settle();
    auto* icon = p.find<QLabel>("agent-row-icon-0");
    const QImage image = icon ? icon->pixmap().toImage() : QImage();
    return !image.isNull() && image.pixelColor(image.width() / 2, image.height() / 2) == QColor(255, 0, 0);
  }));

  // Opened again it shows that picture and offers "Use its own".
  p.click("edit-agent-0");
  EXPECT_TRUE(p.shown("agent-icon-reset"));
  ASSERT_TRUE(testing::eventually([&] {
    p.settle();
    return preview_middle(p) == QColor(255, 0, 0);
  }));
  // Reset changes the form at once; after Save the stored entry is gone and its file is deleted.
  p.click("agent-icon-reset");
  EXPECT_FALSE(p.shown("agent-icon-reset"));
  EXPECT_NE(preview_middle(p), QColor(255, 0, 0));
  p.click("agent-save");
  EXPECT_EQ(kit.agent_pictures.custom_path("claude"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(*stored));
}

TEST(AgentsPage, AnInstallRunsInTheTerminalAndClosesOnceItSucceeded) {
  Page p;
  AgentInfo codex = agent("codex", "Codex", false);
  codex.install = zorbel::InstallInfo{};
  // The command waits for the test's go.
  const std::filesystem::path go = std::filesystem::temp_directory_path() /
                                   ("agents-page-go-" + std::to_string(::getpid()));
  // A file left by an earlier run with the same process id would let the command end at once,
  // before "Installing…" could be checked.
  std::filesystem::remove(go);
  // Polls every 0.05 s until the file exists, which holds the operation in its running state for
  // as long as the checks need.
  codex.install->install_command = "while [ ! -e '" + go.string() + "' ]; do sleep 0.05; done; echo installed";
  AgentInfo pi = agent("pi", "Pi", false);
  pi.install = zorbel::InstallInfo{};
  pi.install->install_command = "exit 3";
  p.detected({codex, pi});
  p.click("agent-operation-0");
  ASSERT_TRUE(p.settings->agents().operation());
  EXPECT_TRUE(p.shown("agent-operation-panel"));
  // One at a time.
  EXPECT_FALSE(p.find<QPushButton>("agent-operation-1")->isEnabled());
  EXPECT_EQ(p.label("agent-operation-state"), "Installing…");
  testing::save_shot(p.page.get(), "settings-agents-operation");
  { std::ofstream(go.string()).put('\n'); }
  // The panel may already have closed between two polls, so a vanished operation counts as
  // finished too.
  ASSERT_TRUE(testing::eventually([&] {
    p.settle();
    const auto& op = p.settings->agents().operation();
    return !op || op->finished;
  }));
  // Enabled, reloaded, and the panel closes 1.5 s later.
  EXPECT_EQ(p.state.store.prefs.enabled_agents, (std::vector<std::string>{"codex"}));
  EXPECT_EQ(p.calls->reloads, 1);
  ASSERT_TRUE(testing::eventually([&] {
    p.settle();
    return !p.settings->agents().operation();
  }));
  EXPECT_FALSE(p.shown("agent-operation-panel"));
  std::filesystem::remove(go);

  // A failing command stays with "Failed" until closed.
  p.detected({codex, pi});
  p.click("agent-operation-1");
  ASSERT_TRUE(testing::eventually([&] {
    p.settle();
    // Read without a null check, unlike above, because a failed operation is not removed by
    // itself. `exit 3` is the failure here.
    return p.settings->agents().operation()->finished;
  }));
  p.settle();
  EXPECT_EQ(p.label("agent-operation-state"), "Failed");
  p.click("close-agent-operation");
  EXPECT_FALSE(p.settings->agents().operation());
  EXPECT_FALSE(p.shown("agent-operation-panel"));
}

}  // namespace
}  // namespace mirvane::desktop
