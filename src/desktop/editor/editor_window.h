// The editor window: one folder (here or on another device) with its file
// tree, the open files as tabs over the path bar and the code editor (or a
// message in its place), the empty state with "Open Folder…" and the
// shortcut list, and the status bar (branch, changed files, cursor,
// language). Unsaved files are never dropped without a question: closing a
// dirty tab, closing the window by any path and switching its folder all
// ask first. UI thread only.
#pragma once

#include "desktop/editor/editor_rules.h"
#include "desktop/editor/editor_session.h"
#include "desktop/panel/git_poller.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>


class QFileSystemModel;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTreeView;
class QVBoxLayout;

namespace mirvane::desktop {

class CodeEditor;
class FileTree;
class FileTreeView;
struct KitContext;

// The questions the window asks; tests answer them without a dialog.
class EditorPrompts {
 public:
  enum class Unsaved { save, discard, cancel };
  virtual ~EditorPrompts() = default;
  // "{name} has unsaved changes." / "{n} files have unsaved changes."
  virtual Unsaved unsaved(QWidget* parent, const std::vector<std::string>& names) = 0;
  // "{name} changed on disk since it was opened.": true writes over it.
  virtual bool overwrite(QWidget* parent, const std::string& name) = 0;
};

// The questions as message boxes.
std::unique_ptr<EditorPrompts> message_box_prompts();

// Posts to the UI thread.
Post qt_ui_post();
// The blocking pool, the UI thread and core's device calls.
EditorIo default_editor_io();

struct EditorWindowSetup {
  EditorIo io;
  GitPollers* git = nullptr;  // none: no git facts, no reloads
  QPointer<QWidget> main_window;
  // The main window's new chat.
  std::function<void()> new_thread;
};

class EditorWindow : public QWidget {
  Q_OBJECT
 public:
  EditorWindow(EditorWindowSetup setup, FolderLocation location, QWidget* parent = nullptr);
  ~EditorWindow() override;

  const FolderLocation& location() const { return location_; }
  bool has_unsaved() const;
  EditorSession& session() { return *session_; }
  void set_prompts(std::unique_ptr<EditorPrompts> prompts) { prompts_ = std::move(prompts); }

  // Shows `location`, its open files closed without a question (callers
  // ask first, or know none is dirty).
  void set_project(FolderLocation location);
  // Asks about unsaved files, then switches; false when the user kept them.
  bool switch_project(FolderLocation location);
  void open_file(const std::optional<std::string>& device, const std::filesystem::path& path);
  void save_current();
  // Closes the tab, asking first when it is dirty.
  void close_tab(std::size_t index);
  // The folder dialog ("Open"); a choice switches the folder.
  void open_folder();
  // The main window to the front.
  void raise_main_window();
  void new_thread();

  CodeEditor* editor_of(uint64_t id) const;
  CodeEditor* current_editor() const;
  QFileDialog* folder_dialog() const { return dialog_; }
  QTabBar* tab_bar() const { return tabs_; }
  // The tree of another device's folder ("remote-file-tree"), listed
  // through the device's service one folder at a time as folders open;
  // the view is none until a device's folder is shown.
  FileTree* remote_tree() const { return remote_tree_.get(); }
  FileTreeView* remote_tree_view() const { return remote_tree_view_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void bind_actions();
  void build();
  // Shows or hides the side area (the top row and the file tree).
  void toggle_sidebar();
  void refresh();
  void refresh_status();
  void sync_editors();
  void show_close_buttons();
  void watch_git();
  // Saves the entries in `indexes` one after another; `done(true)` when
  // every one was saved.
  void save_all(std::vector<std::size_t> indexes, std::function<void(bool)> done);
  void save_index(std::size_t index, std::function<void(bool)> done);
  std::vector<std::string> names_of(const std::vector<std::size_t>& indexes) const;
  void update_title();

  EditorWindowSetup setup_;
  FolderLocation location_;
  std::unique_ptr<EditorSession> session_;
  std::unique_ptr<EditorPrompts> prompts_;
  GitPollers::Subscription git_sub_;
  std::optional<GitFacts> git_facts_;
  std::map<uint64_t, CodeEditor*> editors_;
  std::map<uint64_t, uint64_t> editor_versions_;
  bool closing_ = false;
  bool refreshing_ = false;
  // The tab under the pointer: its close icon shows while it is there.
  int hovered_tab_ = -1;

  QWidget* sidebar_ = nullptr;
  QVBoxLayout* sidebar_layout_ = nullptr;
  QTreeView* tree_ = nullptr;
  QFileSystemModel* tree_model_ = nullptr;
  // The icons and the linked file tree's pictures; made on first use.
  std::unique_ptr<KitContext> kit_;
  std::unique_ptr<FileTree> remote_tree_;
  FileTreeView* remote_tree_view_ = nullptr;
  QTabBar* tabs_ = nullptr;
  QLabel* path_bar_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QWidget* empty_ = nullptr;
  QPushButton* open_folder_button_ = nullptr;
  QLabel* message_ = nullptr;
  QWidget* branch_group_ = nullptr;
  QLabel* branch_icon_ = nullptr;
  QLabel* branch_ = nullptr;
  QLabel* changed_ = nullptr;
  QLabel* cursor_ = nullptr;
  QLabel* language_ = nullptr;
  QPointer<QFileDialog> dialog_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The window's title: "{folder} — Mirvane Editor", or the translated
// "Mirvane Editor" without a folder.
QString editor_window_title(const std::optional<std::filesystem::path>& folder);

}  // namespace mirvane::desktop
