// The "generative_ui" surface's model: one card shown as a live page in an
// embedded web view. It writes the card's page into the app home's
// "ui-cache", points the web view at the file, rebuilds the page when the
// theme turns dark or light, and acts on the messages the page posts:
// answers go to the conversation, text to the clipboard, web links to the
// browser. Short confirmations show for a while as `status`.
//
// UI thread only. The web view, clipboard, browser and timers come in
// through GenerativeUiDeps, so the model runs without a web view.
#pragma once

#include "base/result.h"
#include "core/model/ui_cards/card_page.h"
#include "core/model/ui_cards/ui_card.h"
#include "desktop/hub/signal.h"
#include "desktop/surfaces/surface_context.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mirvane::desktop {

inline constexpr std::chrono::milliseconds kPageCopiedFor{1400};
inline constexpr std::chrono::milliseconds kPageSentFor{2000};

// The embedded web view as the surface drives it.
class PageView {
 public:
  virtual ~PageView() = default;
  // Loading the URL shown now loads the page again.
  virtual void load(const std::string& url) = 0;
  virtual void set_visible(bool visible) = 0;
};

// Called with each raw text a page posts.
using PageMessages = std::function<void(const std::string& text)>;

struct GenerativeUiDeps {
  // The theme's dark-mode flag now.
  std::function<bool()> dark;
  // A web view that starts at `url` and hands posted texts to `messages`;
  // the error's text reads in "Could not create a web view: {err}".
  std::function<base::Result<std::unique_ptr<PageView>>(const std::string& url, PageMessages messages)>
      create_view;
  std::function<void(const std::string& text)> copy_text;
  // Opens a web address in the system's browser.
  std::function<void(const std::string& url)> open_external;
  // Runs `step` on the UI thread after `delay`; `defer` runs it once the
  // current update has finished.
  std::function<void(std::chrono::milliseconds delay, std::function<void()> step)> after;
  std::function<void(std::function<void()> step)> defer;
  // Where pages are written: <app home>/ui-cache.
  std::filesystem::path cache_dir;
  core::CardPageOptions page_options;
};

class GenerativeUiSurface : public SurfaceView {
 public:
  // `reply_target` 0: answers go nowhere.
  GenerativeUiSurface(std::uint64_t reply_target, std::string title, core::UiCard card, HostEvents host_events,
                      GenerativeUiDeps deps);
  ~GenerativeUiSurface() override;
  GenerativeUiSurface(const GenerativeUiSurface&) = delete;
  GenerativeUiSurface& operator=(const GenerativeUiSurface&) = delete;

  // The surface of a new "Interactive GUI" tab: a placeholder widget card,
  // no reply target.
  static core::UiCard blank_card();
  static std::string blank_title();

  void set_active(bool active) override;

  // Builds the page and loads it; without `force` only when there is no
  // web view yet or the theme's dark flag changed.
  void rebuild_page(bool force);
  // Before drawing: a theme change rebuilds the page; the web view's
  // visibility follows `active`.
  void before_render();
  // A raw text the page posted: decoded, then handled; others dropped.
  void take_message(const std::string& text);
  void handle_bridge_message(const core::BridgeMessage& message);
  // The header buttons.
  void copy_html();
  void reload();

  const core::UiCard& card() const { return card_; }
  const std::string& title() const { return title_; }
  const std::string& html() const { return html_; }
  const std::optional<std::filesystem::path>& page_path() const { return page_path_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<std::string>& status() const { return status_; }
  bool html_copied() const { return html_copied_; }
  bool active() const { return active_; }
  bool dark() const { return dark_; }
  std::uint64_t reply_target() const { return reply_target_; }
  PageView* web_view() const { return web_view_.get(); }

  // Repaint.
  Signal<> changed;

 private:
  bool build_failed();
  void sync_visibility();
  // Runs `step` on this surface after `delay`, unless it is gone by then.
  void later(std::chrono::milliseconds delay, void (*step)(GenerativeUiSurface&));

  GenerativeUiDeps deps_;
  core::UiCard card_;
  std::string title_;
  std::string html_;
  std::optional<std::filesystem::path> page_path_;
  std::optional<std::string> error_;
  std::optional<std::string> status_;
  bool html_copied_ = false;
  bool active_ = true;
  bool dark_ = false;
  std::uint64_t reply_target_ = 0;
  HostEvents host_events_;
  std::unique_ptr<PageView> web_view_;
  // What the web view was last told.
  std::optional<bool> shown_;
  std::shared_ptr<GenerativeUiSurface*> self_;
};

}  // namespace mirvane::desktop
