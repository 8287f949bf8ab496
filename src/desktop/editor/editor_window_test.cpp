#include "desktop/editor/editor_window.h"

#include "core/model/threads/labels.h"

#include "base/files.h"
#include "desktop/actions/key_dispatcher.h"
#include "desktop/editor/code_editor.h"
#include "desktop/editor/editor_windows.h"
#include "eventually.h"
#include "offscreen_app.h"
#include "shots.h"
#include "temp_home.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <fstream>

namespace mirvane::desktop {
namespace {
namespace fs = std::filesystem;

// Answers the window's questions from a script and records them.
class ScriptedPrompts : public EditorPrompts {
 public:
  struct Log {
    std::vector<std::string> asked;
    Unsaved answer = Unsaved::cancel;
    bool overwrite = false;
  };
  explicit ScriptedPrompts(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  Unsaved unsaved(QWidget*, const std::vector<std::string>& names) override {
    log_->asked.push_back(names.size() == 1 ? names[0] : std::to_string(names.size()) + " files");
    return log_->answer;
  }
  bool overwrite(QWidget*, const std::string& name) override {
    log_->asked.push_back("disk:" + name);
    return log_->overwrite;
  }

 private:
  std::shared_ptr<Log> log_;
};

// Blocking jobs run at once; results come back through the event loop.
EditorIo test_io() { return EditorIo{[](std::function<void()> job) { job(); }, qt_ui_post(), {}}; }

bool pump_until(const std::function<bool()>& done) {
  return testing::eventually([&] {
    QApplication::processEvents();
    return done();
  });
}

QString label(QWidget* w, const char* name) { return w->findChild<QLabel*>(name)->text(); }

struct Fixture {
  testing::OffscreenApp app;
  testing::TempDir dir;
  fs::path folder = dir.path() / "app";
  QWidget main;
  std::shared_ptr<ScriptedPrompts::Log> log = std::make_shared<ScriptedPrompts::Log>();
  int new_threads = 0;
  EditorWindowTracker* tracker = nullptr;

  Fixture() {
    fs::create_directories(folder / "src");
    std::ofstream(folder / "src" / "main.rs") << "fn main() {}\n";
    tracker = &editor_windows_of(&main, [this] {
      return EditorWindowSetup{test_io(), nullptr, &main, [this] { ++new_threads; }};
    });
  }
  EditorWindow* open(const std::optional<fs::path>& f, bool force = false) {
    EditorWindow* w = tracker->open_editor_window(FolderLocation{std::nullopt, f}, force);
    if (w) w->set_prompts(std::make_unique<ScriptedPrompts>(log));
    return w;
  }
};

TEST(EditorWindow, MainRoadOpenEditTypeAndSave) {
  Fixture fx;
  KeyDispatcher keys;
  keys.install_on_application();
  keys.bind(KeyBinding{"save", "ctrl-s", "mirvane::Save", "Workspace"});

  EditorWindow* w = fx.open(fx.folder);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("app \u2014 Mirvane Editor"));
  EXPECT_EQ(w->size(), QSize(1280, 820));
  EXPECT_EQ(w->minimumWidth(), 940);
  // Empty state: with a folder, no "Open Folder…" button, five shortcuts.
  auto* body = w->findChild<QStackedWidget*>("editor-body");
  EXPECT_EQ(body->currentWidget()->objectName(), "editor-empty");
  EXPECT_FALSE(w->findChild<QPushButton*>("open-folder")->isVisible());
  EXPECT_TRUE(w->findChild<QWidget*>("shortcut-hint-4"));
  // The hints name the keys in this platform's words.
  QStringList hints;
  for (int i = 0; i < 5; ++i)
    for (auto* l : w->findChild<QWidget*>(QString("shortcut-hint-%1").arg(i))->findChildren<QLabel*>())
      hints << l->text();
  EXPECT_TRUE(hints.contains("Ctrl+O")) << hints.join("|").toStdString();
  EXPECT_TRUE(hints.contains("Ctrl+J / Ctrl+`")) << hints.join("|").toStdString();
  for (const QString& h : hints)
    for (const char* glyph : {"\u2318", "\u2303", "\u21e7", "\u2325"})
      EXPECT_FALSE(h.contains(QString::fromUtf8(glyph))) << h.toStdString();
  EXPECT_FALSE(w->tab_bar()->isVisible());

  const fs::path file = fx.folder / "src" / "main.rs";
  w->open_file(std::nullopt, file);
  ASSERT_TRUE(pump_until([&] { return w->current_editor() != nullptr; }));
  EXPECT_EQ(w->tab_bar()->count(), 1);
  EXPECT_EQ(w->tab_bar()->tabText(0), "main.rs");
  EXPECT_EQ(label(w, "path-bar"), QStringLiteral("src \u203A main.rs"));
  EXPECT_EQ(label(w, "status-language"), "rust");
  EXPECT_EQ(label(w, "status-cursor"), "Ln 1, Col 1");
  CodeEditor* editor = w->current_editor();
  EXPECT_EQ(editor->toPlainText(), "fn main() {}\n");

  ASSERT_TRUE(testing::OffscreenApp::focus(w, editor));
  QTextCursor c = editor->textCursor();
  c.movePosition(QTextCursor::End);
  editor->setTextCursor(c);
  QTest::keyClicks(editor, "// ");
  editor->insertPlainText(QString::fromUtf8("\xF0\x9F\x98\x80"));  // columns count scalars, not UTF-16 units
  auto* close = w->findChild<QToolButton*>("close-tab-0");
  ASSERT_TRUE(close);
  EXPECT_TRUE(close->property("dirty").toBool());
  EXPECT_EQ(label(w, "status-cursor"), "Ln 2, Col 5");

  QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(pump_until([&] { return !w->findChild<QToolButton*>("close-tab-0")->property("dirty").toBool(); }));
  EXPECT_EQ(*base::read_file(file), "fn main() {}\n// \xF0\x9F\x98\x80");
  EXPECT_TRUE(fx.log->asked.empty());
  w->close();
}

// The side area's top row: the hide-sidebar button (its key in this
// platform's words) and a strip that moves the window. The button hides
// the file tree with its row; the sidebar key brings them back.
TEST(EditorWindow, TheSidebarsTopRowHidesIt) {
  Fixture fx;
  KeyDispatcher keys;
  keys.install_on_application();
  keys.bind(KeyBinding{"toggle-sidebar", "ctrl-b", "mirvane::ToggleSidebar", "Workspace"});
  EditorWindow* w = fx.open(fx.folder);
  ASSERT_TRUE(w);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  auto* hide = w->findChild<QToolButton*>("hide-sidebar");
  auto* drag = w->findChild<QWidget*>("sidebar-drag");
  auto* tree = w->findChild<QWidget*>("file-tree");
  ASSERT_TRUE(hide && drag && tree);
  EXPECT_EQ(hide->size(), QSize(28, 28));
  EXPECT_FALSE(hide->icon().isNull());
  EXPECT_EQ(hide->toolTip(), "Hide Sidebar (Ctrl+B)");
  EXPECT_EQ(w->findChild<QWidget*>("sidebar-top-row")->height(), 36);
  EXPECT_GT(drag->width(), 100);
  EXPECT_TRUE(tree->isVisible());
  // The row sits over the tree.
  EXPECT_LT(hide->mapTo(w, QPoint(0, 0)).y(), tree->mapTo(w, QPoint(0, 0)).y());
  testing::save_shot(w, "editor-sidebar-top-row");

  QTest::mouseClick(hide, Qt::LeftButton);
  EXPECT_FALSE(tree->isVisible());
  EXPECT_FALSE(hide->isVisible());
  w->open_file(std::nullopt, fx.folder / "src" / "main.rs");
  ASSERT_TRUE(pump_until([&] { return w->current_editor() != nullptr; }));
  ASSERT_TRUE(testing::OffscreenApp::focus(w, w->current_editor()));
  QTest::keyClick(w->current_editor(), Qt::Key_B, Qt::ControlModifier);
  EXPECT_TRUE(pump_until([&] { return tree->isVisible() && hide->isVisible(); }));
  w->close();
}

TEST(EditorWindow, DirtyFilesAreNeverDroppedUnasked) {
  Fixture fx;
  EditorWindow* w = fx.open(fx.folder);
  const fs::path file = fx.folder / "src" / "main.rs";
  w->open_file(std::nullopt, file);
  ASSERT_TRUE(pump_until([&] { return w->current_editor() != nullptr; }));
  w->current_editor()->insertPlainText("x");
  ASSERT_TRUE(w->has_unsaved());

  // Closing the tab: Cancel keeps it, Save writes and then closes it.
  fx.log->answer = EditorPrompts::Unsaved::cancel;
  w->close_tab(0);
  EXPECT_EQ(w->tab_bar()->count(), 1);
  // Closing the window: Cancel refuses the close.
  EXPECT_FALSE(w->close());
  EXPECT_TRUE(w->isVisible());
  // Switching the folder: Cancel keeps the folder and the file.
  EXPECT_FALSE(w->switch_project(FolderLocation{std::nullopt, fx.dir.path()}));
  EXPECT_EQ(w->location().folder, fx.folder);
  EXPECT_EQ(fx.log->asked, (std::vector<std::string>{"main.rs", "main.rs", "main.rs"}));

  // OpenEditor from the main window for another folder only raises it.
  EXPECT_EQ(fx.open(fx.dir.path()), w);
  EXPECT_EQ(w->location().folder, fx.folder);
  EXPECT_TRUE(w->has_unsaved());
  // Force opens a second window; the first keeps its file.
  EditorWindow* second = fx.open(fx.dir.path(), true);
  EXPECT_NE(second, w);
  EXPECT_TRUE(w->has_unsaved());
  EXPECT_EQ(fx.tracker->current(), second);

  // A quit asks too; Cancel keeps the dirty window, and so the quit stops.
  second->close();
  EXPECT_FALSE(close_editor_windows());
  EXPECT_TRUE(w->isVisible());

  fx.log->answer = EditorPrompts::Unsaved::save;
  w->close_tab(0);
  ASSERT_TRUE(pump_until([&] { return w->tab_bar()->count() == 0 || !w->tab_bar()->isVisible(); }));
  EXPECT_EQ(*base::read_file(file), "xfn main() {}\n");
  QPointer<EditorWindow> kept = w;
  EXPECT_TRUE(close_editor_windows());
  EXPECT_TRUE(kept.isNull() || !kept->isVisible());
}

TEST(EditorWindow, CleanWindowsSwitchAndClosedWindowsAreReplaced) {
  Fixture fx;
  EditorWindow* w = fx.open(fx.folder);
  w->open_file(std::nullopt, fx.folder / "src" / "main.rs");
  ASSERT_TRUE(pump_until([&] { return w->current_editor() != nullptr; }));
  // The same folder: only to the front, the file stays.
  EXPECT_EQ(fx.open(fx.folder), w);
  EXPECT_EQ(w->tab_bar()->count(), 1);
  // Another folder, nothing dirty: switched, its files closed.
  EXPECT_EQ(fx.open(fx.dir.path()), w);
  EXPECT_EQ(w->location().folder, fx.dir.path());
  EXPECT_EQ(w->session().files().files().size(), 0u);
  // Without a folder: the empty state offers "Open Folder…".
  EXPECT_EQ(fx.open(std::nullopt), w);
  EXPECT_EQ(w->windowTitle(), "Mirvane Editor");
  EXPECT_TRUE(w->findChild<QPushButton*>("open-folder")->isVisible());

  // NewThread in the editor runs the main window's new chat.
  w->new_thread();
  EXPECT_EQ(fx.new_threads, 1);

  QPointer<EditorWindow> gone = w;
  w->close();
  ASSERT_TRUE(pump_until([&] { return gone.isNull(); }));
  EditorWindow* fresh = fx.open(fx.folder);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->size(), QSize(1280, 820));
  fresh->close();
}

TEST(EditorWindow, CloseIconsShowOnTheActiveTabDirtyDotsOnEvery) {
  Fixture fx;
  std::ofstream(fx.folder / "b.txt") << "b";
  EditorWindow* w = fx.open(fx.folder);
  w->open_file(std::nullopt, fx.folder / "src" / "main.rs");
  w->open_file(std::nullopt, fx.folder / "b.txt");
  ASSERT_TRUE(pump_until([&] { return w->session().files().files().size() == 2 && w->current_editor(); }));
  w->show();
  auto close = [&](int i) { return w->findChild<QToolButton*>(QStringLiteral("close-tab-%1").arg(i)); };
  EXPECT_TRUE(close(1)->isVisible());   // active
  EXPECT_FALSE(close(0)->isVisible());  // inactive and clean
  QTest::mouseMove(w->tab_bar(), w->tab_bar()->tabRect(0).center());
  EXPECT_TRUE(close(0)->isVisible());
  w->session().files().note_edit(0);
  QTest::mouseMove(w->tab_bar(), w->tab_bar()->tabRect(1).center());
  EXPECT_TRUE(close(0)->isVisible());  // the dot of an inactive dirty tab
  EXPECT_EQ(close(0)->text(), QStringLiteral("\u25CF"));
  // Clicking the dot closes the tab (after the question).
  fx.log->answer = EditorPrompts::Unsaved::discard;
  close(0)->click();
  EXPECT_EQ(w->session().files().files().size(), 1u);
  EXPECT_EQ(fx.log->asked, std::vector<std::string>{"main.rs"});
  w->close();
}

TEST(EditorWindow, MessagesTakeTheEditorsPlace) {
  Fixture fx;
  std::ofstream(fx.folder / "blob.bin", std::ios::binary) << std::string("a\0b", 3);
  EditorWindow* w = fx.open(fx.folder);
  w->open_file(std::nullopt, fx.folder / "blob.bin");
  ASSERT_TRUE(pump_until([&] { return label(w, "editor-message") == "Binary file is not displayed"; }));
  EXPECT_EQ(w->findChild<QStackedWidget*>("editor-body")->currentWidget()->objectName(), "editor-message");
  EXPECT_FALSE(w->findChild<QLabel*>("status-cursor")->isVisible());
  EXPECT_EQ(label(w, "status-language"), "text");
  w->save_current();  // nothing to save
  QApplication::processEvents();
  EXPECT_TRUE(fx.log->asked.empty());
  w->close();
}

// A folder in a repository shows its branch, behind the branch icon, and
// the number of changed files in the status bar.
TEST(EditorWindow, TheStatusBarShowsTheBranchWithItsIcon) {
  Fixture fx;
  GitScheduler scheduler;
  scheduler.run = [](std::function<GitFacts()> job, std::function<void(GitFacts)> done) { done(job()); };
  scheduler.after = [](std::chrono::milliseconds, std::function<void()>) {};
  GitPollers git(std::move(scheduler), [](const std::optional<std::string>&, const fs::path&) {
    GitFacts facts;
    facts.repo = true;
    facts.branch = "feature/login";
    facts.changes[fs::path("src/main.rs")] = core::GitChange::Modified;
    return facts;
  });
  QWidget main;
  EditorWindowTracker& tracker = editor_windows_of(&main, [&] {
    return EditorWindowSetup{test_io(), &git, &main, [] {}};
  });
  EditorWindow* w = tracker.open_editor_window(FolderLocation{std::nullopt, fx.folder}, false);
  ASSERT_TRUE(w);
  w->set_prompts(std::make_unique<ScriptedPrompts>(fx.log));
  ASSERT_TRUE(pump_until([&] { return label(w, "status-branch") == "feature/login"; }));
  EXPECT_TRUE(w->findChild<QWidget*>("status-branch-group")->isVisible());
  auto* icon = w->findChild<QLabel*>("status-branch-icon");
  ASSERT_TRUE(icon);
  EXPECT_TRUE(icon->isVisible());
  EXPECT_FALSE(icon->pixmap().isNull());
  EXPECT_EQ(icon->pixmap().deviceIndependentSize().toSize(), QSize(16, 16));
  EXPECT_EQ(label(w, "status-changed"), "1 changed");
  testing::save_shot(w, "editor-status-branch");
  w->close();
}

TEST(EditorWindow, TheFolderDialogSwitchesTheFolder) {
  Fixture fx;
  EditorWindow* w = fx.open(std::nullopt);
  w->findChild<QPushButton*>("open-folder")->click();
  QFileDialog* dialog = w->folder_dialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
  EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Open");
  Q_EMIT dialog->filesSelected({QString::fromStdString(fx.folder.string())});
  ASSERT_TRUE(pump_until([&] { return w->location().folder == fx.folder; }));
  EXPECT_EQ(w->windowTitle(), QStringLiteral("app \u2014 Mirvane Editor"));
  w->close();
}

// A project with a name of its own is called by it, as in the main window.
TEST(EditorWindow, TheTitleIsTheProjectsName) {
  Fixture fx;
  core::project_names_replace({{fx.folder.string(), "Shop front"}});
  EditorWindow* w = fx.open(fx.folder);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Shop front \u2014 Mirvane Editor"));
  core::project_names_replace({});
  w->close();
}

}  // namespace
}  // namespace mirvane::desktop
