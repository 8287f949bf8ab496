// The side area of a workspace window: the kinds table, the open tabs and
// the active one, the closed-tab stack and the context the workspace gives
// it. It opens, shows and closes tabs, tells each view when its content is
// on screen, and turns the views' requests into events for the workspace.
//
// UI thread only. Views are created through a SurfaceFactory, so the model
// runs without Qt; the repository lookup runs through `lookup_repo_root`,
// which must do its work off the UI thread and call back on it.
#pragma once

#include "desktop/hub/signal.h"
#include "base/codec/value.h"
#include "desktop/surfaces/surface_context.h"
#include "desktop/surfaces/surface_items.h"
#include "desktop/surfaces/surface_kinds.h"
#include "desktop/surfaces/side_tabs_store.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace mirvane::core {
struct UiCard;
}

namespace mirvane::desktop {

struct PreviewTarget {
  std::filesystem::path path;
  std::optional<std::string> device;
  bool operator==(const PreviewTarget&) const = default;
};

struct ClosedKind {
  std::string id;
  bool operator==(const ClosedKind&) const = default;
};
using ClosedSurface = std::variant<ClosedKind, PreviewTarget>;

inline constexpr std::size_t kClosedSurfaceLimit = 20;

// What the host asks of its workspace.
struct HostOpenFile {
  std::optional<std::string> device;
  std::filesystem::path path;
};
struct HostOpenInEditor {
  std::optional<std::string> device;
  std::filesystem::path path;
};
struct HostToggleSidebar {};
struct HostNavigateConversation {
  bool forward = false;
};
struct HostSendToThread {
  std::uint64_t thread = 0;
  std::string text;
};
using SurfaceHostEvent = std::variant<HostOpenFile, HostOpenInEditor, HostToggleSidebar,
                                      HostNavigateConversation, HostSendToThread>;

struct SurfaceFactory {
  using ViewPtr = std::unique_ptr<SurfaceView>;
  // A view for a new tab of a kind opened by id (browser, terminal, files,
  // diff, pull-request).
  std::function<ViewPtr(std::string_view kind, const SurfaceContext&, HostEvents)> create;
  std::function<ViewPtr(const std::optional<std::string>& device, const std::filesystem::path&,
                        HostEvents)>
      preview;
  std::function<ViewPtr(std::uint64_t thread, const std::string& title, const core::UiCard&,
                        HostEvents)>
      generative_ui;
  // A terminal running `command` (none: a shell) on `device`.
  std::function<ViewPtr(const std::optional<std::string>& device,
                        const std::optional<std::string>& command)>
      terminal;
  // The tab title of a terminal running a command, and a device's name.
  std::function<std::string(const std::string& command)> command_title;
  std::function<std::string(const std::string& device)> device_name;
  // Opens a web address in this computer's default browser; used for
  // links of a context on this computer while no browser view can be made.
  std::function<void(const std::string& url)> open_external;
  // Runs git_toplevel(device, folder) off the UI thread and calls `done`
  // with the result on it.
  std::function<void(const std::optional<std::string>& device, const std::filesystem::path& folder,
                     std::function<void(std::optional<std::filesystem::path>)> done)>
      lookup_repo_root;
};

struct SurfaceTab {
  std::optional<PreviewTarget> preview;
  std::optional<std::string> title;
  const SurfaceKind* kind = nullptr;
  std::unique_ptr<SurfaceView> view;
};

class SurfaceHost {
 public:
  // `with_files` false leaves the Files kind out (the editor window).
  SurfaceHost(bool with_files, SurfaceFactory factory);
  ~SurfaceHost();
  SurfaceHost(const SurfaceHost&) = delete;
  SurfaceHost& operator=(const SurfaceHost&) = delete;

  // ---- state
  const std::vector<const SurfaceKind*>& kinds() const { return kinds_; }
  const SurfaceKind* find_kind(std::string_view id) const;
  const std::vector<SurfaceTab>& tabs() const { return tabs_; }
  // The active index when it is valid.
  std::optional<std::size_t> active() const;
  const std::vector<ClosedSurface>& closed() const { return closed_; }
  const SurfaceContext& context() const { return context_; }
  bool visible() const { return visible_; }
  bool home_shown() const { return home_shown_; }
  bool expanded() const { return expanded_; }
  bool overlay_open() const { return overlay_open_; }
  std::uint64_t overlay_generation() const { return overlay_generation_; }
  bool sidebar_hidden() const { return sidebar_hidden_; }
  std::optional<std::pair<bool, bool>> conversation_nav() const { return conversation_nav_; }
  // The active tab's content is on screen (else the home page shows).
  bool content_shown() const;
  // Whether tab i's kind may be shown in the current context.
  bool tab_allowed(std::size_t i) const;

  // ---- context and visibility
  void update_context(SurfaceContext context);
  void set_context(SurfaceContext context);
  void set_visible(bool visible);
  void set_expanded(bool expanded);
  void set_sidebar_hidden(bool hidden);
  void set_conversation_nav(std::optional<std::pair<bool, bool>> nav);
  void toggle_surfaces();
  void toggle_kind(std::string_view id);

  // ---- tabs
  bool open_kind(std::string_view id);
  bool open_files_or_terminal();
  std::pair<bool, std::size_t> new_tab(std::string_view id,
                                       std::optional<std::string> title = std::nullopt);
  void activate_tab(std::size_t i);
  void close_tab(std::size_t i);
  void close_other_tabs(std::size_t i);
  void close_tabs_to_right(std::size_t i);
  void reopen_closed_tab();
  void open_browser(const std::optional<std::string>& device, const std::string& url);
  // Whether a preview of the file shows now (false: no preview view could
  // be made).
  bool open_preview(const std::optional<std::string>& device, const std::filesystem::path& path);
  void open_generative_ui(std::uint64_t thread, const std::string& title, const core::UiCard& card);
  void add_terminal_tab(std::string title, std::unique_ptr<SurfaceView> view);
  bool open_terminal(const std::optional<std::string>& device,
                     const std::optional<std::string>& command);
  void show_in_files(const std::optional<std::string>& device, const std::filesystem::path& path);
  // What the window passes on from its conversation panel. A web address
  // opens in the browser of `device` (none: the context's device); any
  // other scheme is dropped. A card opens in a new generative UI tab. A
  // named item: "browser" (a UrlItem), "preview" (a PathItem), "files"
  // (a PathItem revealed, or none: the tree as it is), "generative_ui" (a
  // CardItem), or another kind opened by its id. Each returns whether a
  // surface shows it now.
  bool open_url(const std::string& url, const std::optional<std::string>& device);
  bool show_ui_card(const CardItem& item);
  bool show_item(std::string_view name, const base::codec::Value& item);
  void handle_request(const SurfaceRequest& request);
  std::string tab_title(std::size_t i) const;
  // The tabs to keep for the next run (see side_tabs_store.h), and their
  // reopening: each saved tab whose kind opens in the context now, in
  // order, then the saved active one shown if the area showed. A Diff or
  // Pull request tab waits for the repository lookup under way and opens
  // when it finds one (shown if it was the active one); it is dropped when
  // there is no repository or the context moves elsewhere first, and kept
  // by saved_tabs while it waits.
  SavedSideArea saved_tabs() const;
  void restore_tabs(const SavedSideArea& saved);
  // Asks every view to reload (after a save, a git change, a project refresh).
  void refresh_all();
  std::optional<bool> save_active();

  // ---- menus over the area
  std::uint64_t begin_overlay();
  void end_overlay(std::uint64_t generation);
  void set_overlay(bool open);

  // The header buttons' events.
  void toggle_sidebar();
  void navigate_conversation(bool forward);

  // The callback views get; it holds the host weakly.
  HostEvents host_events() const;

  Signal<SurfaceHostEvent> events;
  // Repaint: the shown state changed.
  Signal<> changed;
  // The host's own focus should take the keyboard (no tab content shown).
  Signal<> focus_host;

 private:
  void show_tab(std::size_t i);
  void push_closed(const SurfaceTab& tab);
  void drop_tab(std::size_t i);
  void sync_web_views();
  std::size_t append_tab(std::optional<PreviewTarget> preview, std::optional<std::string> title,
                         const SurfaceKind* kind, std::unique_ptr<SurfaceView> view);
  std::optional<std::size_t> first_untitled(std::string_view id) const;
  // Closes the tabs at `collected` (ascending); whether the active one was
  // among them. The active index follows its tab otherwise.
  bool remove_collected(const std::vector<std::size_t>& collected);
  void emit(SurfaceHostEvent event) { events.notify(event); }
  void open_waiting();

  SurfaceFactory factory_;
  std::vector<const SurfaceKind*> kinds_;
  std::vector<SurfaceTab> tabs_;
  std::optional<std::size_t> active_;
  std::vector<ClosedSurface> closed_;
  SurfaceContext context_;
  std::uint64_t overlay_generation_ = 0;
  bool visible_ = false;
  bool home_shown_ = false;
  bool expanded_ = false;
  bool overlay_open_ = false;
  bool sidebar_hidden_ = false;
  std::optional<std::pair<bool, bool>> conversation_nav_;
  // Whether the repository of the context's folder is being looked up.
  bool root_pending_ = false;
  // Kept tabs that open once the repository is known.
  struct WaitingTabs {
    std::vector<std::string> kinds;
    std::optional<std::string> active;
    bool visible = false;
  };
  WaitingTabs waiting_;
  // Weak handles of callbacks and background lookups point here.
  std::shared_ptr<SurfaceHost*> self_;
};

}  // namespace mirvane::desktop
