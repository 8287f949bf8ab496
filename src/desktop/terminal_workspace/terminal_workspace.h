// The terminal side of one window, without Qt: the whole stored terminal
// layout, the shown workspace, what is known of each shown pane's terminal,
// the recently closed tabs, and the operations of pages, tabs and panes.
// What only a view can do (make or drop a pane's terminal, move keyboard
// focus, redraw, time the debounced save) goes to the host; saves and the
// one-second reload run through the given runner, in order.
#pragma once

#include "base/result.h"
#include "core/links/pty_host/mux_meta.h"
#include "core/model/terminal_model/workspace_store.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

// What the views do for the model; called on the UI thread.
struct TerminalWorkspaceHost {
  virtual ~TerminalWorkspaceHost() = default;
  // Makes the pane's terminal in `folder`; the error when it could not
  // start. `restart`: the shell of an ended session starts again.
  virtual base::Status make_view(const std::string& pane_id, const std::optional<std::filesystem::path>& folder,
                                 bool restart) = 0;
  virtual void drop_view(const std::string& pane_id) = 0;
  // Keyboard focus to the pane's terminal (none: the workspace itself).
  virtual void focus_view(const std::optional<std::string>& pane_id) = 0;
  virtual void redraw() = 0;
  // Starts (or restarts) the 250 ms wait of the debounced save.
  virtual void start_debounce() = 0;
  virtual void stop_debounce() = 0;
  // Ends the pane's persistent session on `device` (none: this computer).
  virtual void kill_session(const std::optional<std::string>& device, const std::string& pane_id) = 0;
};

// The terminal of one shown pane.
struct PaneTerminal {
  std::string title;
  std::optional<std::string> agent;
  std::optional<std::string> status;
  std::optional<std::string> status_kind;
  bool exited = false;
  // The start failed: the pane shows this instead of a terminal.
  std::optional<std::string> failure;

  // Takes a session record's fields; true when something changed.
  bool apply(const core::MuxMeta& meta);
};

// How a pane is named: the agent's name, the running program's title, a
// folder name or the shell's name, and the pane's folder when it adds to
// that.
struct PaneLabel {
  std::string title;
  std::optional<std::string> detail;
  bool operator==(const PaneLabel&) const = default;
};

// The name a pane label shows for an agent id ("Agent" for one it does not
// know), and whether `program` is that agent's command.
std::string agent_title_name(std::string_view agent);
bool is_agent_program(std::string_view agent, std::string_view program);

struct ClosedTab {
  std::string workspace_key;
  std::string page_id;
  core::TerminalTab tab;
};

// A split's gutter: the split, its axis and the area it divides, in
// fractions of the tab's pane area (ratios clamped as the panes are laid
// out).
struct SplitGutter {
  std::string split_id;
  core::SplitAxis axis = core::SplitAxis::horizontal;
  core::PaneRect area;
  float ratio = 0.5f;
};
std::vector<SplitGutter> split_gutters(const core::PaneNode& root, core::PaneRect area = {});

// Where an item was last painted, in the workspace's coordinates.
struct ItemBounds {
  double x = 0, y = 0, width = 0, height = 0;
  bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// The zone of a pane that a pointer at these fractions of its width and
// height is in: the middle 44 % is the centre, else the nearest edge
// (left, right, top, bottom on a tie).
core::PaneDropZone pane_drop_zone(double fx, double fy);

struct PaneDropTarget {
  std::string pane_id;
  core::PaneDropZone zone = core::PaneDropZone::Center;
  bool operator==(const PaneDropTarget&) const = default;
};

// What the drawings show of a drag under way.
struct DragMarkers {
  std::optional<std::string> tab, page, pane, split;
  std::optional<PaneDropTarget> drop_target;
};

// The handle of a floating pane being dragged.
enum class FloatingResizeEdge : uint8_t { right, bottom, bottom_right, left, bottom_left };

// A page or tab under rename and the text typed so far.
struct RenameState {
  std::string page_id;
  std::string tab_id;  // empty for a page
  std::string text;
};

// Runs blocking work somewhere else and hands the result back on the UI
// thread (tests run both at once).
using WorkRunner = std::function<void(std::function<std::function<void()>()>)>;
// The sessions of the PTY service that runs the panes; blocking, called
// through the runner.
using SessionLister = std::function<std::vector<core::MuxMeta>()>;

// The device that hosts the shown workspace, and its layout calls
// ("terminal.layout.get" and "terminal.layout.put"); blocking, called
// through the runner.
struct TerminalDevice {
  std::string id;
  // The layout's store key and the layout, or none when the call or its
  // reply failed.
  std::function<std::optional<std::pair<std::string, core::WorkspaceTerminals>>(
      const std::optional<std::string>& workspace_id)>
      get_layout;
  // Sends the layout; the answer does not matter.
  std::function<void(const std::optional<std::string>& workspace_id, const core::WorkspaceTerminals& layout)>
      put_layout;
};

// Where a terminal stands: a device (none: this computer) and a folder.
struct TerminalLocation {
  std::optional<std::string> device;
  std::optional<std::filesystem::path> folder;
  bool operator==(const TerminalLocation&) const = default;
};

class TerminalWorkspace {
 public:
  TerminalWorkspace(core::TerminalLayoutHolder holder, std::optional<std::string> workspace_id,
                    std::optional<std::filesystem::path> project_folder, TerminalWorkspaceHost& host,
                    WorkRunner runner, SessionLister sessions, std::optional<TerminalDevice> device = std::nullopt);

  const core::TerminalWorkspaceStore& store() const { return holder_.store(); }
  const std::string& workspace_key() const { return key_; }
  const core::WorkspaceTerminals* shown() const;
  const core::TerminalPage* active_page() const;
  const core::TerminalTab* active_tab() const;
  const std::map<std::string, PaneTerminal>& pane_terminals() const { return terminals_; }
  const std::vector<ClosedTab>& closed_tabs() const { return closed_tabs_; }
  bool save_pending() const { return pending_save_; }
  bool saving() const { return in_flight_; }
  const std::optional<std::filesystem::path>& project_folder() const { return project_folder_; }
  // The device that hosts the shown workspace; none: this computer.
  std::optional<std::string> device_id() const;
  // Where the active page's active tab works: its focused pane's folder,
  // else the page's. Without one, this computer's workspace falls back to
  // its own folder or the home folder (each when it is a folder); another
  // device's to its own folder as given.
  TerminalLocation active_location() const;

  // Pages.
  void ensure_page();
  std::string add_page(std::optional<std::filesystem::path> folder);
  void select_page(const std::string& page_id);
  void remove_page(const std::string& page_id);
  // Tabs of the active page.
  void new_tab_in_active_page();
  void select_tab(size_t index);
  void close_tab(std::optional<size_t> index = std::nullopt);
  void reopen_closed_tab();
  void duplicate_tab(size_t index);
  void close_other_tabs(size_t index);
  void close_tabs_to_right(size_t index);
  void move_tab_to_page(const std::string& source_page, const std::string& tab_id, const std::string& target_page);
  void duplicate_page(const std::string& page_id);
  // A page's folder set or cleared; terminals already running keep theirs.
  void set_page_folder(const std::string& page_id, std::optional<std::filesystem::path> folder);

  // Renames: at most one of a page and one of a tab; a new one replaces the
  // earlier without applying it.
  void begin_page_rename(const std::string& page_id, std::string text);
  void begin_tab_rename(const std::string& page_id, const std::string& tab_id, std::string text);
  void set_rename_text(bool tab, std::string text);
  void finish_page_rename(bool commit);
  void finish_tab_rename(bool commit);
  const std::optional<RenameState>& page_rename() const { return page_rename_; }
  const std::optional<RenameState>& tab_rename() const { return tab_rename_; }

  // Drags. Positions are in the workspace's coordinates, compared with the
  // bounds the drawings recorded.
  const DragMarkers& drag_markers() const { return markers_; }
  void start_drag(const DragMarkers& markers);
  // Clears every marker unless a drag is under way; no redraw.
  void clear_drag_markers(bool dragging);
  void record_tab_bounds(const std::string& tab_id, ItemBounds b) { tab_bounds_[tab_id] = b; }
  void record_page_row_bounds(const std::string& page_id, ItemBounds b) { page_bounds_[page_id] = b; }
  void record_pane_bounds(const std::string& pane_id, ItemBounds b) { pane_bounds_[pane_id] = b; }
  void record_split_bounds(const std::string& split_id, ItemBounds b) { split_bounds_[split_id] = b; }
  void record_canvas_bounds(ItemBounds b) { canvas_bounds_ = b; }
  void drag_tab_to(const std::string& page_id, const std::string& tab_id, double x);
  void drag_page_to(const std::string& page_id, double y);
  void update_pane_drop_target(const std::string& pane_id, double x, double y);
  void drop_pane(const std::string& pane_id);
  // A pane into another tab, or into a new tab of `target_page`.
  void move_pane_to_page(const std::string& source_page, const std::string& source_tab, const std::string& pane_id,
                         const std::string& target_page, const std::optional<std::string>& target_tab);
  void drag_split_to(const std::string& split_id, core::SplitAxis axis, double x, double y);
  void drag_floating_pane_to(const std::string& pane_id, double grab_x, double grab_y, double x, double y);
  void resize_floating_pane_to(const std::string& pane_id, FloatingResizeEdge edge, double x, double y);
  void reset_split_ratio(const std::string& split_id);
  // A dropped tab or page: the order reached is saved at once.
  void finish_tab_drag();
  void finish_page_drag();
  void finish_split_drag();
  // Panes of the active tab.
  void split_active_pane(core::SplitAxis axis);
  // Splits that pane of the active tab (a pane card's buttons).
  void split_pane(const std::string& pane_id, core::SplitAxis axis);
  void close_pane(const std::string& pane_id);
  void close_focused_pane();
  void toggle_zoom();
  void toggle_pane_zoom(const std::string& pane_id);
  void equalize_panes();
  void focus_pane(const std::string& pane_id);
  void focus_pane_in_direction(core::PaneDirection direction);
  void focus_pane_by_offset(int64_t offset);
  void float_pane(const std::string& pane_id);
  void dock_floating_pane(const std::string& pane_id);
  void set_floating_minimized(const std::string& pane_id, bool minimized);
  // A floating pane dragged to a place or size (fractions of the pane
  // area), kept inside the area; debounced.
  void move_floating_pane(const std::string& pane_id, float x, float y);
  void resize_floating_pane(const std::string& pane_id, float width, float height);
  // A finished gutter drag; debounced.
  void set_split_ratio(const std::string& split_id, float ratio);
  void release_panes(const std::vector<std::string>& pane_ids);
  // A new terminal for the pane in its folder, its shell started again.
  void restart_pane_shell(const std::string& pane_id);

  // Every pane of the active tab gets its terminal.
  void ensure_active_tab_views();
  void focus_active_pane();

  // Terminal events of a pane's view.
  void terminal_exited(const std::string& pane_id);
  // A pane whose program ended by itself (the shell exited): it closes
  // wherever it is, its tab with it when it was the tab's only pane, and
  // its page when that was the page's only tab.
  void close_ended_pane(const std::string& pane_id);
  void terminal_title_changed(const std::string& pane_id, const std::string& title);
  void terminal_meta_changed(const std::string& pane_id, const core::MuxMeta& meta);
  // The label of a pane, from its terminal title, its folder and its agent.
  PaneLabel pane_label(const std::string& pane_id) const;
  // The pane's folder: the first tab of the active page that knows it,
  // else the page's folder.
  std::optional<std::filesystem::path> pane_cwd(const std::string& pane_id) const;
  // A pane's terminal title (not blank), its agent, its status kind and the
  // short folder its title names.
  std::optional<std::string> pane_terminal_title(const std::string& pane_id) const;
  std::optional<std::string> pane_agent(const std::string& pane_id) const;
  std::optional<std::string> pane_status_kind(const std::string& pane_id) const;
  std::optional<std::string> pane_title_folder(const std::string& pane_id) const;
  // A tab's label, its "waiting"/"working" mark and up to three agents (the
  // focused pane's first; none when that pane runs none).
  std::string tab_label(const core::TerminalTab& tab) const;
  std::optional<std::string> tab_status(const core::TerminalTab& tab) const;
  std::vector<std::string> tab_agents(const core::TerminalTab& tab) const;
  // A page's mark ("waiting", "working", "error", "done"), the agent of its
  // active tab's focused pane, its title and the text a rename starts with.
  std::optional<std::string> page_status(const core::TerminalPage& page) const;
  std::optional<std::string> page_agent(const core::TerminalPage& page) const;
  std::string page_display_title(const std::string& page_id, const std::string& fallback) const;
  std::string page_rename_text(const core::TerminalPage& page) const;

  // Saves: at once (ordered behind one that is being written), or after
  // the host's debounce (which calls save_layout).
  void save_layout();
  void schedule_save();
  // One reload of the stored layout and the session list; none runs while
  // one is under way. A layout read before the latest change is not taken.
  void sync_once();
  bool syncing() const { return sync_running_; }

 private:
  core::WorkspaceTerminals& shown_mut();
  core::TerminalPage* active_page_mut();
  core::TerminalTab* active_tab_mut();
  std::optional<std::filesystem::path> default_folder() const;
  void refresh(bool save_now);
  void split(const std::optional<std::string>& pane_id, core::SplitAxis axis);
  void start_save();
  void finish_sync(std::optional<core::TerminalWorkspaceStore> loaded,
                   std::optional<std::pair<std::string, core::WorkspaceTerminals>> device_layout,
                   std::vector<core::MuxMeta> sessions, uint64_t generation);
  // After every save of a device's workspace: the layout goes back to it.
  void push_layout_to_device();
  // After a layout from elsewhere: the terminals of panes it no longer
  // holds are dropped (their sessions are not ended here).
  void drop_vanished_panes();
  // The tabs taken off a page: their panes released, kept for reopening.
  void keep_closed(const std::string& page_id, std::vector<core::TerminalTab> tabs);
  void ensure_view(const std::string& pane_id, const std::optional<std::filesystem::path>& folder,
                   bool restart = false);

  core::TerminalLayoutHolder holder_;
  std::optional<std::string> workspace_id_;
  std::string key_;
  std::optional<std::filesystem::path> project_folder_;
  TerminalWorkspaceHost& host_;
  WorkRunner runner_;
  SessionLister list_sessions_;
  std::optional<TerminalDevice> device_;
  // The text of the device layout last adopted or sent, by store key.
  std::map<std::string, std::string> device_layout_json_;
  std::map<std::string, PaneTerminal> terminals_;
  std::map<std::string, core::MuxMeta> sessions_;
  std::vector<ClosedTab> closed_tabs_;
  std::optional<RenameState> page_rename_;
  std::optional<RenameState> tab_rename_;
  DragMarkers markers_;
  std::map<std::string, ItemBounds> tab_bounds_, page_bounds_, pane_bounds_, split_bounds_;
  std::optional<ItemBounds> canvas_bounds_;
  bool pending_save_ = false;
  bool in_flight_ = false;
  bool save_again_ = false;
  bool failing_ = false;
  bool sync_running_ = false;
  // Counts the changes; a reload begun before the latest one adopts no
  // layout.
  uint64_t generation_ = 0;
  // Stays alive while this model does: work finished after it is gone is
  // dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mirvane::desktop
