/*
 * Builds the editor window and keeps its widgets in step with the session's open files. User
 * actions change the model through the session; the model's changed signal then runs refresh(),
 * which rebuilds tabs, path bar, body and status bar from it. Git facts arrive through a
 * subscription and lead to the same refresh. Steps that would drop edits ask first, and saves
 * finish later through callbacks, which hold a weak token for the window and find files by id,
 * because indexes shift. The widgets must exist before the first set_project(), as it refreshes
 * them.
 */
#include "desktop/editor/editor_window.h"

#include "core/model/i18n/i18n.h"
#include "core/model/threads/labels.h"
#include "core/model/threads/text.h"
#include "desktop/actions/app_actions.h"
#include "desktop/actions/key_combination.h"
#include "desktop/actions/key_dispatcher.h"
#include "desktop/editor/code_editor.h"
#include "desktop/editor/file_language.h"
#include "desktop/editor/remote_tree_source.h"
#include "desktop/editor/syntax_highlighter.h"
#include "desktop/kit/drag_area.h"
#include "desktop/kit/folder_dialog.h"
#include "desktop/kit/kit_context.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/style/window_style.h"
#include "desktop/surfaces/file_tree.h"
#include "desktop/surfaces/views/file_tree_view.h"
#include "desktop/surfaces/views/qt_background.h"
#include "desktop/theme/theme_build.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>

namespace mirvane::desktop {
namespace fs = std::filesystem;
namespace a = actions;
namespace {

// Takes the length from the view, so the text need not end in a zero byte.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString tr_text(std::string_view s) { return qs(core::i18n_translate(s)); }

class MessageBoxPrompts : public EditorPrompts {
 public:
  Unsaved unsaved(QWidget* parent, const std::vector<std::string>& names) override {
    QMessageBox box(parent);
    box.setObjectName("unsaved-prompt");
    box.setIcon(QMessageBox::Warning);
    box.setText(qs(unsaved_question(names)));
    QPushButton* save = box.addButton(tr_text("Save"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(tr_text("Discard"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(tr_text("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    // Leaving the box by Escape counts as the cancel button, so whatever is not a clear Save or
    // Discard keeps the files.
    if (box.clickedButton() == save) return Unsaved::save;
    if (box.clickedButton() == discard) return Unsaved::discard;
    return Unsaved::cancel;
  }
  bool overwrite(QWidget* parent, const std::string& name) override {
    QMessageBox box(parent);
    box.setObjectName("changed-on-disk-prompt");
    box.setIcon(QMessageBox::Warning);
    box.setText(qs(changed_on_disk_question(name)));
    QPushButton* overwrite = box.addButton(tr_text("Overwrite"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(tr_text("Cancel"), QMessageBox::RejectRole);
    // Cancel is the default here, unlike in the unsaved question: pressing Enter without reading
    // must not replace the other writer's content.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == overwrite;
  }
};

// The five rows of the empty state: fixed key texts, translated labels.
// A hint row: its key texts (the second may be absent) and its label.
struct ShortcutRow {
  const char* keys[2];
  const char* label;
};
// A row with one key leaves its second pointer null, which build() tests before adding it to the
// hint.
constexpr ShortcutRow kShortcuts[] = {{{"cmd-o"}, "Open Folder"},
                                      {{"cmd-s"}, "Save"},
                                      {{"cmd-b"}, "Toggle Sidebar"},
                                      {{"cmd-shift-g"}, "Toggle Git Changes"},
                                      {{"cmd-j", "ctrl-`"}, "Toggle Terminal"}};

QColor tone_color(TabTone tone, const QPalette& palette) {
  switch (tone) {
    case TabTone::success: return QColor(0x22, 0x9a, 0x4a);
    case TabTone::danger: return QColor(0xd9, 0x3f, 0x3f);
    case TabTone::warning: return QColor(0xc9, 0x8a, 0x12);
    // Plain leaves the switch and takes the palette's text colour, so these tabs follow the theme
    // while the other three colours are fixed.
    case TabTone::plain: break;
  }
  return palette.color(QPalette::WindowText);
}

// Restores a minimized window first, since raising alone would leave it minimized. The native
// handle exists once the window has been shown, so activation is requested from it last.
void to_front(QWidget* w) {
  if (w->isMinimized()) w->showNormal();
  w->show();
  w->raise();
  w->activateWindow();
  if (QWindow* handle = w->windowHandle()) handle->requestActivate();
}

}  // namespace

std::unique_ptr<EditorPrompts> message_box_prompts() { return std::make_unique<MessageBoxPrompts>(); }

Post qt_ui_post() {
  // Called from a worker thread, this queues the function for the application's thread; called on
  // that thread, it runs the function at once.
  return [](std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f)); };
}

EditorIo default_editor_io() {
  // The members are filled by position: the third carries the files' bytes, the fourth their sizes
  // and folders. Both have the same type, so the compiler would not notice a swap.
  return EditorIo{blocking_pool_runner(), qt_ui_post(), device_zorbel_caller(), device_method_call_default()};
}

// A folder whose display name is app gives the name, a dash and the translated base title; no
// folder or an empty name gives the base title alone.
QString editor_window_title(const std::optional<fs::path>& folder) {
  const QString base = tr_text("Mirvane Editor");
  if (!folder) return base;
  // The project's own name when it has one, else the folder's.
  const std::string name = core::project_display_name(*folder);
  if (name.empty()) return base;
  return qs(name) + QStringLiteral(" \u2014 ") + base;
}

EditorWindow::EditorWindow(EditorWindowSetup setup, FolderLocation location, QWidget* parent)
    : QWidget(parent),
      setup_(std::move(setup)),
      session_(std::make_unique<EditorSession>(setup_.io)),
      prompts_(message_box_prompts()) {
  setObjectName("editor-window");
  // An accepted close also deletes the window, so callbacks that may run later check the alive
  // token before using it.
  setAttribute(Qt::WA_DeleteOnClose);
  set_key_context(this, "Workspace");
  build();
  bind_actions();
  // Connected after build(), because refresh() writes to widgets made there.
  session_->files().changed.connect([this] { refresh(); });
  session_->report_failure = [this](const std::string& text) {
    QMessageBox::warning(this, tr_text("Mirvane Editor"), qs(text));
  };
  session_->ask_overwrite = [this](const std::string& name, std::function<void(bool)> answer) {
    // The box is modal, so the answer is given before this handler returns.
    answer(prompts_->overwrite(this, name));
  };
  resize(1280, 820);
  setMinimumWidth(940);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r(QPoint(0, 0), QSize(1280, 820));
    // Centres the window on the usable part of the screen: with 1920 by 1080 available from the
    // origin, the top left corner lands at 320, 130.
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }
  // Comes last because it loads the trees, subscribes to git and refreshes, which needs the
  // widgets and handlers above.
  set_project(std::move(location));
}

EditorWindow::~EditorWindow() {
  *alive_ = false;
  // The editors go before the session their handlers reach.
  for (auto& [id, editor] : editors_) delete editor;
  editors_.clear();
  // The device tree's view goes before the tree it reads.
  delete remote_tree_view_;
}

// Creates the fixed widgets once: the side area, the tab bar with path bar and body, and the
// status bar. The body is a stack holding the empty page and the message label; sync_editors()
// adds one page per text file later, and refresh() picks the page to show.
void EditorWindow::build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName("workspace-panels");
  outer->addWidget(split, 1);

  // The side area: a top row with the hide-sidebar button and a strip
  // that moves the window, over this computer's or a device's file tree.
  sidebar_ = new QWidget(split);
  sidebar_->setObjectName("editor-sidebar");
  sidebar_layout_ = new QVBoxLayout(sidebar_);
  sidebar_layout_->setContentsMargins(0, 0, 0, 0);
  sidebar_layout_->setSpacing(0);
  auto* top = new QWidget(sidebar_);
  top->setObjectName("sidebar-top-row");
  top->setFixedHeight(36);
  auto* th = new QHBoxLayout(top);
  th->setContentsMargins(8, 4, 8, 0);
  th->setSpacing(4);
  th->setAlignment(Qt::AlignVCenter);
  auto* hide = new QToolButton(top);
  hide->setObjectName("hide-sidebar");
  hide->setAutoRaise(true);
  hide->setFixedSize(28, 28);
  hide->setIconSize(QSize(16, 16));
  // Made on first need and kept, as the device tree's view and the branch icon use the same
  // context.
  if (!kit_) kit_ = std::make_unique<KitContext>();
  hide->setIcon(QIcon(kit_icon_pixmap(kit_->renders, "panel-left", palette().color(QPalette::PlaceholderText), 16,
                                      devicePixelRatioF())));
  hide->setToolTip(qs(replace_key_glyphs(core::i18n_translate_owned("Hide Sidebar (\u2318B)"),
                                         key_text_shown("cmd-b").toStdString())));
  connect(hide, &QToolButton::clicked, this, [this] { toggle_sidebar(); });
  th->addWidget(hide);
  auto* drag = new DragArea(top);
  drag->setObjectName("sidebar-drag");
  drag->setMinimumHeight(28);
  th->addWidget(drag, 1);
  sidebar_layout_->addWidget(top);

  tree_model_ = new QFileSystemModel(this);
  // Keeps the tree from renaming or moving files on disk; it is there to pick them.
  tree_model_->setReadOnly(true);
  tree_ = new QTreeView(sidebar_);
  sidebar_layout_->addWidget(tree_, 1);
  tree_->setObjectName("file-tree");
  tree_->setModel(tree_model_);
  tree_->setHeaderHidden(true);
  // Leaves the name column and hides the others, such as size and date.
  for (int c = 1; c < tree_model_->columnCount(); ++c) tree_->hideColumn(c);
  connect(tree_, &QTreeView::activated, this, [this](const QModelIndex& index) {
    if (tree_model_->isDir(index)) return;
    // The reverse of the conversion used when the root and the current file are handed to the
    // model, so a path goes through the tree and back in the same encoding.
    const QByteArray local = tree_model_->filePath(index).toLocal8Bit();
    open_file(location_.device, fs::path(std::string(local.constData(), static_cast<size_t>(local.size()))));
  });
  // Another device's folder: the side area's file tree, listed there
  // (its view made when a device's folder is first shown).
  remote_tree_ = std::make_unique<FileTree>(qt_surface_background(), remote_tree_source(setup_.io.service_call));
  // Reads the device when a file is picked, not when the handler is connected, so it fits the
  // location shown at that time.
  remote_tree_->open_file.connect([this](const fs::path& path) { open_file(location_.device, path); });

  auto* column = new QWidget(split);
  column->setObjectName("editor-pane");
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  tabs_ = new QTabBar(column);
  tabs_->setObjectName("tab-bar");
  tabs_->setExpanding(false);
  tabs_->setUsesScrollButtons(true);
  tabs_->setDocumentMode(true);
  tabs_->setFixedHeight(34);
  // Without tracking, move events would arrive just while a button is held, and the filter below
  // could not tell which tab is under the pointer.
  tabs_->setMouseTracking(true);
  tabs_->installEventFilter(this);
  connect(tabs_, &QTabBar::currentChanged, this, [this](int i) {
    // The bar also emits this signal while refresh() adds, removes or selects tabs, and gives -1
    // when it becomes empty. Neither is a user's choice, so neither may reach the model.
    if (!refreshing_ && i >= 0) session_->files().select(static_cast<std::size_t>(i));
  });
  col->addWidget(tabs_);
  path_bar_ = new QLabel(column);
  path_bar_->setObjectName("path-bar");
  path_bar_->setFixedHeight(24);
  path_bar_->setContentsMargins(10, 0, 10, 0);
  col->addWidget(path_bar_);
  body_ = new QStackedWidget(column);
  body_->setObjectName("editor-body");
  col->addWidget(body_, 1);

  empty_ = new QWidget(body_);
  empty_->setObjectName("editor-empty");
  auto* ev = new QVBoxLayout(empty_);
  ev->setAlignment(Qt::AlignCenter);
  ev->setSpacing(10);
  auto* title = new QLabel(QStringLiteral("Mirvane"), empty_);
  title->setObjectName("editor-empty-title");
  QFont bold = title->font();
  bold.setWeight(QFont::DemiBold);
  title->setFont(bold);
  title->setAlignment(Qt::AlignCenter);
  ev->addWidget(title);
  open_folder_button_ = new QPushButton(tr_text("Open Folder\u2026"), empty_);
  open_folder_button_->setObjectName("open-folder");
  connect(open_folder_button_, &QPushButton::clicked, this, [this] { open_folder(); });
  ev->addWidget(open_folder_button_, 0, Qt::AlignCenter);
  auto* list = new QWidget(empty_);
  list->setObjectName("shortcut-list");
  auto* lv = new QVBoxLayout(list);
  lv->setContentsMargins(0, 14, 0, 0);
  lv->setSpacing(7);
  int row = 0;
  for (const auto& s : kShortcuts) {
    auto* r = new QWidget(list);
    r->setObjectName(QStringLiteral("shortcut-hint-%1").arg(row++));
    r->setFixedWidth(280);
    auto* rh = new QHBoxLayout(r);
    rh->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(tr_text(s.label), r);
    label->setForegroundRole(QPalette::PlaceholderText);
    rh->addWidget(label);
    rh->addStretch(1);
    QString keys;
    for (const char* k : s.keys)
      if (k) keys += (keys.isEmpty() ? QString() : QStringLiteral(" / ")) + key_text_shown(k);
    rh->addWidget(new QLabel(keys, r));
    lv->addWidget(r);
  }
  ev->addWidget(list, 0, Qt::AlignCenter);
  body_->addWidget(empty_);

  message_ = new QLabel(body_);
  message_->setObjectName("editor-message");
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setForegroundRole(QPalette::PlaceholderText);
  body_->addWidget(message_);
  // Extra width goes to the editor pane, not the side area. The starting sizes add up to the 1280
  // pixels the window opens with.
  split->setStretchFactor(1, 1);
  split->setSizes({260, 1020});

  auto* status = new QWidget(this);
  status->setObjectName("status-bar");
  status->setFixedHeight(26);
  auto* sh = new QHBoxLayout(status);
  sh->setContentsMargins(7, 0, 7, 0);
  sh->setSpacing(10);
  // The branch group: the branch icon, then its name.
  branch_group_ = new QWidget(status);
  branch_group_->setObjectName("status-branch-group");
  auto* bh = new QHBoxLayout(branch_group_);
  bh->setContentsMargins(0, 0, 0, 0);
  bh->setSpacing(4);
  branch_icon_ = new QLabel(branch_group_);
  branch_icon_->setObjectName("status-branch-icon");
  branch_ = new QLabel(branch_group_);
  branch_->setObjectName("status-branch");
  bh->addWidget(branch_icon_);
  bh->addWidget(branch_);
  changed_ = new QLabel(status);
  changed_->setObjectName("status-changed");
  cursor_ = new QLabel(status);
  cursor_->setObjectName("status-cursor");
  language_ = new QLabel(status);
  language_->setObjectName("status-language");
  sh->addWidget(branch_group_);
  sh->addWidget(changed_);
  sh->addStretch(1);
  sh->addWidget(cursor_);
  sh->addWidget(language_);
  outer->addWidget(status);
}

void EditorWindow::bind_actions() {
  add_action_handler(this, a::Save.name, [this] { save_current(); });
  add_action_handler(this, a::CloseTab.name, [this] {
    // Without a current file the action does nothing.
    if (auto i = session_->files().current()) close_tab(*i);
  });
  add_action_handler(this, a::OpenFolder.name, [this] { open_folder(); });
  // This window is already the editor, so the action leads back to the main window.
  add_action_handler(this, a::OpenEditor.name, [this] { raise_main_window(); });
  add_action_handler(this, a::NewThread.name, [this] { new_thread(); });
  add_action_handler(this, a::ToggleSidebar.name, [this] { toggle_sidebar(); });
}

void EditorWindow::toggle_sidebar() { sidebar_->setVisible(!sidebar_->isVisible()); }

bool EditorWindow::has_unsaved() const { return !session_->files().dirty_indexes().empty(); }

void EditorWindow::update_title() { setWindowTitle(editor_window_title(location_.folder)); }

// Replaces the location without asking, so callers must have settled unsaved files before. It
// closes the open files, forgets the old git facts, shows the tree that fits the new location, and
// then subscribes and refreshes. The location is stored first because the title, the trees and the
// subscription are all derived from it.
void EditorWindow::set_project(FolderLocation location) {
  location_ = std::move(location);
  session_->files().clear();
  git_facts_.reset();
  update_title();
  // At most one tree is shown: this one needs a folder and no device, the other a folder and a
  // device. Without a folder both stay hidden.
  const bool local_tree = location_.folder && !location_.device;
  tree_->setVisible(local_tree);
  if (local_tree) {
    const QString root = QString::fromLocal8Bit(location_.folder->c_str());
    tree_->setRootIndex(tree_model_->setRootPath(root));
  }
  const bool remote_tree = location_.folder && location_.device;
  if (remote_tree && !remote_tree_view_) {
    if (!kit_) kit_ = std::make_unique<KitContext>();
    // Takes the main window's theme when there is one, so both windows look alike; otherwise a
    // system theme is built.
    const BuiltTheme* shown = setup_.main_window ? theme_of(setup_.main_window) : nullptr;
    remote_tree_view_ = new FileTreeView(*remote_tree_, *kit_, shown ? *shown : build_theme("system", false, {}));
    remote_tree_view_->setObjectName("remote-file-tree");
    remote_tree_view_->setParent(sidebar_);
    sidebar_layout_->addWidget(remote_tree_view_, 1);
  }
  if (remote_tree_view_) remote_tree_view_->setVisible(remote_tree);
  // A new root drops the listings of the old one, also those still running.
  if (remote_tree) remote_tree_->set_root(location_.device, location_.folder);
  else remote_tree_->set_root(std::nullopt, std::nullopt);
  watch_git();
  refresh();
}

// Asks about unsaved files before the location changes. Cancel returns false and leaves everything
// in place; discard goes straight to set_project().
bool EditorWindow::switch_project(FolderLocation location) {
  const auto dirty = session_->files().dirty_indexes();
  if (!dirty.empty()) {
    switch (prompts_->unsaved(this, names_of(dirty))) {
      case EditorPrompts::Unsaved::cancel: return false;
      case EditorPrompts::Unsaved::discard: break;
      case EditorPrompts::Unsaved::save: {
        std::weak_ptr<bool> alive = alive_;
        // The new location is set when the saves have succeeded; a failed or cancelled one leaves
        // the window where it is.
        save_all(dirty, [this, alive, location](bool saved) mutable {
          if (alive.expired() || !saved) return;
          set_project(std::move(location));
        });
        // True means here that the switch was not cancelled at the question. The saves may still
        // be running, so callers cannot take the new location as shown.
        return true;
      }
    }
  }
  set_project(std::move(location));
  return true;
}

// Drops the old subscription before making a new one, so a window without a folder or git source
// ends up with none.
void EditorWindow::watch_git() {
  git_sub_.reset();
  if (!setup_.git || !location_.folder) return;
  const FolderLocation watched = location_;
  git_sub_ = setup_.git->subscribe(location_.device, *location_.folder, [this, watched](const GitFacts& facts) {
    // Facts for an earlier location would colour the wrong tabs, so they are ignored.
    if (!same_location(watched, location_)) return;
    if (git_facts_ != facts) {
      git_facts_ = facts;
      refresh();
    }
    // Runs even when the facts are equal: a file already marked as modified can change again
    // without altering its git status.
    session_->reload_changed_files();
  });
}

void EditorWindow::open_file(const std::optional<std::string>& device, const fs::path& path) {
  session_->open_file(device, path);
}

void EditorWindow::save_current() {
  if (auto i = session_->files().current()) save_index(*i, {});
}

// Saves the text held by the editor widget, since an edit passes the model just an index and no
// text. An index past the end, or a file without an editor because it is loading or shows a
// message, answers false without a save.
void EditorWindow::save_index(std::size_t index, std::function<void(bool)> done) {
  const auto& files = session_->files().files();
  if (index >= files.size()) {
    if (done) done(false);
    return;
  }
  CodeEditor* editor = editor_of(files[index].id);
  if (!editor) {
    if (done) done(false);
    return;
  }
  session_->save(index, editor->toPlainText().toStdString(), std::move(done));
}

// Saves the given files one after another, each started from the previous one's callback, and
// stops at the first that fails. Success is judged by the whole model at the end: if another file
// has become dirty meanwhile, the result is false even though each listed save worked.
void EditorWindow::save_all(std::vector<std::size_t> indexes, std::function<void(bool)> done) {
  // By id: indexes move while the saves run.
  auto ids = std::make_shared<std::vector<uint64_t>>();
  for (auto i : indexes) ids->push_back(session_->files().files()[i].id);
  auto step = std::make_shared<std::function<void(bool)>>();
  std::weak_ptr<bool> alive = alive_;
  *step = [this, alive, ids, step, done = std::move(done)](bool ok) {
    if (alive.expired()) return;
    if (!ok) {
      *step = nullptr;
      return done(false);
    }
    while (!ids->empty()) {
      // Ids are taken from the end of the list, so the last file is saved first. A file closed in
      // the meantime has no index and is passed over.
      auto i = session_->files().index_of_id(ids->back());
      ids->pop_back();
      if (!i) continue;
      return save_index(*i, [step](bool saved) {
        if (*step) (*step)(saved);
      });
    }
    auto finish = std::move(done);
    *step = nullptr;
    finish(!has_unsaved());
  };
  (*step)(true);
}

std::vector<std::string> EditorWindow::names_of(const std::vector<std::size_t>& indexes) const {
  std::vector<std::string> names;
  for (auto i : indexes) names.push_back(tab_label(session_->files().files()[i].path));
  return names;
}

// Closes a clean file at once and asks about a dirty one. Discard falls through to the close at
// the end; save closes later, from the callback.
void EditorWindow::close_tab(std::size_t index) {
  const auto& files = session_->files().files();
  if (index >= files.size()) return;
  if (files[index].dirty) {
    switch (prompts_->unsaved(this, names_of({index}))) {
      case EditorPrompts::Unsaved::cancel: return;
      case EditorPrompts::Unsaved::discard: break;
      case EditorPrompts::Unsaved::save: {
        // Other tabs may close while the save runs, which would make this index point to a
        // different file; the id stays with its own.
        const uint64_t id = files[index].id;
        std::weak_ptr<bool> alive = alive_;
        save_index(index, [this, alive, id](bool saved) {
          if (alive.expired() || !saved) return;
          // The mark is checked again, so a file that is dirty once its save has ended stays open.
          if (auto i = session_->files().index_of_id(id); i && !session_->files().files()[*i].dirty)
            session_->files().close(*i);
        });
        return;
      }
    }
  }
  session_->files().close(index);
  // The editor that had the focus is gone after the last close, so the window takes it.
  if (!session_->files().current()) setFocus();
}

void EditorWindow::open_folder() {
  // One dialog at a time: asking again brings the open one forward.
  if (dialog_) {
    to_front(dialog_);
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  dialog_ = open_folder_dialog(this, [this, alive](std::filesystem::path folder) {
    if (alive.expired()) return;
    // The dialog picks folders of this computer, hence no device. Going through switch_project()
    // makes the unsaved question apply here too.
    switch_project(FolderLocation{std::nullopt, std::move(folder)});
  });
}

void EditorWindow::raise_main_window() {
  if (setup_.main_window) to_front(setup_.main_window);
}

void EditorWindow::new_thread() {
  if (setup_.main_window) {
    // The window comes forward before the thread is started, so the user sees where it appears.
    to_front(setup_.main_window);
    if (setup_.new_thread) setup_.new_thread();
  }
  update();
}

CodeEditor* EditorWindow::editor_of(uint64_t id) const {
  auto it = editors_.find(id);
  return it == editors_.end() ? nullptr : it->second;
}

CodeEditor* EditorWindow::current_editor() const {
  const OpenFile* f = session_->files().current_file();
  return f ? editor_of(f->id) : nullptr;
}

// Matches the editor widgets to the model in two passes: editors whose file is gone are removed,
// then each file shown as text gets one and takes over newer text. Editors are keyed by id, so one
// stays with its file when indexes move.
void EditorWindow::sync_editors() {
  const auto& files = session_->files().files();
  for (auto it = editors_.begin(); it != editors_.end();) {
    const bool kept = session_->files().index_of_id(it->first).has_value();
    if (kept) {
      ++it;
      continue;
    }
    body_->removeWidget(it->second);
    // The delete waits for the event loop, so a close that started in one of this editor's own
    // events does not destroy it midway.
    it->second->deleteLater();
    // The version goes with the editor; a leftover entry would outlive the widget it describes.
    editor_versions_.erase(it->first);
    it = editors_.erase(it);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const OpenFile& f = files[i];
    if (f.view != OpenFile::View::editor) continue;
    // A new id adds a null pointer here, which is filled just below through the reference.
    CodeEditor*& editor = editors_[f.id];
    if (!editor) {
      editor = new CodeEditor(body_);
      body_->addWidget(editor);
      const uint64_t id = f.id;
      // Holds the id and looks up the index at each edit, because closing an earlier tab moves
      // this file.
      connect(editor, &CodeEditor::edited, this, [this, id] {
        if (auto at = session_->files().index_of_id(id)) session_->files().note_edit(*at);
      });
      connect(editor, &QPlainTextEdit::cursorPositionChanged, this, [this] { refresh_status(); });
    }
    // The text is set when the model has a newer version, not on each refresh, so typing is not
    // overwritten. An unknown id reads as 0: a file at version 1 gets its text and a highlighter,
    // and version 2 later replaces the text alone.
    if (editor_versions_[f.id] != f.text_version) {
      const bool first = editor_versions_[f.id] == 0;
      editor_versions_[f.id] = f.text_version;
      editor->set_text_keeping_cursor(QString::fromStdString(f.text));
      // Highlighting starts from the first text: its parse runs off this thread.
      const std::string_view language = language_for_file_name(f.path);
      if (first && SyntaxHighlighter::has_grammar(language))
        new SyntaxHighlighter(editor, language, setup_.io.runner);
    }
  }
}

// Redraws everything that depends on the model. Tabs are reused by position and get their label,
// tooltip, colour and close button written anew, so closing the first of three removes the last
// tab and relabels the other two. The flag set here keeps the bar's own signals from selecting
// files in the model meanwhile.
void EditorWindow::refresh() {
  refreshing_ = true;
  sync_editors();
  const auto& files = session_->files().files();
  const auto current = session_->files().current();
  const std::map<fs::path, core::GitChange> no_changes;
  const auto& changes = git_facts_ ? git_facts_->changes : no_changes;
  while (tabs_->count() > static_cast<int>(files.size())) tabs_->removeTab(tabs_->count() - 1);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const OpenFile& f = files[i];
    const int t = static_cast<int>(i);
    if (t >= tabs_->count()) tabs_->addTab(QString());
    tabs_->setTabText(t, qs(tab_label(f.path)));
    tabs_->setTabToolTip(t, QString::fromStdString(core::path_lossy(f.path)));
    std::optional<core::GitChange> change;
    // The lookup needs the same path as the git facts use; a file not found there has no change
    // and keeps the plain colour.
    if (auto it = changes.find(f.path); it != changes.end()) change = it->second;
    tabs_->setTabTextColor(t, tone_color(tab_tone(change, f.device.has_value()), palette()));
    auto* close = qobject_cast<QToolButton*>(tabs_->tabButton(t, QTabBar::RightSide));
    if (!close) {
      close = new QToolButton(tabs_);
      close->setAutoRaise(true);
      tabs_->setTabButton(t, QTabBar::RightSide, close);
      connect(close, &QToolButton::clicked, this, [this, close] {
        // Finds its own tab at the time of the click instead of remembering a number.
        for (int k = 0; k < tabs_->count(); ++k)
          if (tabs_->tabButton(k, QTabBar::RightSide) == close) return close_tab(static_cast<std::size_t>(k));
      });
    }
    close->setObjectName(QStringLiteral("close-tab-%1").arg(t));
    close->setProperty("dirty", f.dirty);
    // A dirty file shows a dot in place of the cross. The button still closes the tab, and
    // close_tab() then asks.
    close->setText(f.dirty ? QStringLiteral("\u25CF") : QStringLiteral("\u00D7"));
    close->setToolTip(f.dirty ? QString() : tr_text("Close"));
  }
  tabs_->setVisible(current.has_value());
  if (current) tabs_->setCurrentIndex(static_cast<int>(*current));
  show_close_buttons();
  path_bar_->setVisible(current.has_value());
  if (current) {
    const OpenFile& f = files[*current];
    path_bar_->setText(qs(path_bar_text(f.path, location_.folder)));
    if (CodeEditor* editor = editor_of(f.id)) {
      // Focus and tree selection follow a change of the shown editor, not each refresh; otherwise
      // an edit or a git pass would pull the focus out of the tree.
      const bool switched = body_->currentWidget() != editor;
      body_->setCurrentWidget(editor);
      if (switched) editor->setFocus();
      if (switched && !location_.device && tree_->isVisible()) {
        const QModelIndex idx = tree_model_->index(QString::fromLocal8Bit(f.path.c_str()));
        // The model gives an invalid index for a path it cannot find, and the tree then keeps its
        // selection.
        if (idx.isValid()) tree_->setCurrentIndex(idx), tree_->scrollTo(idx);
      }
    } else {
      // A file without an editor is still loading or cannot be shown as text, so its message takes
      // the editor's place.
      message_->setText(qs(f.message));
      body_->setCurrentWidget(message_);
    }
  } else {
    // The button is offered while no folder is set; with a folder and no open file, the title and
    // the key hints remain.
    open_folder_button_->setVisible(!location_.folder.has_value());
    body_->setCurrentWidget(empty_);
  }
  refreshing_ = false;
  refresh_status();
}

void EditorWindow::show_close_buttons() {
  const auto& files = session_->files().files();
  const auto current = session_->files().current();
  // Stops at the shorter of the two, since the bar and the model can differ in length between
  // refreshes.
  for (int t = 0; t < tabs_->count() && t < static_cast<int>(files.size()); ++t) {
    QWidget* close = tabs_->tabButton(t, QTabBar::RightSide);
    if (!close) continue;
    // A dirty dot always shows; the close icon on the active tab and on the
    // one under the pointer.
    const bool active = current && *current == static_cast<std::size_t>(t);
    close->setVisible(files[static_cast<std::size_t>(t)].dirty || active || t == hovered_tab_);
  }
}

// Follows the pointer over the tab bar to show the close button of the tab below it. Leaving the
// bar gives -1, the same value tabAt() returns beside the tabs. The event is passed on, so the bar
// handles it as usual.
bool EditorWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tabs_) {
    int hovered = hovered_tab_;
    if (event->type() == QEvent::MouseMove)
      hovered = tabs_->tabAt(static_cast<QMouseEvent*>(event)->position().toPoint());
    else if (event->type() == QEvent::Leave)
      hovered = -1;
    // Moves within one tab change nothing, so the buttons are updated when the pointer crosses
    // into another.
    if (hovered != hovered_tab_) {
      hovered_tab_ = hovered;
      show_close_buttons();
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Runs at the end of refresh() and also on each cursor move, so it touches just the status bar and
// leaves tabs and body alone.
void EditorWindow::refresh_status() {
  const bool branch = git_facts_ && git_facts_->branch;
  branch_group_->setVisible(branch);
  if (branch) {
    if (!kit_) kit_ = std::make_unique<KitContext>();
    branch_icon_->setPixmap(kit_icon_pixmap(kit_->renders, "git-branch", branch_->palette().color(QPalette::WindowText),
                                            16, devicePixelRatioF()));
    branch_->setText(qs(*git_facts_->branch));
  }
  // No facts count as no changes; the text is then empty and the label is hidden.
  const std::string changed = changed_count_text(git_facts_ ? git_facts_->changes.size() : 0);
  changed_->setVisible(!changed.empty());
  changed_->setText(qs(changed));
  const OpenFile* f = session_->files().current_file();
  CodeEditor* editor = current_editor();
  cursor_->setVisible(editor != nullptr);
  if (editor) cursor_->setText(qs(cursor_position_text(editor->cursor_row(), editor->cursor_column())));
  // Depends on the file, not on its editor: a file that shows a message has a language but no
  // cursor position.
  language_->setVisible(f != nullptr);
  if (f) language_->setText(qs(language_for_file_name(f->path)));
}

// Lets the window go when nothing is unsaved or the question has already been settled. Cancel
// keeps it open, and discard accepts the close with the edits dropped.
void EditorWindow::closeEvent(QCloseEvent* event) {
  const auto dirty = session_->files().dirty_indexes();
  if (closing_ || dirty.empty()) {
    event->accept();
    return;
  }
  switch (prompts_->unsaved(this, names_of(dirty))) {
    case EditorPrompts::Unsaved::cancel: event->ignore(); return;
    case EditorPrompts::Unsaved::discard:
      closing_ = true;
      event->accept();
      return;
    case EditorPrompts::Unsaved::save: {
      // The saves end after this handler returns, so this close is refused and the window stays
      // until they have succeeded. If one fails, it remains open with its files.
      event->ignore();
      std::weak_ptr<bool> alive = alive_;
      save_all(dirty, [this, alive](bool saved) {
        if (alive.expired() || !saved) return;
        // Set before close(), which comes back into this handler; the flag makes that second pass
        // accept without asking again.
        closing_ = true;
        close();
      });
      return;
    }
  }
}

}  // namespace mirvane::desktop
