// The 36 px bar above the conversation: the sidebar toggle, back and
// forward through the visited chats, the chat tab strip of the current
// folder and workspace ("chat-tab-<i>", closed by their "x", the middle
// button or the context menu, renamed in place on a double click; at least
// 120 px each, scrolled sideways with the active tab in view when they do
// not fit) and the new-tab button; in the Terminal section the terminal workspace's tab
// strip stands in their place. Reads the agent panel; every click is a
// panel operation.
#pragma once

#include "desktop/kit/avatar_stack.h"
#include "desktop/kit/inside_corner.h"
#include "desktop/kit/svg_image.h"
#include "desktop/panel/agent_panel.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

namespace mirvane::desktop {

class TabScrollArea;

struct ChatTabLook {
  std::optional<uint64_t> thread;
  std::string title;
  bool busy = false;
  bool active = false;
  bool closable = true;
  // The kind item of the menu ("Rename", "Edit bot…"), empty when none.
  std::string kind_label;
  // A bot's chat shows the bot's avatar, a group chat its members' stack.
  std::optional<StackMember> bot;
  std::optional<std::vector<StackMember>> group;
};

class ChatTab : public QWidget {
 public:
  // `kit` draws bot and group avatars (none: the chat icon instead).
  ChatTab(std::size_t index, SvgRenderCache& icons, KitContext* kit, QWidget* parent);
  // The tab's place in the strip, which its object names carry.
  void set_index(std::size_t index);
  std::size_t index() const { return index_; }
  void show_look(const ChatTabLook& look);
  const ChatTabLook& look() const { return look_; }
  // The inline title editor, while a rename runs.
  QLineEdit* rename_input() const { return rename_; }
  void start_rename();
  void end_rename();
  // Turns the busy tab's loader to `degrees`.
  void spin_to(int degrees);
  // Wide enough for the whole title, within the tab's bounds.
  QSize sizeHint() const override;

  std::function<void()> on_select;
  std::function<void()> on_close;
  std::function<void()> on_kind;
  std::function<void(QPoint global)> on_menu;
  std::function<void(bool commit)> on_rename_done;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void show_avatar(const ChatTabLook& look);
  // The title cut to the room the label has now.
  void elide_title();

  SvgRenderCache& icons_;
  KitContext* kit_;
  std::size_t index_ = 0;
  ChatTabLook look_;
  QLabel* icon_ = nullptr;
  // The bot's avatar or the group's stack, with the busy badge.
  QWidget* avatar_ = nullptr;
  QWidget* badge_ = nullptr;
  std::optional<StackMember> shown_bot_;
  std::optional<std::vector<StackMember>> shown_group_;
  QPixmap loader_;
  QLabel* title_ = nullptr;
  QLineEdit* rename_ = nullptr;
  QToolButton* close_ = nullptr;
};

class HeaderBar : public QWidget {
  Q_OBJECT

 public:
  using LookOf = std::function<ChatTabLook(std::optional<uint64_t> thread)>;
  using KeyHint = std::function<std::string(std::string_view text, std::string_view action)>;

  HeaderBar(AgentPanel& panel, SvgRenderCache& icons, QWidget* parent);

  // Shows the panel's tabs now. A tab that shows the same thread as before
  // (or the same empty tab) keeps its widget, moved to its new place; only
  // tabs that came or went are made or removed.
  void refresh(const LookOf& look, bool sidebar_visible, bool terminal_shown);
  void set_key_hint(KeyHint hint) { hint_ = std::move(hint); }
  void set_kit(KitContext* kit) { kit_ = kit; }
  // The terminal workspace's tab strip, shown in place of the chat tabs
  // while the Terminal section is; it goes when its workspace view goes.
  void set_terminal_strip(QWidget* strip);

  std::vector<ChatTab*> tabs() const;
  // The busy tabs' loaders turn while this clock runs (only while a tab
  // is busy and the bar is shown).
  bool spinning() const;
  void start_rename(std::size_t index);
  void finish_rename(bool commit);

  QToolButton* overview_button() const { return overview_; }
  // The button's icon in the primary colour while the overview is open.
  void show_overview_open(bool open);
  // The "toggle-surfaces" button shows only while the panel is closed.
  void show_surfaces_open(bool open);

 Q_SIGNALS:
  void toggle_sidebar();
  // The "project-overview-button": opens or closes the Project Overview
  // under it.
  void toggle_overview(QWidget* anchor);
  // Sets a thread's title (the text already trimmed and cut).
  void rename_thread(uint64_t thread, std::string title);
  // A tab's kind action other than renaming (bot and group chats).
  void edit_chat(uint64_t thread);
  // "header-editor": the editor window for the folder (shown while the
  // sidebar is hidden).
  void open_editor();
  // "toggle-surfaces": opens the surfaces panel.
  void open_surfaces();

 private:
  // The translation of `english` with its key hint in this platform's
  // words for `action`.
  QString hinted(std::string_view english, std::string_view action) const;
  void show_menu(std::size_t index, QPoint global);
  // Makes, keeps, moves and removes tab widgets so that they stand for
  // `tabs` in order.
  void place_tabs(const std::vector<std::optional<uint64_t>>& tabs);
  ChatTab* make_tab(std::size_t index);
  void update_spin();
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // A new theme: the tabs' pictures take its colours (the buttons' icons
  // look their colour up whenever they are drawn).
  void changeEvent(QEvent* event) override;
  // The active tab's moves and resizes carry its corners along.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Puts the concave corners at the bottom of the active tab's sides, in
  // the theme's background (made again when it changed).
  void place_corners();

  AgentPanel& panel_;
  SvgRenderCache& icons_;
  KitContext* kit_ = nullptr;
  KeyHint hint_;
  QToolButton* toggle_ = nullptr;
  QToolButton* back_ = nullptr;
  QToolButton* forward_ = nullptr;
  QToolButton* editor_ = nullptr;
  QToolButton* surfaces_ = nullptr;
  TabScrollArea* scroll_ = nullptr;
  QWidget* strip_ = nullptr;
  QHBoxLayout* strip_layout_ = nullptr;
  QToolButton* new_tab_ = nullptr;
  QToolButton* overview_ = nullptr;
  QPointer<QWidget> terminal_strip_;
  bool terminal_shown_ = false;
  std::vector<QPointer<ChatTab>> tabs_;
  // Left and right of the active tab, in the strip.
  QPointer<InsideCorner> left_corner_, right_corner_;
  // The thread whose tab is being renamed.
  std::optional<uint64_t> renaming_;
  QHBoxLayout* row_ = nullptr;
  QTimer* spin_ = nullptr;
  int spin_degrees_ = 0;
};

}  // namespace mirvane::desktop
