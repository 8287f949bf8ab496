// The side area's browser: back, forward, reload, the address bar and
// "Open in local browser" over a BrowserView. It shows http and https
// pages only. In a context on another device, that device's localhost
// addresses open through the page tunnel; other addresses load as they
// are. There (a server reached over SSH aside, which runs no browser
// service) the "Browse on the device" toggle shows instead the device's
// own headless browser (a RemoteBrowserView): the bar, the history buttons
// and reload then drive that page, and its addresses are the device's. The
// web view is made at the first address, so an idle tab starts no
// Chromium.
#pragma once

#include "desktop/kit/kit_context.h"
#include "desktop/surfaces/surface_context.h"
#include "desktop/surfaces/views/surface_widget.h"
#include "desktop/surfaces/web/page_forward.h"
#include "desktop/surfaces/web/remote_browser_link.h"
#include "desktop/theme/theme_build.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace mirvane::desktop {

class BrowserView;
class RemoteBrowserView;

struct BrowserDeps {
  PageForward forward;
  // This computer's default browser, for http(s) addresses.
  std::function<void(const std::string& url)> open_external;
  // Told when the tab's name changes.
  HostEvents host_events;
  // The browser service of the context's device; without it the surface
  // offers no view of that device's browser.
  RemoteConnect remote;
};

class BrowserSurface : public SurfaceView, public SurfaceWidget {
 public:
  BrowserSurface(const SurfaceContext& context, BrowserDeps deps, KitContext& kit, const BuiltTheme& theme);
  ~BrowserSurface() override;

  void set_context(const SurfaceContext& context) override;
  void open_url(const std::string& url) override;
  // Leaves the page as it is (the reload button reloads it).
  void refresh() override;
  QWidget* widget() override;
  // The page's title, else the host (and port) of its address; none
  // before a page shows.
  std::optional<std::string> tab_name() const override;
  std::optional<std::string> page_url() const override;

  // What the address bar's Enter does with its text.
  void navigate(const std::string& typed);
  // The notice shown instead of a page, if any.
  std::optional<std::string> notice() const;
  BrowserView* view() const { return view_; }
  // The device's browser while the toggle shows it.
  RemoteBrowserView* remote_view() const { return remote_view_; }

 private:
  void load(const std::string& url);
  void show_notice(const std::string& text);
  void sync_buttons();
  // Shows the device's browser (opening what the bar holds) or leaves it.
  void show_remote(bool on);
  bool showing_remote() const;
  void tab_name_may_change();

  std::optional<std::string> device_;
  BrowserDeps deps_;
  std::unique_ptr<QWidget> root_;
  QToolButton* back_ = nullptr;
  QToolButton* forward_ = nullptr;
  QToolButton* reload_ = nullptr;
  QToolButton* open_local_ = nullptr;
  QToolButton* remote_ = nullptr;
  QLineEdit* address_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QLabel* notice_ = nullptr;
  BrowserView* view_ = nullptr;
  RemoteBrowserView* remote_view_ = nullptr;
  // A tunnel answer for an older address changes nothing.
  std::uint64_t generation_ = 0;
  std::optional<std::string> last_name_;
  // The origin of the last page the tunnel opened here, and the device's
  // origin it stands for.
  std::optional<std::pair<std::string, std::string>> tunnelled_;
};

}  // namespace mirvane::desktop
